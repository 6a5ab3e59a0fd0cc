#pragma once
// The provider catalogue: every speech, language-model and translation service the system
// can use, the tasks a provider can be configured for, and the Azure Translator regions.
// Everything here is a pure function of the enumeration case.

#include "core/models/NamedColor.h"
#include "platform/RawEnum.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

enum class AIProvider {
  openAI,
  anthropic,
  google,
  elevenLabs,
  deepgram,
  local,
  assemblyAI,
  deepL,
  azure,
  appleSpeech,
  whisperKit,
  parakeetMLX,
};
// Raw values are stored in JSON and compared exactly; "parakeetMLX" keeps its capitals.
ORVALE_RAW_ENUM(AIProvider, {AIProvider::openAI, "openai"}, {AIProvider::anthropic, "anthropic"},
                {AIProvider::google, "google"}, {AIProvider::elevenLabs, "elevenlabs"},
                {AIProvider::deepgram, "deepgram"}, {AIProvider::local, "local"},
                {AIProvider::assemblyAI, "assemblyai"}, {AIProvider::deepL, "deepl"}, {AIProvider::azure, "azure"},
                {AIProvider::appleSpeech, "applespeech"}, {AIProvider::whisperKit, "whisperkit"},
                {AIProvider::parakeetMLX, "parakeetMLX"})

// The tasks a provider can be configured for.
enum class ProviderUsageCategory { transcription, translation, formatting, powerMode };
ORVALE_RAW_ENUM(ProviderUsageCategory, {ProviderUsageCategory::transcription, "transcription"},
                {ProviderUsageCategory::translation, "translation"},
                {ProviderUsageCategory::formatting, "formatting"}, {ProviderUsageCategory::powerMode, "power_mode"})

// Regions offered for the Azure Translator; the raw value is the subscription region sent
// with each request.
enum class AzureRegion {
  eastUS,
  eastUS2,
  westUS,
  westUS2,
  centralUS,
  northCentralUS,
  southCentralUS,
  westEurope,
  northEurope,
  southeastAsia,
  eastAsia,
  australiaEast,
  brazilSouth,
  canadaCentral,
  japanEast,
  koreacentral,
  uksouth,
  global,
};
ORVALE_RAW_ENUM(AzureRegion, {AzureRegion::eastUS, "eastus"}, {AzureRegion::eastUS2, "eastus2"},
                {AzureRegion::westUS, "westus"}, {AzureRegion::westUS2, "westus2"},
                {AzureRegion::centralUS, "centralus"}, {AzureRegion::northCentralUS, "northcentralus"},
                {AzureRegion::southCentralUS, "southcentralus"}, {AzureRegion::westEurope, "westeurope"},
                {AzureRegion::northEurope, "northeurope"}, {AzureRegion::southeastAsia, "southeastasia"},
                {AzureRegion::eastAsia, "eastasia"}, {AzureRegion::australiaEast, "australiaeast"},
                {AzureRegion::brazilSouth, "brazilsouth"}, {AzureRegion::canadaCentral, "canadacentral"},
                {AzureRegion::japanEast, "japaneast"}, {AzureRegion::koreacentral, "koreacentral"},
                {AzureRegion::uksouth, "uksouth"}, {AzureRegion::global, "global"})

// The names under which the on-device engines are shown everywhere: for what runs on this
// computer, never another platform's framework.
inline constexpr std::string_view kOnDeviceWhisperName = "On-Device Whisper";
inline constexpr std::string_view kOnDeviceSpeechName = "On-Device Speech";  // PocketSphinx
inline constexpr std::string_view kOnDeviceParakeetName = "On-Device Parakeet";
inline constexpr std::string_view kOnDeviceTranslationName = "On-Device Translation";  // Apertium
inline constexpr std::string_view kOnDeviceLanguageModelName = "On-Device Language Model";

// --- AIProvider ---
std::string_view displayName(AIProvider p);
// The name of a translation choice: the local choice translates on this computer (the
// on-device translator); any other is the provider's own name.
std::string_view translationDisplayName(AIProvider p);
std::string_view shortName(AIProvider p);
std::string_view icon(AIProvider p);  // a system symbol name
std::string_view description(AIProvider p);
// Multi-line setup help shown in the provider editor (lines joined by a line feed).
std::string setupInstructions(AIProvider p);

bool requiresAPIKey(AIProvider p);
bool isLocalProvider(AIProvider p);
// The engines that run on this computer itself (not a server, however near): the recogniser,
// Whisper, Parakeet.
bool isOnDeviceEngine(AIProvider p);
bool supportsTranscription(AIProvider p);
bool supportsTranslation(AIProvider p);
bool supportsPowerMode(AIProvider p);
bool supportsStreamingTranscription(AIProvider p);
// Whether the provider's own listing tells an account's models (OpenAI, Gemini, Anthropic),
// rather than its catalogue names standing for them; of Google it lists the language models.
bool listsAccountModels(AIProvider p, ProviderUsageCategory category);

// Transcription, translation and Power Mode as the provider supports them; never formatting,
// which is configured per provider record rather than being a catalogue capability.
std::set<ProviderUsageCategory> supportedCategories(AIProvider p);
// The same, as the labels "Transcription", "Translation", "Power Mode".
std::vector<std::string> capabilities(AIProvider p);

std::vector<std::string> availableSTTModels(AIProvider p);
std::optional<std::string> defaultSTTModel(AIProvider p);
std::vector<std::string> streamingSTTModels(AIProvider p);
// Exact, case-sensitive membership in streamingSTTModels.
bool modelSupportsStreaming(AIProvider p, std::string_view model);

std::vector<std::string> availableLLMModels(AIProvider p);
std::optional<std::string> defaultLLMModel(AIProvider p);
// True for a chat model that refuses any temperature but its default (OpenAI's reasoning
// models: the o-series and GPT 5 and later, snapshots included); requests leave the field out.
bool takesOnlyDefaultTemperature(std::string_view model);

// Absolute address of the page where the user obtains a key; absent for on-device providers.
std::optional<std::string> apiKeyHelpURL(AIProvider p);
// Dollars per minute of transcribed audio.
double costPerMinute(AIProvider p);

// --- ProviderUsageCategory ---
std::string_view displayName(ProviderUsageCategory c);
std::string_view icon(ProviderUsageCategory c);
std::string_view description(ProviderUsageCategory c);
NamedColor color(ProviderUsageCategory c);

// --- AzureRegion ---
std::string_view displayName(AzureRegion r);

}  // namespace orvale
