// The on-device providers: formatting with a scripted language model, translation through the
// manager and its hosts (Apertium itself for the real pair), Whisper with a scripted engine.

#include "app/engines/AppleIntelligenceFormattingService.h"
#include "app/engines/AppleTranslationService.h"
#include "app/dictation/DictationTestSupport.h"
#include "app/engines/LocalProviderError.h"
#include "app/dictation/ProviderFactory.h"
#include "app/engines/WhisperKitTranscriptionService.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "tests/support/TestLoop.h"

#include <boost/asio/steady_timer.hpp>

#include <gtest/gtest.h>

#include <fstream>

namespace orvale {
namespace {

using namespace std::chrono_literals;
using testing::runAsync;
using AI = AppleIntelligenceFormattingService;

// Runs the operation to its end and turns a LocalProviderError into a value that can be compared.
// Success gives nothing and drops the result. Other exception types pass through, which is why the
// tests for TranscriptionError use their own try blocks.
template <class T>
std::optional<LocalProviderError> localFailure(boost::asio::awaitable<T> op) {
  try {
    runAsync(std::move(op));
  } catch (const LocalProviderError& e) {
    return e;
  }
  return std::nullopt;
}

// ---- Formatting ----

TEST(OnDeviceFormatting, PromptsAndInstructionsAreComposedByTheirRules) {
  PromptContext context;
  context.globalMemory = "Likes brevity";
  // Left empty on purpose: an empty memory must add neither text nor a heading to the composed
  // instructions.
  context.contextMemory = "";
  context.customInstructions = "Use British spelling";
  struct Case {
    const char* what;
    FormattingMode mode;
    std::optional<std::string> custom;
    std::optional<PromptContext> context;
    std::string prompt;
  };
  // The order of precedence is a non-empty custom prompt, then the bare text for raw mode, then
  // the context's instructions, then the mode's own instruction. Context instructions introduce
  // the text with "Text to process:", the other two with "Text to format:". The last case shows
  // that a context without instructions falls back to the mode.
  const std::vector<Case> cases = {
      {"custom prompt wins", FormattingMode::email, "Make it a haiku", context, "Make it a haiku\n\nText to format:\nhi there"},
      {"empty custom prompt is absent", FormattingMode::raw, "", std::nullopt, "hi there"},
      {"raw is the bare text", FormattingMode::raw, std::nullopt, context, "hi there"},
      {"context instructions", FormattingMode::formal, std::nullopt, context, "Use British spelling\n\nText to process:\nhi there"},
      {"mode instruction", FormattingMode::casual, std::nullopt, std::nullopt, AI::kCasualInstruction + "\n\nText to format:\nhi there"},
      {"email", FormattingMode::email, std::nullopt, PromptContext{}, AI::kEmailInstruction + "\n\nText to format:\nhi there"},
  };
  for (const auto& c : cases) EXPECT_EQ(AI::buildPrompt("hi there", c.mode, c.custom, c.context), c.prompt) << c.what;

  // The lengths pin the instruction texts: an edit that changes the byte count fails here even
  // though the comparisons above use the constants themselves.
  EXPECT_EQ(AI::kBaseInstructions.size(), 420u);
  EXPECT_EQ(AI::kEmailInstruction.size(), 282u);
  EXPECT_EQ(AI::kFormalInstruction.size(), 253u);  // bytes: the arrow takes three
  EXPECT_EQ(AI::kCasualInstruction.size(), 237u);
  EXPECT_EQ(AI::buildInstructions(std::nullopt), AI::kBaseInstructions);
  EXPECT_EQ(AI::buildInstructions(PromptContext{}), AI::kBaseInstructions);
  // The parts follow in a fixed order, the global memory before the custom instructions, each
  // after a blank line.
  EXPECT_EQ(AI::buildInstructions(context),
            AI::kBaseInstructions + "\n\nUser preferences: Likes brevity\n\nAdditional instructions: Use British spelling");
}

TEST(OnDeviceFormatting, AvailabilityIsCheckedBeforeTheSwitchAndEveryFailureHasItsCase) {
  using A = platform::LanguageModelAvailability;
  testing::ScriptedLanguageModel model;
  // The two configurations differ only in the first field, the user's switch; both store the model
  // as available, so the refusals in the table come from the live model state or the switch.
  const AppleIntelligenceConfig on{true, true, std::nullopt}, off{false, true, std::nullopt};
  struct Case {
    A state;
    AppleIntelligenceConfig config;
    LocalProviderError expected;
  };
  // The first case combines an ineligible device with the switch off and still expects the
  // availability error, which fixes the order of the two checks. The switch is reported only in
  // the last case, where the model is available.
  const std::vector<Case> cases = {
      {A::deviceNotEligible, off,
       LocalProviderError::appleIntelligenceNotAvailable("this computer cannot run an on-device language model")},
      {A::intelligenceNotEnabled, on,
       LocalProviderError::appleIntelligenceNotAvailable(
           "it is switched off. Switch it on in Settings \u203A Transcription & AI.")},
      {A::modelNotReady, on,
       LocalProviderError::appleIntelligenceNotAvailable("it is still loading. Please wait and try again.")},
      {A::unavailableOtherReason, on, LocalProviderError::appleIntelligenceNotAvailable("no on-device language model is installed on this computer")},
      {A::available, off, LocalProviderError::appleIntelligenceNotEnabled()},
  };
  for (const auto& c : cases) {
    model.state = c.state;
    AI service(c.config, model);
    EXPECT_EQ(localFailure(service.format("x", FormattingMode::email, std::nullopt, std::nullopt)), c.expected);
  }
  // The stored settings say configured even when the model cannot run now.
  model.state = A::deviceNotEligible;
  EXPECT_TRUE(AI(on, model).isConfigured());

  model.state = A::available;
  // The model's own message must arrive unchanged inside the generation error.
  model.failure = "GPU lost";
  EXPECT_EQ(localFailure(AI(on, model).format("x", FormattingMode::email, std::nullopt, std::nullopt)),
            LocalProviderError::appleIntelligenceGenerationFailed("GPU lost"));
  // The failure is cleared first, since it would otherwise be raised again before the empty reply
  // could be examined.
  model.failure.reset();
  model.reply = "";
  try {
    runAsync(AI(on, model).format("x", FormattingMode::email, std::nullopt, std::nullopt));
    // Reached only when nothing was thrown; without it an accepted empty reply would pass
    // unnoticed.
    ADD_FAILURE();
  } catch (const TranscriptionError& e) {
    EXPECT_EQ(e.kind(), TranscriptionError::Kind::emptyResponse);
  }
  model.reply = "  Dear Sam,  ";
  // The reply is handed back as it came, with its leading and trailing spaces.
  EXPECT_EQ(runAsync(AI(on, model).format("x", FormattingMode::email, std::nullopt, std::nullopt)), "  Dear Sam,  ");

  AppleIntelligenceFormattingServiceFallback fallback;
  EXPECT_FALSE(fallback.isConfigured());
  EXPECT_EQ(fallback.model(), "Apple Intelligence (Unavailable)");
  // The fallback takes no model or settings and fails even in raw mode, with the same message as a
  // model that is unavailable for another reason.
  EXPECT_EQ(localFailure(fallback.format("x", FormattingMode::raw, std::nullopt, std::nullopt)),
            LocalProviderError::appleIntelligenceNotAvailable("no on-device language model is installed on this computer"));
}

struct StreamingFormatting : ::testing::Test {
  struct Outcome {
    std::vector<std::string> pieces;
    bool failed = false;
  };
  // Opening the stream happens outside the try, so a failure to open reaches the caller, while a
  // failure during reading sets failed and keeps the pieces already received. The inner lambda
  // captures nothing; the operation is moved into its parameter and so lives in the coroutine
  // frame.
  Outcome readAll(boost::asio::awaitable<TextStream> open) {
    return runAsync([](boost::asio::awaitable<TextStream> open) -> boost::asio::awaitable<Outcome> {
      Outcome out;
      auto stream = co_await std::move(open);
      try {
        while (auto piece = co_await stream.next()) out.pieces.push_back(*piece);
      } catch (const std::exception&) {
        out.failed = true;
      }
      co_return out;
    }(std::move(open)));
  }
};

TEST_F(StreamingFormatting, YieldsOnlyTheAddedTextAndEndsWithTheModelsError) {
  testing::ScriptedLanguageModel model;
  const AppleIntelligenceConfig on{true, true, std::nullopt};
  // Each snapshot holds the whole text so far. "Hel" is passed on entire, "Hello" adds "lo", the
  // repeated "Hello" adds nothing and yields no piece, and the last one adds ", world.".
  model.snapshots = {"Hel", "Hello", "Hello", "Hello, world."};
  // The temporary service lives until the end of the full expression, and readAll drains the
  // stream before that, so the stream cannot outlast it.
  auto out = readAll(AI(on, model).formatStreaming("hello world", FormattingMode::formal, std::nullopt, std::nullopt));
  EXPECT_EQ(out.pieces, (std::vector<std::string>{"Hel", "lo", ", world."}));
  EXPECT_FALSE(out.failed);

  // Differs from format(), where an empty reply is an error.
  model.snapshots = {};
  out = readAll(AI(on, model).formatStreaming("x", FormattingMode::formal, std::nullopt, std::nullopt));
  EXPECT_TRUE(out.pieces.empty());
  EXPECT_FALSE(out.failed);  // an empty streamed reply ends quietly

  const AppleIntelligenceConfig off{false, true, std::nullopt};
  try {
    // Opening and reading both sit inside the coroutine, so the test accepts the refusal at either
    // point.
    runAsync([&]() -> boost::asio::awaitable<void> {
      auto stream = co_await AI(off, model).formatStreaming("x", FormattingMode::formal, std::nullopt, std::nullopt);
      while (co_await stream.next()) {
      }
    }());
    ADD_FAILURE();
  } catch (const LocalProviderError& e) {
    EXPECT_EQ(e, LocalProviderError::appleIntelligenceNotEnabled());
  }
}

// ---- Translation ----

struct TranslationTest : ::testing::Test {
  testing::TestLoop loop;
  // The 300 ms limit keeps the timeout test short, but it also bounds how long the in-flight test
  // may take before it completes its parked request.
  std::unique_ptr<LocalTranslationManager> manager =
      std::make_unique<LocalTranslationManager>(loop.executor(), std::chrono::milliseconds(300));
  struct FakeEngine : platform::TranslationEngine {
    // Spanish to English exists in two variants, so the tests can tell which mode is picked.
    // English is reachable from Spanish and French, Spanish only from English, and there is no
    // Polish pair.
    std::vector<platform::TranslationPair> pairs{*platform::TranslationPair::fromMode("eng-spa"),
                                                 *platform::TranslationPair::fromMode("spa-eng"),
                                                 *platform::TranslationPair::fromMode("spa-eng_US"),
                                                 *platform::TranslationPair::fromMode("fra-eng")};
    std::vector<std::string> used;
    std::vector<platform::TranslationPair> installedPairs() override { return pairs; }
    std::string translate(const platform::TranslationPair& pair, const std::string& text) override {
      used.push_back(pair.mode);
      // The reply carries the mode, so one comparison checks both the chosen pair and the text
      // passed on.
      return "[" + pair.mode + "] " + text;
    }
  } engine;

