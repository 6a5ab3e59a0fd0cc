/*
 * Answers questions about the AI providers: names, setup steps, abilities, models, prices and help
 * links. Most functions read one row of a constant table through info and return a field, with
 * strings and nonEmpty turning stored views into owned values. Rules that are not plain data, such
 * as which providers are local or which models refuse a temperature, are written as code. Usage
 * categories and Azure regions have small lookups of their own at the end. Nothing here changes
 * after start-up.
 */
#include "core/models/AIProvider.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>

namespace orvale {
namespace {

// The views point at constant text that lives as long as the program, so returning them is cheap
// and leaves nothing to free.
struct ProviderInfo {
  AIProvider provider;
  std::string_view displayName, shortName, icon, description;
  // The rows fill these by position, so a changed order here would silently swap abilities in the
  // table.
  bool transcription, translation, powerMode, streaming;
  // 0.0 also appears in rows without transcription, so zero alone does not mean that the provider
  // transcribes for free.
  double costPerMinute;
  std::vector<std::string_view> sttModels;
  std::string_view defaultSTT;  // empty: none
  // Kept apart from sttModels because the lists can differ: Google offers "telephony" for
  // transcription but not for streaming. In each row this list is filled exactly when the
  // streaming flag is true.
  std::vector<std::string_view> streamingModels;
  std::vector<std::string_view> llmModels;
  std::string_view defaultLLM;  // empty: none
  std::string_view helpURL;     // empty: none
};

// One row per provider, in declaration order. Local providers are exactly those that need no key.
const std::array<ProviderInfo, 12> kProviders{{
    {AIProvider::openAI, "OpenAI", "OpenAI", "brain", "Whisper for transcription, GPT for AI processing",
     true, true, true, true, 0.006,
     {"gpt-4o-transcribe", "gpt-4o-mini-transcribe", "whisper-1"}, "gpt-4o-transcribe",
     {"gpt-4o-transcribe", "gpt-4o-mini-transcribe"},
     {"gpt-4o", "gpt-4o-mini", "gpt-6.1-sol", "gpt-6.1-terra"}, "gpt-4o-mini",
     "https://platform.openai.com/api-keys"},
    {AIProvider::anthropic, "Anthropic Claude", "Claude", "sparkles", "Advanced reasoning and safety-focused AI",
     false, true, true, false, 0.0, {}, "", {},
     {"claude-sonnet-4-6", "claude-haiku-4-5", "claude-opus-4-7"}, "claude-sonnet-4-6",
     "https://console.anthropic.com/settings/keys"},
    {AIProvider::google, "Google Cloud", "Google", "brain", "STT, Translation, and Gemini for AI processing",
     true, true, true, true, 0.0,
     {"default", "chirp_3", "chirp_2", "telephony"}, "default",
     {"default", "chirp_3", "chirp_2"},
     {"gemini-3.8-flash", "gemini-3.6-flash"}, "gemini-3.8-flash",
     "https://console.cloud.google.com/apis/library/speech.googleapis.com"},
    {AIProvider::elevenLabs, "ElevenLabs", "ElevenLabs", "waveform", "Speech recognition with free tier (2.5 hrs/month)",
     true, false, false, false, 0.0, {"scribe_v2"}, "scribe_v2", {}, {}, "",
     "https://elevenlabs.io/app/settings/api-keys"},
    {AIProvider::deepgram, "Deepgram", "Deepgram", "mic.fill", "Fast transcription with competitive pricing",
     true, false, false, true, 0.0043, {"nova-3", "nova-2"}, "nova-3",
     {"nova-3", "nova-2"}, {}, "", "https://console.deepgram.com/project/keys"},
    {AIProvider::local, "Local AI", "Local", "desktopcomputer", "Local AI (Ollama, LM Studio, or OpenAI-compatible)",
     true, true, true, false, 0.0, {}, "", {}, {}, "", "https://ollama.com"},
    {AIProvider::assemblyAI, "AssemblyAI", "AssemblyAI", "waveform.circle.fill",
     "Fast, accurate transcription with speaker diarization", true, false, false, true, 0.00025, {"universal-3-5-pro", "universal-2", "assemblyai-stt-3-7"},
     "universal-3-5-pro", {"universal-3-5-pro", "universal-2", "assemblyai-stt-3-7"}, {}, "", "https://www.assemblyai.com/app/account"},
    {AIProvider::deepL, "DeepL", "DeepL", "character.book.closed.fill", "High-quality neural machine translation",
     false, true, false, false, 0.0, {}, "", {}, {"default"}, "default", "https://www.deepl.com/account/summary"},
    {AIProvider::azure, "Azure Translator", "Azure", "cloud.fill", "Microsoft Azure Translator for 100+ languages",
     false, true, false, false, 0.0, {}, "", {}, {"default"}, "default",
     "https://portal.azure.com/#view/Microsoft_Azure_ProjectOxford/CognitiveServicesHub/~/TextTranslation"},
    // The on-device engines are named for what runs here; their raw values stay as stored.
    {AIProvider::appleSpeech, kOnDeviceSpeechName, "On-Device", "laptopcomputer",
     "Runs on this computer with PocketSphinx; US English", true, false, false, true, 0.0, {"on-device"},
     "on-device", {"on-device"}, {}, "", ""},
    {AIProvider::whisperKit, kOnDeviceWhisperName, kOnDeviceWhisperName, "mic.fill",
     "On-device Whisper transcription on this computer's processor", true, false, false, false, 0.0, {}, "", {}, {}, "", ""},
    {AIProvider::parakeetMLX, kOnDeviceParakeetName, "Parakeet", "bird",
     "On-device Parakeet TDT v3 transcription on this computer's processor", true, false, false, false, 0.0, {}, "", {}, {},
     "", ""},
}};

// The enum value is the row index, so a new provider must take the same place in the table as in
// the enum; a misplaced row would answer for the wrong provider. A value past the last row makes
// at() throw std::out_of_range.
const ProviderInfo& info(AIProvider p) { return kProviders.at(static_cast<std::size_t>(p)); }

// Copies the text, so callers own the result and may change it without touching the table.
std::vector<std::string> strings(const std::vector<std::string_view>& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

// Turns the table's empty-string marker into an absent value, so callers never see "" as a model
// name or link.
std::optional<std::string> nonEmpty(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

// Puts a newline between lines but not after the last: "a", "", "b" gives "a\n\nb". The flag is
// needed because the first line may itself be empty, as in the Whisper text below, and an empty
// result would then look like a start.
std::string joinLines(std::initializer_list<std::string_view> lines) {
  std::string out;
  bool first = true;
  for (auto line : lines) {
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

}  // namespace

std::string_view displayName(AIProvider p) { return info(p).displayName; }
// Only local is renamed for translation; the others keep their usual name.
std::string_view translationDisplayName(AIProvider p) {
  return p == AIProvider::local ? kOnDeviceTranslationName : displayName(p);
}

std::string_view shortName(AIProvider p) { return info(p).shortName; }
std::string_view icon(AIProvider p) { return info(p).icon; }
std::string_view description(AIProvider p) { return info(p).description; }

// The steps are shown to the user as one block of text. There is no default case, so a compiler
// can warn when a new provider has none; a value outside the enum falls through to an empty
// string.
std::string setupInstructions(AIProvider p) {
  switch (p) {
    case AIProvider::openAI:
      return joinLines({"1. Go to platform.openai.com", "2. Sign in or create an account",
                        "3. Navigate to API Keys section", "4. Click \"Create new secret key\"",
                        "5. Copy and paste the key here"});
    case AIProvider::anthropic:
      return joinLines({"1. Go to console.anthropic.com", "2. Sign in or create an account",
                        "3. Go to Settings \u2192 API Keys", "4. Click \"Create Key\"", "5. Copy and paste the key here"});
    // Longer than the others because transcription here needs a project ID as well as a key, and
    // the key must be allowed to use the speech API.
    case AIProvider::google:
      return joinLines({"For Transcription (Speech-to-Text v2 API):",
                        "",
                        "1. Go to console.cloud.google.com",
                        "2. Create or select a project",
                        "3. Copy the Project ID (shown in project selector)",
                        "",
                        "4. Enable Speech-to-Text API:",
                        "   \u2022 APIs & Services \u2192 Library",
                        "   \u2022 Search \"Cloud Speech-to-Text API\"",
                        "   \u2022 Click ENABLE",
                        "",
                        "5. Create an API Key:",
                        "   \u2022 APIs & Services \u2192 Credentials",
                        "   \u2022 + CREATE CREDENTIALS \u2192 API key",
                        "   \u2022 IMPORTANT: Click \"Edit API key\"",
                        "   \u2022 Under \"API restrictions\" select either:",
                        "     - \"Don't restrict key\" (easiest), OR",
                        "     - \"Restrict key\" and add \"Cloud Speech-to-Text API\"",
                        "",
                        "6. Paste API Key and Project ID here",
                        "",
                        "Note: API key must be unrestricted or explicitly allow Speech-to-Text API."});
    case AIProvider::elevenLabs:
      return joinLines({"1. Go to elevenlabs.io", "2. Sign in or create an account", "3. Click your profile icon",
                        "4. Go to Settings \u2192 API Keys", "5. Copy your API key"});
    case AIProvider::deepgram:
      return joinLines({"1. Go to console.deepgram.com", "2. Sign in or create an account", "3. Create a new project",
                        "4. Go to API Keys section", "5. Create and copy your key"});
    // One provider value covers three kinds of server, so the text lists them as alternatives, not
    // as steps to do in order.
    case AIProvider::local:
      return joinLines({"Choose your local AI server type:", "", "Ollama:", "1. Install Ollama (ollama.com)",
                        "2. Pull models: ollama pull llama3.2", "3. Server runs on http://localhost:11434", "",
                        "LM Studio:", "1. Download LM Studio", "2. Download a model from the app",
                        "3. Start the local server", "4. Server runs on http://localhost:1234", "",
                        "Other OpenAI-compatible:", "Enter your server's URL and optional API token."});
    case AIProvider::assemblyAI:
      return joinLines({"1. Go to assemblyai.com", "2. Sign in or create an account", "3. Go to Account settings",
                        "4. Copy your API key", "5. Paste the key here"});
    case AIProvider::deepL:
      return joinLines({"1. Go to deepl.com/pro", "2. Sign in or create an account", "3. Go to Account summary",
                        "4. Scroll to \"API Keys\" section", "5. Create and copy your key"});
    case AIProvider::azure:
      return joinLines({"1. Go to portal.azure.com", "2. Create a Translator resource", "3. Go to Keys and Endpoint",
                        "4. Copy Key 1 or Key 2", "5. Note the region (e.g., eastus)"});
    case AIProvider::appleSpeech:
      // The name comes from the constant that the table also uses, so both change together. The
      // string conversion is needed because a string_view cannot be joined with + here, and the
      // first line brings its own newline because joinLines adds none before its first entry.
      return std::string(kOnDeviceSpeechName) + " runs on this computer with PocketSphinx.\n" +
             joinLines({"No setup required - no account or API key, and nothing leaves this computer.", "",
                        "Recognises US English."});
    case AIProvider::whisperKit:
      // The leading empty entry leaves a blank line: the sentence ends in "\n", and joinLines adds
      // another before step 1.
      return std::string(kOnDeviceWhisperName) + " runs Whisper models locally on your device.\n" +
             joinLines({"", "1. Go to Settings \u2192 Local Models",
                        "2. Select a model size (larger = more accurate but slower)", "3. Download the model",
                        "4. Enable for transcription", "", "Works offline with no API costs."});
    case AIProvider::parakeetMLX:
      return std::string(kOnDeviceParakeetName) + " runs NVIDIA's Parakeet TDT v3 model on the device itself.\n" +
             joinLines({"", "1. Go to Settings \u2192 Local Models", "2. Download the Parakeet model (over 1 GB)",
                        "3. Enable for transcription", "", "Works offline with no API costs; it picks the spoken language itself."});
  }
  return {};
}

bool isLocalProvider(AIProvider p) {
  return p == AIProvider::local || p == AIProvider::appleSpeech || p == AIProvider::whisperKit ||
         p == AIProvider::parakeetMLX;
}
// Narrower than isLocalProvider: AIProvider::local is left out, since its setup has the user run a
// separate server.
bool isOnDeviceEngine(AIProvider p) {
  return p == AIProvider::appleSpeech || p == AIProvider::whisperKit || p == AIProvider::parakeetMLX;
}
// Derived from isLocalProvider, so the two answers cannot drift apart. False means that a key is
// not demanded, not that none can be given: the local server's setup text mentions an optional
// token.
bool requiresAPIKey(AIProvider p) { return !isLocalProvider(p); }
bool supportsTranscription(AIProvider p) { return info(p).transcription; }
bool supportsTranslation(AIProvider p) { return info(p).translation; }
bool supportsPowerMode(AIProvider p) { return info(p).powerMode; }
bool supportsStreamingTranscription(AIProvider p) { return info(p).streaming; }

// Formatting is never included, because the table has no flag for it. AssemblyAI, for instance,
// yields transcription alone, and OpenAI yields three categories.
std::set<ProviderUsageCategory> supportedCategories(AIProvider p) {
  std::set<ProviderUsageCategory> out;
  if (supportsTranscription(p)) out.insert(ProviderUsageCategory::transcription);
  if (supportsTranslation(p)) out.insert(ProviderUsageCategory::translation);
  if (supportsPowerMode(p)) out.insert(ProviderUsageCategory::powerMode);
  return out;
}

// Ready-made labels in a fixed order. They repeat the texts of displayName(ProviderUsageCategory),
// so a renamed category must be changed in both places.
std::vector<std::string> capabilities(AIProvider p) {
  std::vector<std::string> out;
  if (supportsTranscription(p)) out.emplace_back("Transcription");
  if (supportsTranslation(p)) out.emplace_back("Translation");
  if (supportsPowerMode(p)) out.emplace_back("Power Mode");
  return out;
}

std::vector<std::string> availableSTTModels(AIProvider p) { return strings(info(p).sttModels); }
std::optional<std::string> defaultSTTModel(AIProvider p) { return nonEmpty(info(p).defaultSTT); }
std::vector<std::string> streamingSTTModels(AIProvider p) { return strings(info(p).streamingModels); }

// Compares the whole name, case included, with this provider's streaming list. "telephony" is
// therefore refused for Google although it is a listed transcription model, and a provider with an
// empty list refuses any name.
bool modelSupportsStreaming(AIProvider p, std::string_view model) {
  const auto& list = info(p).streamingModels;
  return std::find(list.begin(), list.end(), model) != list.end();
}

// Works on the name alone, so it also covers models that are not in the table. Matching is
// case-sensitive and starts at the first character, so a name with something in front of "gpt-"
// gives false.
bool takesOnlyDefaultTemperature(std::string_view model) {
  // Reasoning models: the o-series ("o1", "o3", "o4-mini", ...) and GPT from 5 on.
  if (model.size() >= 2 && model[0] == 'o' && model[1] >= '1' && model[1] <= '9') return true;
  constexpr std::string_view gpt = "gpt-";
  if (!model.starts_with(gpt)) return false;
  int major = 0;
  std::size_t i = gpt.size();
  // Reads the digits after the prefix and stops at the first other character: "gpt-4o-mini" gives
  // 4 and is false, "gpt-6.1-sol" gives 6 and is true. The limit of 1000 ends the loop after at
  // most four significant digits, so a long run of digits cannot overflow the int.
  for (; i < model.size() && model[i] >= '0' && model[i] <= '9' && major < 1000; ++i) major = major * 10 + (model[i] - '0');
  // The first test demands at least one digit, so a bare "gpt-" is false.
  return i > gpt.size() && major >= 5;
}

// For Google the answer depends on the category, with transcription excluded; for OpenAI and
// Anthropic it is true whatever the category. The rest give false.
bool listsAccountModels(AIProvider p, ProviderUsageCategory category) {
  if (p == AIProvider::google) return category != ProviderUsageCategory::transcription;
  return p == AIProvider::openAI || p == AIProvider::anthropic;
}

// Empty for providers without language models, and also for AIProvider::local, whose row names
// none.
std::vector<std::string> availableLLMModels(AIProvider p) { return strings(info(p).llmModels); }
std::optional<std::string> defaultLLMModel(AIProvider p) { return nonEmpty(info(p).defaultLLM); }
// Absent for the three on-device engines. AIProvider::local has a link although it needs no key.
std::optional<std::string> apiKeyHelpURL(AIProvider p) { return nonEmpty(info(p).helpURL); }
double costPerMinute(AIProvider p) { return info(p).costPerMinute; }

// An overload of the provider version, chosen by the argument's type.
std::string_view displayName(ProviderUsageCategory c) {
  switch (c) {
    case ProviderUsageCategory::transcription: return "Transcription";
    case ProviderUsageCategory::translation: return "Translation";
    case ProviderUsageCategory::formatting: return "Formatting";
    case ProviderUsageCategory::powerMode: return "Power Mode";
  }
  // Reached only by a value outside the enum; the result is then an empty view, where the provider
  // lookups would throw.
  return {};
}

std::string_view icon(ProviderUsageCategory c) {
  switch (c) {
    case ProviderUsageCategory::transcription: return "waveform";
    case ProviderUsageCategory::translation: return "globe";
    case ProviderUsageCategory::formatting: return "text.badge.checkmark";
    case ProviderUsageCategory::powerMode: return "bolt.fill";
  }
  return {};
}

std::string_view description(ProviderUsageCategory c) {
  switch (c) {
    case ProviderUsageCategory::transcription: return "Speech-to-text processing";
    case ProviderUsageCategory::translation: return "Text translation between languages";
    case ProviderUsageCategory::formatting: return "AI text formatting for contexts";
    case ProviderUsageCategory::powerMode: return "AI-powered voice workflows";
  }
  return {};
}

// Gives each category a colour of its own; primary is left for values outside the enum.
NamedColor color(ProviderUsageCategory c) {
  switch (c) {
    case ProviderUsageCategory::transcription: return NamedColor::blue;
    case ProviderUsageCategory::translation: return NamedColor::purple;
    case ProviderUsageCategory::formatting: return NamedColor::teal;
    case ProviderUsageCategory::powerMode: return NamedColor::orange;
  }
  return NamedColor::primary;
}

// The region's enum value is the index, so the names must keep the order of AzureRegion: 0 gives
// "East US" and 17 gives "Global". A larger value makes at() throw.
std::string_view displayName(AzureRegion r) {
  // Static, though the views would stay valid anyway, since they point at string literals and not
  // into the array.
  static constexpr std::array<std::string_view, 18> kNames{
      "East US",      "East US 2",      "West US",     "West US 2",      "Central US",  "North Central US",
      "South Central US", "West Europe", "North Europe", "Southeast Asia", "East Asia", "Australia East",
      "Brazil South", "Canada Central", "Japan East", "Korea Central",  "UK South",    "Global"};
  return kNames.at(static_cast<std::size_t>(r));
}

}  // namespace orvale
