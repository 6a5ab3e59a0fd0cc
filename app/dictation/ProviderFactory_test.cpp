/*
 * Checks which service the provider factory hands out for a given provider, stored configuration,
 * on-device setting and conversation context. Fixtures edit one settings object, ask the factory
 * for a service, and compare the dynamic type, provider id, model or pointer that comes back. A
 * factory built early in a test is asked again after the settings change, so the tests rely on
 * settings being read at call time. The Anthropic translator is driven against a local HTTP peer
 * to read the prompts it sends, and endpoint lookup is checked by itself at the end.
 */
#include "app/dictation/ProviderFactory.h"
#include "app/engines/ParakeetTranscriptionService.h"

#include "app/engines/AppleIntelligenceFormattingService.h"
#include "app/engines/AppleTranslationService.h"
#include "app/dictation/DictationTestSupport.h"
#include "app/engines/WhisperKitTranscriptionService.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "core/services/speech/AppleSpeechTranscriptionService.h"
#include "core/services/speech/AssemblyAITranscriptionService.h"
#include "core/services/speech/DeepgramStreamingService.h"
#include "core/services/speech/DeepgramTranscriptionService.h"
#include "core/services/speech/ElevenLabsTranscriptionService.h"
#include "core/services/speech/GoogleSTTService.h"
#include "core/services/speech/OpenAIStreamingService.h"
#include "core/services/speech/OpenAITranscriptionService.h"
#include "core/services/text/AnthropicService.h"
#include "core/services/text/AzureTranslatorService.h"
#include "core/services/text/DeepLTranslationService.h"
#include "core/services/text/GeminiService.h"
#include "core/services/text/GoogleTranslationService.h"
#include "core/services/text/LocalLLMService.h"
#include "core/services/text/OpenAIFormattingService.h"
#include "core/services/text/OpenAITranslationService.h"
#include "core/services/text/TextServiceTestSupport.h"
#include "platform/RawEnum.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