  // Makes an available configuration whose entries are the app's own downloads of one byte each,
  // in the given order.
  AppleTranslationConfig downloaded(std::vector<Language> languages) {
    AppleTranslationConfig c{true, {}};
    for (auto l : languages) c.downloadedLanguages.push_back({l, 1, false});
    return c;
  }
  // Turns a LocalProviderError into one side of a variant, so a single comparison covers success
  // and failure. The service is held by reference and must live until the operation ends; the text
  // is copied into the coroutine.
  static boost::asio::awaitable<std::variant<std::string, LocalProviderError>> attempt(AppleTranslationService& s,
                                                                                       std::string text,
                                                                                       std::optional<Language> from,
                                                                                       Language to) {
    std::optional<LocalProviderError> failure;
    std::string out;
    try {
      out = co_await s.translate(text, from, to, Formality::formal, std::nullopt);
    } catch (const LocalProviderError& e) {
      failure = e;
    }
    if (failure) co_return *failure;
    co_return out;
  }
  // Blocks the calling thread until the loop has finished the request. It belongs in the test
  // body, not inside loop.run, where it would hold up the loop it waits for.
  std::variant<std::string, LocalProviderError> translate(AppleTranslationService& s, std::string text,
                                                          std::optional<Language> from, Language to) {
    auto f = loop.start(attempt(s, std::move(text), from, to));
    return f.get();
  }
  // Both objects go on the loop, the host first because it was given a reference to the manager.
  // In a test that never called attach() the host is null and its reset does nothing.
  void TearDown() override {
    loop.run([&] {
      host.reset();
      manager.reset();
    });
  }
  std::unique_ptr<TranslationTaskHost> host;
  // A separate step, so that a test can leave the host out and see how the manager behaves without
  // one.
  void attach() {
    loop.run([&] { host = std::make_unique<TranslationTaskHost>(*manager, engine, loop.executor()); });
  }
};

TEST_F(TranslationTest, TheServiceChecksTheTargetBeforeTheSourceThenTheHostTranslates) {
  attach();
  AppleTranslationService service(downloaded({Language::english, Language::spanish}), *manager);
  EXPECT_TRUE(service.isConfigured());
  EXPECT_EQ(service.supportedLanguages(), (std::vector<Language>{Language::english, Language::spanish}));
  using R = std::variant<std::string, LocalProviderError>;
  // Neither language is installed here, and the error names French, the target. With Spanish as
  // the target the next call gets past that check and names German, the source.
  EXPECT_EQ(translate(service, "Hi", Language::german, Language::french),
            R(LocalProviderError::appleTranslationLanguageNotInstalled("French")));
  EXPECT_EQ(translate(service, "Hi", Language::german, Language::spanish),
            R(LocalProviderError::appleTranslationLanguageNotInstalled("German")));
  // Twice with the same pair: completion clears the configuration in between.
  EXPECT_EQ(translate(service, "Hi", Language::english, Language::spanish), R("[eng-spa] Hi"));
  EXPECT_EQ(translate(service, "Hi", Language::english, Language::spanish), R("[eng-spa] Hi"));
  // No source: one source language into English would be found, but two are installed.
  EXPECT_EQ(translate(service, "Hola", std::nullopt, Language::english),
            R(LocalProviderError::appleTranslationFailed("The spoken language must be set for on-device translation")));
  // Both spa-eng and spa-eng_US would serve; the plain mode, listed first, is expected.
  EXPECT_EQ(translate(service, "Hola", Language::spanish, Language::english), R("[spa-eng] Hola"));
  // A single engine pair leads to Spanish, so English can be taken as the source without being
  // named.
  EXPECT_EQ(translate(service, "Hi", std::nullopt, Language::spanish), R("[eng-spa] Hi"));
  AppleTranslationService polish(downloaded({Language::english, Language::polish}), *manager);
  // Both languages are in the settings, so the two language checks pass and the failure comes from
  // the engine, which has no pair for them.
  EXPECT_EQ(translate(polish, "Hi", Language::english, Language::polish),
            R(LocalProviderError::appleTranslationPairNotSupported("English", "Polish")));
  // Neither the completed requests nor the refused ones may leave the manager busy, or the next
  // request would be turned away.
  loop.run([&] {
    EXPECT_FALSE(manager->isTranslating.get());
    EXPECT_FALSE(manager->configuration.get());
  });

  AppleTranslationService empty(AppleTranslationConfig{true, {}}, *manager);
  EXPECT_FALSE(empty.isConfigured());
  // An empty configuration is refused by the target check, even though no source was given.
  EXPECT_EQ(translate(empty, "Hi", std::nullopt, Language::spanish),
            R(LocalProviderError::appleTranslationLanguageNotInstalled("Spanish")));
  // Spanish is listed as downloaded here, so the refusal can come only from the availability flag.
  AppleTranslationService unavailable(AppleTranslationConfig{false, downloaded({Language::spanish}).downloadedLanguages},
                                      *manager);
  EXPECT_EQ(translate(unavailable, "Hi", std::nullopt, Language::spanish), R(LocalProviderError::appleTranslationNotAvailable()));
}

TEST_F(TranslationTest, WithoutAHostItFailsAtOnceAndUnansweredRequestsTimeOut) {
  AppleTranslationService service(downloaded({Language::english, Language::spanish}), *manager);
  using R = std::variant<std::string, LocalProviderError>;
  // attach() has not been called, so the manager refuses at once instead of using up the timeout.
  EXPECT_EQ(translate(service, "Hi", Language::english, Language::spanish),
            R(LocalProviderError::appleTranslationFailed("No translation host is attached")));

  // A host that never completes: the request times out and the manager is idle again.
  loop.run([&] { manager->attachHost(); });
  // attachHost() only announces a host; nobody picks up the request, so it ends after the 300 ms
  // given to the manager.
  EXPECT_EQ(translate(service, "Hi", Language::english, Language::spanish),
            R(LocalProviderError::appleTranslationFailed("Translation timed out")));
  // The timeout has to clear the flag, the pending text and the stored continuation together. If
  // any of them stayed, a later request could be refused or a late answer could resume an
  // operation that has already ended.
  loop.run([&] {
    EXPECT_FALSE(manager->isTranslating.get());
    EXPECT_FALSE(manager->pendingText.get());
    EXPECT_FALSE(manager->hasContinuation());
    // A completion with nobody waiting only resets.
    manager->completeTranslation(std::string("late"));
    EXPECT_FALSE(manager->isTranslating.get());
  });
}

TEST_F(TranslationTest, ASecondRequestWhileOneIsInFlightIsRefused) {
  loop.run([&] { manager->attachHost(); });  // parks the first request
  AppleTranslationService service(downloaded({Language::english, Language::spanish}), *manager);
  // The future is kept without waiting, so the request stays open while the second one is made.
  auto first = loop.start(service.translate("one", Language::english, Language::spanish));
  // Starting the operation does not mean it has reached the manager. Without this wait the second
  // request could arrive first and be the one that is parked.
  ASSERT_TRUE(testing::eventually([&] { return loop.run([&] { return manager->isTranslating.get(); }); }));
  using R = std::variant<std::string, LocalProviderError>;
  EXPECT_EQ(translate(service, "two", Language::english, Language::spanish),
            R(LocalProviderError::appleTranslationFailed("Translation already in progress")));
  // The refused request must not have replaced the text or the target of the first. Completing by
  // hand then resumes the first caller with "uno" before its timeout.
  loop.run([&] {
    EXPECT_EQ(manager->pendingText.get(), "one");
    EXPECT_EQ(manager->configuration.get()->target, "es");
    manager->completeTranslation(std::string("uno"));
  });
  EXPECT_EQ(first.get(), "uno");
}

TEST(TranslationLocales, ChineseAndEgyptianArabicReachTheEngineByTheirLocale) {
  EXPECT_EQ(LocalTranslationManager::localeIdentifier(Language::chinese), "zh-Hans");
  EXPECT_EQ(LocalTranslationManager::localeIdentifier(Language::egyptianArabic), "ar");
  EXPECT_EQ(LocalTranslationManager::localeIdentifier(Language::polish), "pl");
  // Engine modes may use three-letter codes while the app uses two-letter locales, possibly with a
  // script part. So spa has to match es, and zh has to match zh-Hans.
  EXPECT_TRUE(platform::codeMatchesLocale("spa", "es"));
  EXPECT_TRUE(platform::codeMatchesLocale("zh", "zh-Hans"));
  EXPECT_FALSE(platform::codeMatchesLocale("eng", "es"));
  // A mode name must match as a whole; a valid beginning followed by other text gives no pair.
  EXPECT_FALSE(platform::TranslationPair::fromMode("eng-spa; rm -rf"));
  // The region suffix belongs to the mode but not to the language, so this mode still counts as
  // one into English.
  EXPECT_EQ(platform::TranslationPair::fromMode("spa-eng_US")->target, "eng");
}

// The real engine: the factory's on-device translation with the Debian English-Spanish pair.
TEST(ApertiumTranslation, TheFactoryTranslatesEnglishToSpanishOnTheDevice) {
  testing::TestLoop loop;
  auto manager = std::make_unique<LocalTranslationManager>(loop.executor());
  auto host = loop.run([&] {
    return std::make_unique<TranslationTaskHost>(*manager, platform::TranslationEngine::system(), loop.executor());
  });
  testing::DictationSettings d;
  auto& s = *d.settings;
  // The record is written by hand here, so no status pass is needed. One entry is marked as a
  // system language and the other as a download, and both must serve translation. The test has no
  // skip, so the engine and its English-Spanish pair must be on the machine.
  s.localModels().appleTranslationConfig = AppleTranslationConfig{true, {{Language::english, 1, true}, {Language::spanish, 1, false}}};
  s.providers().selectedTranslationProvider = AIProvider::local;
  auto context = ConversationContext::empty();
  // The selection sits on the context, which takes effect once the context is stored and its id
  // made active.
  context.translationProviderOverride = ProviderSelection{ProviderType::local(LocalModelType::appleTranslation), std::nullopt};
  s.contexts = {context};
  s.activeContextId = context.id;
  ProviderEndpoints e;
  // The factory gets only a pointer, so the manager has to stay alive while the provider
  // translates.
  e.translationManager = manager.get();
  ProviderFactory factory(s, e);
  auto provider = factory.createEffectiveTranslationProvider();
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider->providerId(), AIProvider::local);
  EXPECT_EQ(loop.start(provider->translate("Hello, my friend.", Language::english, Language::spanish)).get(),
            "Hola, mi amigo.");
  // Releases in the order the references require, host before manager, on the loop that served the
  // request.
  loop.run([&] {
    host.reset();
    manager.reset();
  });
}

// ---- Whisper ----

struct WhisperTest : ::testing::Test {
  testing::TempHome home;
  testing::ScriptedWhisper engine;
  testing::LogRecorder log;
  // The initializer writes into home, so it must stay declared after it. Four bytes are enough
  // because the scripted engine supplies the text; the service only needs the file to exist.
  std::filesystem::path audio = [this] {
    auto f = home.path() / "a.wav";
    std::ofstream(f) << "RIFF";
    return f;
  }();
  WhisperKitSettings ready{WhisperModel::base, LocalModelStatus::ready, 1, 1, std::nullopt, true};
  // Every service made here shares the fixture's scripted engine, so the load count and the
  // recorded options add up across services within one test.
  std::unique_ptr<WhisperKitTranscriptionService> make(WhisperKitSettings s) {
    WhisperKitTranscriptionService::Dependencies d;
    d.loader = engine.loader();
    d.appSupport = home.path() / "support";
    d.log = [this](const std::string& m, const std::string& c, LogEntry::LogLevel l) { log.logger()(m, c, l); };
    return std::make_unique<WhisperKitTranscriptionService>(s, std::move(d));
  }
};

TEST_F(WhisperTest, LoadsOnceFromTheModelFolderAndTranscribesWithTheOptionTable) {
  auto s = make(ready);
  // The ready status in the settings is not enough: the service counts as configured once its
  // engine has been loaded, which the first transcription does.
  EXPECT_FALSE(s->isConfigured());
  EXPECT_EQ(s->model(), "base");
  EXPECT_EQ(runAsync(s->transcribe(audio, Language::egyptianArabic, std::string("Orvale"))), "hello from whisper");
  EXPECT_TRUE(s->isConfigured());
  EXPECT_EQ(runAsync(s->transcribe(audio, std::nullopt, std::string(""))), "hello from whisper");
  // The second transcription reuses the loaded pipeline.
  EXPECT_EQ(engine.loads, 1);
  EXPECT_EQ(engine.configs[0].modelFolder, home.path() / "support" / "Models" / "whisper" / "base");
  EXPECT_FALSE(engine.configs[0].download);
  ASSERT_EQ(engine.options.size(), 2u);
  auto expected = WhisperKitTranscriptionService::baseDecodingOptions();
  expected.language = "ar";
  // The scripted tokenizer gives one token per character, so the six letters of the prompt become
  // six tokens, the number the log reports.
  expected.promptTokens = std::vector<int>{'O', 'r', 'v', 'a', 'l', 'e'};
  EXPECT_EQ(engine.options[0], expected);
  // With no language and an empty prompt the options must equal the base table; an empty prompt
  // adds no token list.
  EXPECT_EQ(engine.options[1], WhisperKitTranscriptionService::baseDecodingOptions());
  EXPECT_EQ(engine.options[1].temperature, 0.0);
  EXPECT_EQ(engine.options[1].sampleLength, 224);
  EXPECT_EQ(engine.options[1].noSpeechThreshold, 0.6);
  // Two transcriptions leave one pair of loading messages, and the prompt line appears once
  // because the second prompt was empty.
  EXPECT_EQ(log.messages("On-Device Whisper"),
            (std::vector<std::string>{"Initializing On-Device Whisper with model: base (local only)",
                                      "On-Device Whisper initialized successfully", "Using prompt hint with 6 tokens"}));
  EXPECT_TRUE(runAsync(s->validateAPIKey("")));
}

TEST_F(WhisperTest, EachFailureHasItsError) {
  // These are the states other than ready that are tested here. The error carries the model's raw
  // name, tiny.en, and the load count below confirms that the engine was not touched.
  for (auto status : {LocalModelStatus::notConfigured, LocalModelStatus::downloading, LocalModelStatus::notAvailable,
                      LocalModelStatus::error}) {
    auto s = make(WhisperKitSettings{WhisperModel::tinyEn, status, 0, 0, std::nullopt, true});
    EXPECT_EQ(localFailure(s->transcribe(audio, std::nullopt, std::nullopt)),
              LocalProviderError::whisperKitModelNotDownloaded("tiny.en"));
    // A refusal before loading must not leave the loading flag set, since that would make later
    // callers fail as if a load were under way.
    EXPECT_FALSE(s->isInitializing());
  }
  EXPECT_EQ(engine.loads, 0);

  engine.loadFailure = "weights missing";
  auto s = make(ready);
  EXPECT_EQ(localFailure(s->transcribe(audio, std::nullopt, std::nullopt)),
            LocalProviderError::whisperKitInitializationFailed("weights missing"));
  // The same service is used again below, so a failed load must leave it able to try once more.
  engine.loadFailure.reset();

  // Gives the kind of the TranscriptionError for a file that does not exist, or nothing when the
  // call succeeds; other exceptions pass through.
  auto missing = [&]() -> std::optional<TranscriptionError::Kind> {
    try {
      runAsync(s->transcribe(home.path() / "gone.wav", std::nullopt, std::nullopt));
    } catch (const TranscriptionError& e) {
      return e.kind();
    }
    return std::nullopt;
  };
  EXPECT_EQ(missing(), TranscriptionError::Kind::audioFileNotFound);  // the retry loaded the engine
  // Only the first result is read. It is blank once whitespace is ignored, so the reply counts as
  // empty even though the second result has text.
  engine.results = {{"   \n"}, {"second is ignored"}};
  try {
    runAsync(s->transcribe(audio, std::nullopt, std::nullopt));
    ADD_FAILURE();
  } catch (const TranscriptionError& e) {
    EXPECT_EQ(e.kind(), TranscriptionError::Kind::emptyResponse);
  }
  engine.transcribeFailure = "decoder crashed";
  // The pipeline is loaded by now, so the engine's message is wrapped as a transcription failure
  // and not as an initialization failure.
  EXPECT_EQ(localFailure(s->transcribe(audio, std::nullopt, std::nullopt)),
            LocalProviderError::whisperKitTranscriptionFailed("decoder crashed"));

  // This build's own engine, with no model file in the model's folder: the reason names it.
  auto system = std::make_unique<WhisperKitTranscriptionService>(ready, WhisperKitTranscriptionService::Dependencies{
                                                                            {}, home.path(), log.logger()});
  auto noModel = localFailure(system->transcribe(audio, std::nullopt, std::nullopt));
  ASSERT_TRUE(noModel.has_value());
  // For the base model the message has to contain ggml-base.bin, so the user can see which file is
  // needed.
  EXPECT_NE(std::string(noModel->what()).find("ggml-" + std::string(platform::rawValue(ready.selectedModel)) + ".bin"), std::string::npos)
      << noModel->what();
  EXPECT_FALSE(system->isConfigured());
}

TEST_F(WhisperTest, ACallerDuringALoadFailsAtOnce) {
  // A private loop driven by hand lets the test stop exactly while the load is suspended, with no
  // sleeps or timing limits.
  boost::asio::io_context io;
  // This expiry is out of reach, so the wait ends only when the test cancels it. as_tuple in the
  // hook returns the cancellation as a value, and the load then continues normally.
  boost::asio::steady_timer gate(io, std::chrono::steady_clock::time_point::max());
  engine.duringLoad = [&]() -> boost::asio::awaitable<void> {
    co_await gate.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  };
  auto s = make(ready);
  auto first = boost::asio::co_spawn(io, s->transcribe(audio, std::nullopt, std::nullopt), boost::asio::use_future);
  // poll runs what is ready and returns without blocking, so the first call advances to the gate
  // and stays there. Its pending wait also keeps the loop from stopping, so the later poll and run
  // need no restart.
  io.poll();
  ASSERT_TRUE(s->isInitializing());
  std::optional<LocalProviderError> second;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        try {
          co_await s->transcribe(audio, std::nullopt, std::nullopt);
        } catch (const LocalProviderError& e) {
          second = e;
        }
      },
      boost::asio::detached);
  // One poll is enough for the second caller to finish, which shows that it fails straight away
  // instead of queueing behind the load.
  io.poll();
  EXPECT_EQ(second, LocalProviderError::whisperKitInitializationFailed("Pipeline not initialized"));
  // Releasing the gate lets run() carry the first caller to its end; the refused second call must
  // not have disturbed that load.
  gate.cancel();
  io.run();
  EXPECT_EQ(first.get(), "hello from whisper");
}

}  // namespace
}  // namespace orvale