namespace orvale {
namespace {

using testing::DictationSettings;
using testing::RecordedRequest;
using testing::Reply;
using testing::runAsync;

// The dynamic type's name of a service, or "none".
template <class P>
std::string kind(const std::shared_ptr<P>& p) {
  // A null pointer is a normal answer here (the factory has no service to offer), and it must be
  // caught before the dereference below.
  if (!p) return "none";
  // typeid on a reference to a polymorphic object gives its most derived class, so a service held
  // through its base pointer is still told apart by its real type.
  const auto& obj = *p;
  std::string name = typeid(obj).name();
  return name;
}
template <class T>
std::string nameOf() {
  // Both this and kind() take the text from typeid, so the two compare equal whatever form the
  // platform gives to type names.
  return typeid(T).name();
}

// The settings and the log recorder live as long as the test, and the factories made below refer
// to both.
struct FactoryTest : ::testing::Test {
  DictationSettings d;
  testing::LogRecorder log;
  ProviderEndpoints endpoints() {
    ProviderEndpoints e;
    // The lambda captures the fixture, so a factory holding these endpoints must not outlive the
    // test that made it.
    e.log = [this](const std::string& m, const std::string& c, LogEntry::LogLevel l) { log.logger()(m, c, l); };
    return e;
  }
  // Gives a new factory over the same settings object, so whatever a test configures before or
  // after this call is what the factory sees.
  ProviderFactory factory() { return ProviderFactory(*d.settings, endpoints()); }
  // The cache is reached through a static call and is not tied to one factory, so a service left
  // by an earlier test could be reused and change both the pointers and the log lines expected
  // here.
  void SetUp() override { ProviderFactory::clearWhisperCacheForTesting(); }
};

// Runs one table of cases through all three kinds of service. A row fixes the provider, how its
// entry is edited before it is stored, and the type expected for transcription, formatting and
// translation.
TEST_F(FactoryTest, EachProviderGivesItsServiceOrNone) {
  using Edit = std::function<void(AIProviderConfig&)>;
  struct Row {
    const char* what;
    AIProvider provider;
    std::optional<Edit> config;  // none: nothing stored
    // Holds type names from nameOf(), "none" where a null pointer is expected, or "adapter" for a
    // translator that is checked by its behaviour instead of its type.
    std::string transcription, formatting, translation;
  };
  // Stores the bare entry unchanged, which differs from nullopt, where no entry is stored at all.
  const Edit keep = [](AIProviderConfig&) {};
  // The entry exists but its key is empty: for the cloud providers tried this way, that gives the
  // same three "none" answers as no entry.
  const Edit noKey = [](AIProviderConfig& c) { c.apiKey.clear(); };
  const std::string none = "none";
  const std::vector<Row> rows = {
      {"openai", AIProvider::openAI, keep, nameOf<OpenAITranscriptionService>(), nameOf<OpenAIFormattingService>(),
       nameOf<OpenAITranslationService>()},
      {"openai without a key", AIProvider::openAI, noKey, none, none, none},
      {"openai not stored", AIProvider::openAI, std::nullopt, none, none, none},
      {"anthropic", AIProvider::anthropic, keep, none, nameOf<AnthropicService>(), "adapter"},
      {"anthropic without a key", AIProvider::anthropic, noKey, none, none, none},
      {"google with a project", AIProvider::google, Edit([](AIProviderConfig& c) { c.googleProjectId = "proj-1"; }),
       nameOf<GoogleSTTService>(), nameOf<GeminiService>(), nameOf<GoogleTranslationService>()},
      {"google with an empty project", AIProvider::google, Edit([](AIProviderConfig& c) { c.googleProjectId = ""; }), none,
       nameOf<GeminiService>(), nameOf<GoogleTranslationService>()},
      {"elevenlabs", AIProvider::elevenLabs, keep, nameOf<ElevenLabsTranscriptionService>(), none, none},
      {"deepgram", AIProvider::deepgram, keep, nameOf<DeepgramTranscriptionService>(), none, none},
      {"deepgram without a key", AIProvider::deepgram, noKey, none, none, none},
      {"assemblyai", AIProvider::assemblyAI, keep, nameOf<AssemblyAITranscriptionService>(), none, none},
      {"deepl", AIProvider::deepL, keep, none, none, nameOf<DeepLTranslationService>()},
      {"azure with a region", AIProvider::azure, Edit([](AIProviderConfig& c) { c.azureRegion = "westeurope"; }), none, none,
       nameOf<AzureTranslatorService>()},
      {"azure without a region", AIProvider::azure, Edit([](AIProviderConfig& c) { c.azureRegion = std::nullopt; }), none,
       none, none},
      {"apple speech, nothing stored", AIProvider::appleSpeech, std::nullopt, nameOf<AppleSpeechTranscriptionService>(), none,
       none},
      {"parakeet", AIProvider::parakeetMLX, keep, none, none, none},
      // The on-device engines are switched off here: local transcribes and translates nothing;
      // its formatting is the user's own server, which the entry names.
      {"local, engines off", AIProvider::local, keep, none, nameOf<LocalLLMService>(), none},
      {"local without a server, engines off", AIProvider::local, Edit([](AIProviderConfig& c) { c.localConfig = std::nullopt; }),
       none, none, none},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Drops the entry left by the previous row. Without this, "openai not stored" would still find
    // the openAI entry of the rows before it and build services.
    d.settings->providers().configuredAIProviders = std::vector<AIProviderConfig>{};
    std::optional<AIProviderConfig> stored;
    if (row.config) {
      // The row's edit is applied to a local copy first, so the factory only ever meets the
      // finished entry.
      auto c = DictationSettings::bare(row.provider);
      (*row.config)(c);
      d.configure(c);
      // Kept because canCreateTranscriptionProvider takes a configuration, not a provider. Rows
      // with nothing stored have none to pass and skip that check.
      stored = c;
    }
    auto f = factory();
    EXPECT_EQ(kind(f.createTranscriptionProvider(row.provider)), row.transcription);
    // The cheap check agrees with building the service.
    if (stored) {
      // For "google with an empty project" the expected type is "none", so the check must say
      // false; with "proj-1" a service is expected and it must say true.
      EXPECT_EQ(f.canCreateTranscriptionProvider(*stored), row.transcription != none);
    }
    EXPECT_EQ(kind(f.createFormattingProvider(row.provider)), row.formatting);
    auto translation = f.createTranslationProvider(row.provider);
    // Anthropic's translator is recognised through its interface: it answers as anthropic,
    // supports formality and lists 13 languages.
    if (row.translation == "adapter") {
      // ASSERT leaves the whole test at this point, so a missing translator is not dereferenced
      // below, but the remaining rows are not run either.
      ASSERT_TRUE(translation);
      EXPECT_EQ(translation->providerId(), AIProvider::anthropic);
      EXPECT_TRUE(translation->supportsFormality());
      EXPECT_EQ(translation->supportedLanguages().size(), 13u);
    } else {
      EXPECT_EQ(kind(translation), row.translation);
    }
  }
}

// Separates a model that is missing, which gets a default, from one that is present but empty,
// which is passed on as it is.
TEST_F(FactoryTest, DefaultModelsApplyOnlyWhenTheFieldIsMissing) {
  d.configure(DictationSettings::bare(AIProvider::anthropic));
  d.configure(DictationSettings::bare(AIProvider::google));
  auto f = factory();
  // The catalogue's current defaults, not retired model ids.
  EXPECT_EQ(f.createFormattingProvider(AIProvider::anthropic)->model(), "claude-sonnet-4-6");
  // Pinned ids: changing a default model in the catalogue means changing the expected text here
  // too.
  EXPECT_EQ(f.createFormattingProvider(AIProvider::google)->model(), "gemini-3.8-flash");
  EXPECT_EQ(f.createTranslationProvider(AIProvider::anthropic)->model(), "claude-sonnet-4-6");
  auto anthropic = DictationSettings::bare(AIProvider::anthropic);
  // An empty string counts as a value, so the formatter reports "" and does not fall back to the
  // default.
  anthropic.powerModeModel = "";
  // Formatting and translation read separate fields: with "" in one and "claude-x" in the other,
  // each service reports its own.
  anthropic.translationModel = "claude-x";
  // Takes the place of the entry stored at the start of the test, and the factory built before it
  // picks up the change.
  d.configure(anthropic);
  EXPECT_EQ(f.createFormattingProvider(AIProvider::anthropic)->model(), "");
  EXPECT_EQ(f.createTranslationProvider(AIProvider::anthropic)->model(), "claude-x");
}

// Walks one factory through a series of settings, so the order of the steps matters: a later
// expectation depends on the entry and the engine settings left by the earlier ones.
TEST_F(FactoryTest, OnDeviceEnginesNeedTheirSettingsAndTheLocalPathsNeedAStoredEntry) {
  // Made before any engine is switched on; the services found below show that it does not copy the
  // settings when it is built.
  auto f = factory();
  auto& s = *d.settings;
  s.localModels().appleIntelligenceConfig = AppleIntelligenceConfig{true, true, std::nullopt};
  // The installed language list matters as much as the switch: the same setting with an empty list
  // is tried near the end and gives no translator.
  s.localModels().appleTranslationConfig = AppleTranslationConfig{true, {DownloadedTranslationLanguage{Language::spanish, 1, false}}};
  s.localModels().whisperKitConfig = WhisperKitSettings{WhisperModel::base, LocalModelStatus::ready, 1, 1, std::nullopt, true};

  // The ProviderType paths need no stored entry.
  EXPECT_EQ(kind(f.createFormattingProvider(ProviderType::local(LocalModelType::appleIntelligence))),
            nameOf<AppleIntelligenceFormattingService>());
  EXPECT_EQ(kind(f.createTranscriptionProvider(ProviderType::local(LocalModelType::whisperKit))),
            nameOf<WhisperKitTranscriptionService>());
  EXPECT_EQ(kind(f.createTranscriptionProvider(AIProvider::whisperKit)), nameOf<WhisperKitTranscriptionService>());
  // Whisper is ready at this point, yet asking for ollama does not fall through to it.
  EXPECT_EQ(kind(f.createTranscriptionProvider(ProviderType::local(LocalModelType::ollama))), "none");
  // No local entry is stored yet. The same call gives a LocalLLMService further down, once an
  // entry with a server exists.
  EXPECT_EQ(kind(f.createFormattingProvider(ProviderType::local(LocalModelType::lmStudio))), "none");
  // The AIProvider path for local formatting looks the entry up first; the local translation
  // choice is the on-device translator, whose installed languages are its whole set-up.
  EXPECT_EQ(kind(f.createFormattingProvider(AIProvider::local)), "none");
  // Works with no stored entry, unlike local formatting just above.
  EXPECT_EQ(kind(f.createTranslationProvider(AIProvider::local)), nameOf<AppleTranslationService>());
  // A stored entry without a server formats on this computer; with one, on the server.
  auto noServer = DictationSettings::bare(AIProvider::local, "");
  // The bare local entry names a server, so it has to be removed to reach the on-device formatter.
  noServer.localConfig = std::nullopt;
  d.configure(noServer);
  EXPECT_EQ(kind(f.createFormattingProvider(AIProvider::local)), nameOf<AppleIntelligenceFormattingService>());
  EXPECT_EQ(kind(f.createTranslationProvider(AIProvider::local)), nameOf<AppleTranslationService>());
  // The object is the Apple formatter, but it reports the provider it was asked for, so callers
  // that go by the id see local.
  EXPECT_EQ(f.createFormattingProvider(AIProvider::local)->providerId(), AIProvider::local);
  // Puts the entry with a server back. Apple Intelligence is still on, so this also shows that the
  // server comes first when both could format.
  d.configure(DictationSettings::bare(AIProvider::local, ""));
  EXPECT_EQ(kind(f.createFormattingProvider(AIProvider::local)), nameOf<LocalLLMService>());
  EXPECT_EQ(kind(f.createFormattingProvider(ProviderType::local(LocalModelType::lmStudio))), nameOf<LocalLLMService>())
      << "an older copy's engine name is the same server";
  // Removes the server again. With it in place, local formatting would still give a
  // LocalLLMService after the Apple engine is switched off below.
  d.configure(noServer);

  // Switched off or not ready: none.
  s.localModels().appleTranslationConfig = AppleTranslationConfig{true, {}};
  // The translator is switched on but has no installed language, which is enough to withhold it.
  EXPECT_EQ(kind(f.createTranslationProvider(AIProvider::local)), "none");
  s.localModels().appleIntelligenceConfig = AppleIntelligenceConfig{false, true, std::nullopt};
  EXPECT_EQ(kind(f.createFormattingProvider(AIProvider::local)), "none");
  // Still switched on, but a model that is downloading is not offered.
  s.localModels().whisperKitConfig = WhisperKitSettings{WhisperModel::base, LocalModelStatus::downloading, 0, 0, std::nullopt, true};
  EXPECT_EQ(kind(f.createTranscriptionProvider(AIProvider::local)), "none");
}

// Parakeet is offered once its model is ready and switched on, by provider and by selection,
// for a recorded file and live.
TEST_F(FactoryTest, TheParakeetEngineServesOnceItsModelIsReadyAndOn) {
  auto f = factory();
  auto& s = *d.settings;
  const auto config = DictationSettings::bare(AIProvider::parakeetMLX, "");
  // Asks again on each call, in a fixed order: by provider, by selection, the cheap check, then
  // the live service. The four answers are expected to change together.
  auto offered = [&] {
    return std::vector<std::string>{kind(f.createTranscriptionProvider(AIProvider::parakeetMLX)),
                                    kind(f.createTranscriptionProvider(ProviderType::cloud(AIProvider::parakeetMLX))),
                                    f.canCreateTranscriptionProvider(config) ? "can" : "cannot",
                                    f.createOnDeviceLiveService(AIProvider::parakeetMLX) ? "live" : "none"};
  };
  const std::vector<std::string> none{"none", "none", "cannot", "none"};
  EXPECT_EQ(offered(), none);
  // modify edits the stored value in place, so this status is still there when the switch is set
  // in the next step; only both together make the engine available.
  s.localModels().parakeetMLXConfig.modify([](auto& c) { c.status = LocalModelStatus::ready; });
  EXPECT_EQ(offered(), none);  // ready but not switched on
  s.localModels().parakeetMLXConfig.modify([](auto& c) { c.isEnabled = true; });
  const auto service = nameOf<ParakeetTranscriptionService>();
  EXPECT_EQ(offered(), (std::vector<std::string>{service, service, "can", "live"}));
  EXPECT_EQ(f.createOnDeviceLiveService(AIProvider::parakeetMLX)->providerId(), AIProvider::parakeetMLX);
  // Compares pointers, not types: two requests in a row must share one service instead of building
  // a second.
  EXPECT_EQ(f.createTranscriptionProvider(AIProvider::parakeetMLX), f.createTranscriptionProvider(AIProvider::parakeetMLX));
  // Being on and ready for Parakeet does not make a live on-device service appear for a cloud
  // provider.
  EXPECT_FALSE(f.createOnDeviceLiveService(AIProvider::openAI));
  // The switch is still on and a service has already been handed out, yet losing the ready status
  // withdraws all four answers.
  s.localModels().parakeetMLXConfig.modify([](auto& c) { c.status = LocalModelStatus::downloading; });
  EXPECT_EQ(offered(), none);
}

// Stores four providers and sets the global choice and the context's choice to different ones, so
// the id that comes back tells which of the two was followed.
TEST_F(FactoryTest, SelectionsFollowTheGlobalOrTheContextsChoice) {
  auto& s = *d.settings;
  d.configure(DictationSettings::bare(AIProvider::openAI));
  d.configure(DictationSettings::bare(AIProvider::deepgram));
  d.configure(DictationSettings::bare(AIProvider::anthropic));
  d.configure(DictationSettings::bare(AIProvider::deepL));
  s.providers().selectedTranscriptionProvider = AIProvider::openAI;
  s.providers().selectedFormattingProvider = AIProvider::openAI;
  // openAI is the global choice for all three kinds of service, so any other id below can only
  // come from the context.
  s.providers().selectedTranslationProvider = AIProvider::openAI;
  auto context = ConversationContext::empty();
  context.name = "Work";
  context.transcriptionProviderOverride = ProviderSelection{ProviderType::cloud(AIProvider::deepgram), std::nullopt};
  context.formattingProviderOverride = ProviderSelection{ProviderType::cloud(AIProvider::anthropic), std::nullopt};
  context.translationProviderOverride = ProviderSelection{ProviderType::cloud(AIProvider::deepL), std::nullopt};
  s.contexts = {context};
  // The context is both in the list and named as active by its id; the overrides are reached
  // through that pair.
  s.activeContextId = context.id;
  auto f = factory();
  // Without an argument, transcription follows the global choice and ignores the context's
  // deepgram override; the "effective" call is the one that honours it.
  EXPECT_EQ(f.createTranscriptionProvider()->providerId(), AIProvider::openAI);
  EXPECT_EQ(f.createEffectiveTranscriptionProvider()->providerId(), AIProvider::deepgram);
  // Formatting differs from transcription here: its call without an argument already follows the
  // context, giving anthropic and not the global openAI.
  EXPECT_EQ(f.createFormattingProvider()->providerId(), AIProvider::anthropic);
  EXPECT_EQ(f.createEffectiveTranslationProvider()->providerId(), AIProvider::deepL);
  // Calling through the base interface must pick the same global choice as calling the factory
  // directly.
  const ProviderFactoryProtocol& asProtocol = f;
  EXPECT_EQ(asProtocol.createTranscriptionProvider()->providerId(), AIProvider::openAI);
}

// Shows that the cache has a single slot, by going from base to small and back to base while
// comparing pointers and log lines.
TEST_F(FactoryTest, TheWhisperServiceIsKeptForTheModelLastAskedFor) {
  auto& s = *d.settings;
  // Rewrites the whole setting with only the model varying, so a new service can only be due to
  // the model.
  auto ready = [&](WhisperModel m) {
    s.localModels().whisperKitConfig = WhisperKitSettings{m, LocalModelStatus::ready, 1, 1, std::nullopt, true};
  };
  ready(WhisperModel::base);
  auto f = factory();
  auto first = f.createTranscriptionProvider(AIProvider::whisperKit);
  // Asked as local this time: both providers lead to the same on-device engine and share its
  // cached service.
  auto again = f.createTranscriptionProvider(AIProvider::local);
  EXPECT_EQ(first, again);
  ready(WhisperModel::small);
  auto small = f.createTranscriptionProvider(AIProvider::whisperKit);
  // first is still held here, so a newly built service cannot reuse its address, and unequal
  // pointers do mean a different object.
  EXPECT_NE(small, first);
  ready(WhisperModel::base);
  // Base is built again although it was built before: asking for small has taken its place in the
  // cache.
  EXPECT_NE(f.createTranscriptionProvider(AIProvider::whisperKit), first);
  // Switched off: none, and the cache is left alone.
  s.localModels().whisperKitConfig = WhisperKitSettings{WhisperModel::base, LocalModelStatus::ready, 1, 1, std::nullopt, false};
  // The cached base service matches the model, but the switch is looked at first, so nothing is
  // returned.
  EXPECT_FALSE(f.createTranscriptionProvider(AIProvider::whisperKit));
  // Five requests leave four lines: create base, reuse base, create small, create base. The last
  // request, with the engine off, logs nothing.
  EXPECT_EQ(log.messages("ProviderFactory"),
            (std::vector<std::string>{"Creating new On-Device Whisper service (model: base)",
                                      "Using cached On-Device Whisper service (model: base)",
                                      "Creating new On-Device Whisper service (model: small)",
                                      "Creating new On-Device Whisper service (model: base)"}));
}

// Adds settings to the text service fixture, whose HTTP client and local peer let the tests read
// what was really sent.
struct AdapterTest : testing::TextServiceFixture {
  DictationSettings d;
  // at() throws when the body has no "system" field, so a request without an instruction fails the
  // test instead of comparing as empty.
  std::string systemOf(const RecordedRequest& r) { return bodyOf(r).at("system").get<std::string>(); }
};

// Makes three translations and compares their system prompts: all details given, source and
// formality left out, and a context with its own instructions.
TEST_F(AdapterTest, TheAnthropicTranslatorSendsItsInstructionOrTheContextsPrompt) {
  // The peer gives the same "Hola." to any request on this path, so the replies say nothing about
  // the prompts; those are read from the recorded requests.
  peer.on("POST", "/v1/messages",
          Reply::json(200, R"({"id":"m","type":"message","role":"assistant","model":"c","content":[{"type":"text","text":"Hola."}],"stop_reason":"end_turn","usage":{"input_tokens":1,"output_tokens":1}})"));
  d.configure(DictationSettings::bare(AIProvider::anthropic));
  ProviderEndpoints e;
  e.httpClient = &client;
  // Sends the Anthropic traffic to the local peer. The translator gets this address through the
  // factory, not from the test.
  e.baseURLs[AIProvider::anthropic] = peer.baseURL();
  ProviderFactory f(*d.settings, e);
  auto t = f.createTranslationProvider(AIProvider::anthropic);
  ASSERT_TRUE(t);
  EXPECT_EQ(runAsync(t->translate("Hello.", Language::english, Language::spanish, Formality::formal, std::nullopt)), "Hola.");
  // Leaving out the source turns its line into automatic detection, while leaving out the
  // formality removes that line altogether.
  EXPECT_EQ(runAsync(t->translate("Hello.", std::nullopt, Language::spanish, std::nullopt, std::nullopt)), "Hola.");
  PromptContext context;
  context.customInstructions = "Keep it short.";
  // Confirms the premise of the third call: the context has something to say, so its prompt should
  // replace the plain instruction.
  ASSERT_TRUE(context.hasContent());
  // The result is dropped because only the prompt matters here; running it to the end ensures the
  // request is recorded before it is read.
  runAsync(t->translate("Hello.", Language::english, Language::german, Formality::informal, context));
  auto requests = peer.requests();
  // One request per call, with no extra ones, and ASSERT keeps the indexing below within range.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(systemOf(requests[0]),
            "Translate the following text to Spanish.\nThe source language is English.\n"
            "Use formal language and polite forms of address.\nOnly return the translated text, nothing else.");
  EXPECT_EQ(systemOf(requests[1]),
            "Translate the following text to Spanish.\nDetect the source language automatically.\n"
            "Only return the translated text, nothing else.");
  // buildTranslationPrompt takes the target first and the source second, the reverse of
  // translate(). Swapping them here would describe a translation from German to English.
  EXPECT_EQ(systemOf(requests[2]), context.buildTranslationPrompt(Language::german, Language::english));
  // The text to translate travels as the message content, apart from the instruction in the system
  // field.
  EXPECT_EQ(bodyOf(requests[0]).at("messages")[0].at("content"), "Hello.");
}

}  // namespace
}  // namespace orvale

namespace orvale {
namespace {

// Looks addresses up without sending anything. The last two checks depend on the process
// environment, so they hold only where no override variable is set.
TEST(ProviderEndpointsEnvironment, GivenURLsComeBeforeTheEnvironmentsAndTheServicesOwn) {
  ProviderEndpoints endpoints;
  // Only openAI is given an address; the other providers below have to fall through to the default
  // passed in.
  endpoints.baseURLs[AIProvider::openAI] = "http://127.0.0.1:1";
  // The given address wins even though a different default is passed with the call.
  EXPECT_EQ(endpoints.baseURL(AIProvider::openAI, "https://api.openai.com"), "http://127.0.0.1:1");
  // The test programs run without the variables: the services' own hosts.
  EXPECT_EQ(endpoints.baseURL(AIProvider::deepL, "https://api.deepl.com"), "https://api.deepl.com");
  // Streaming addresses have their own lookup with a wss default, and it falls back in the same
  // way.
  EXPECT_EQ(endpoints.streamingURL(AIProvider::deepgram, "wss://api.deepgram.com"), "wss://api.deepgram.com");
}

}  // namespace
}  // namespace orvale
