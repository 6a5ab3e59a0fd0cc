/*
 * Runs whole dictations through the session manager, from the keyboard's start and stop
 * notifications to the delivered result, with a fake peer in place of the transcription, chat and
 * translation services. The fixture opens a session and prepares a successful reply for each
 * service; a test then changes only the settings or replies it is about. Checks cover what the
 * keyboard, the pasteboard and the temporary folder hold afterwards, and how many calls each
 * service received. Edits take the same route with a different start notification and an original
 * text.
 */
#include "app/tethra/TethraSessionManager.h"

#include "app/dictation/CatalogueTestSupport.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/DictationTestSupport.h"
#include "app/dictation/ProviderFactory.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/tethra/TethraTestSupport.h"
#include "core/networking/HTTPClient.h"
#include "platform/desktop/Pasteboard.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

namespace K = Constants::Keys;
namespace N = Constants::TethraNotifications;
using testing::FakePeer;
using testing::Reply;

const TethraApp kSegmentApp{"net.whatsapp.WhatsApp", "WhatsApp", "whatsapp://", std::nullopt};

// The text goes into the JSON as it is, so it must not contain characters that need escaping.
std::string segmentChatReply(const std::string& text) {
  return R"({"id":"chatcmpl-1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":")" +
         text + R"("},"finish_reason":"stop"}],"usage":{"prompt_tokens":10,"completion_tokens":3,"total_tokens":13}})";
}
std::string segmentDeepLReply(const std::string& text) {
  return R"({"translations":[{"detected_source_language":"EN","text":")" + text + R"("}]})";
}

// The manager is created last, from dependencies that include raw pointers to the records and the
// catalogue. Those are declared before it, so they are destroyed after the fixture releases its
// manager.
struct Batch : testing::TethraHome {
  FakePeer peer;
  URLSession urlSession;
  HTTPClient client{urlSession, platform::Clock::system(), [](const std::string&) {}};
  // Backed by a path inside the test's own home folder, so neither the desktop's real pasteboard
  // nor another test can influence what is read back.
  std::shared_ptr<platform::Pasteboard> pasteboard =
      std::make_shared<platform::Pasteboard>(home.home.path() / "pasteboard");
  testing::CatalogueHome catalogue;
  InMemoryDictationRecords records;
  std::shared_ptr<TethraSessionManager> manager;

  Batch() {
    for (auto p : {AIProvider::openAI, AIProvider::deepL}) configure(testing::DictationSettings::bare(p, "sk-test"));
    settings->providers().selectedTranscriptionProvider = AIProvider::openAI;
    // OpenAI is the translator by default, so a case that expects a DeepL call has to select DeepL
    // itself as well as switch translation on.
    settings->providers().selectedTranslationProvider = AIProvider::openAI;
    settings->providers().selectedFormattingProvider = AIProvider::openAI;
    settings->activeContextId = std::nullopt;  // the preset's instructions would always format
    peer.on("POST", "/v1/audio/transcriptions", Reply::json(200, R"({"text":"hello world"})"));
    peer.on("POST", "/v1/chat/completions", testing::providers::openAIChatCompletions(Reply::json(200, segmentChatReply("Hello, world."))));
    peer.on("POST", "/v2/translate", Reply::json(200, segmentDeepLReply("Hola, mundo.")));
    ProviderEndpoints e;
    e.httpClient = &client;
    for (auto p : {AIProvider::openAI, AIProvider::deepL}) e.baseURLs[p] = peer.baseURL();
    e.executor = ctx.get_executor();
    // Starts from the base fixture's dependencies and replaces just the parts these tests observe
    // or redirect.
    auto d = dependencies();
    d.providers = std::make_shared<ProviderFactory>(*settings, e);
    d.pasteboard = pasteboard;
    d.records = &records;
    d.catalogue = catalogue.manager.get();
    manager = TethraSessionManager::create(std::move(d));
    // The session is opened here because the dictations below are started by notification and need
    // one already running.
    manager->startSession(kSegmentApp);
  }
  // Replaces the provider's entry instead of adding a second, so a later call with the same
  // provider wins.
  void configure(AIProviderConfig config) {
    auto list = settings->providers().configuredAIProviders.get();
    std::erase_if(list, [&](const AIProviderConfig& c) { return c.provider == config.provider; });
    list.push_back(std::move(config));
    settings->providers().configuredAIProviders = list;
  }
  // OpenAI still transcribes, but is switched off for writing text.
  void switchOffLanguageModels() {
    // Only the powerMode category is taken away from each entry. The transcription choice is
    // untouched, which lets a case get a transcript and still find no formatter.
    settings->providers().configuredAIProviders.modify([](std::vector<AIProviderConfig>& list) {
      for (auto& c : list) c.usageCategories.erase(ProviderUsageCategory::powerMode);
    });
  }
  // One dictation from the keyboard's side, up to its result.
  void dictate(std::string_view start = N::startDictation) {
    seen.clear();
    registry.post(std::string(start));
    // Gives the start notification time to be handled on the loop before audio is pushed; the
    // samples are meant for a capture that is already running.
    settle(std::chrono::milliseconds(50));
    audio->push(std::vector<float>(4800, 0.2f));
    registry.post(std::string(N::stopDictation));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      auto s = keyboard->stringForKey(key(K::tethraProcessingStatus));
      // Waits for the status and the notification together, because stopping at the status alone
      // could leave the notification undelivered and make the count of one fail.
      if ((s == "complete" || s == "error") && seen[std::string(N::resultReady)] > 0) break;
      ctx.run_one_for(std::chrono::milliseconds(10));
    }
  }
  std::size_t requestsTo(const std::string& path) {
    std::size_t n = 0;
    for (auto& r : peer.requests())
      if (r.path == path) ++n;
    return n;
  }
  // The folder may not exist if no segment was written, and is_empty throws on a missing path, so
  // existence is checked first.
  bool segmentsLeft() {
    if (!std::filesystem::exists(temporaryFolder())) return false;
    return !std::filesystem::is_empty(temporaryFolder());
  }
};

// One dictation per case, with the number of chat and translation calls showing which steps ran.
// The spoken text is \"hello world\", a formatted one \"Hello, world.\" and a translated one
// \"Hola, mundo.\", so the delivered string also reveals the last step that changed it.
TEST(TethraSegmentProcessing, FormatsAndTranslatesAsTheSettingsAskAndDeliversInOrder) {
  struct Case {
    std::string name;
    std::function<void(Batch&)> setUp;
    std::string status, result;
    std::size_t chats, translations;
    std::string logLine;
  };
  // An empty result in an error case means that the exact message is not pinned, and an empty log
  // line means that the log is not checked.
  const std::vector<Case> cases = {
      {"raw without rules or memory skips the language model", [](Batch&) {}, "complete", "hello world", 0, 0, ""},
      {"a mode other than raw formats", [](Batch& b) { b.settings->selectedMode = FormattingMode::email; }, "complete",
       "Hello, world.", 1, 0, ""},
      {"memory alone makes formatting necessary",
       [](Batch& b) { b.settings->memory().globalMemory = std::string("The user writes to colleagues."); }, "complete",
       "Hello, world.", 1, 0, ""},
      {"a custom template formats in raw mode",
       [](Batch& b) {
         CustomTemplate t;
         t.name = "Shout";
         t.prompt = "Write it in capitals.";
         // The mode is left alone, so the template by itself has to bring about the chat call.
         b.settings->selectedCustomTemplate = t;
       },
       "complete", "Hello, world.", 1, 0, ""},
      {"a formatting failure fails the run",
       [](Batch& b) {
         b.settings->selectedMode = FormattingMode::formal;
         // Registered after the fixture's successful reply for the same path, and expected to take
         // its place.
         b.peer.on("POST", "/v1/chat/completions", Reply::json(500, R"({"error":{"message":"boom","type":"server_error"}})"));
       },
       "error", "", 1, 0, ""},
      {"the formatting choice formats, not the translator (DeepL, which writes no text)",
       [](Batch& b) {
         b.settings->selectedMode = FormattingMode::email;
         // DeepL is the translator here, but translation stays off, so the expected counts are one
         // chat call and no translation call.
         b.settings->providers().selectedTranslationProvider = AIProvider::deepL;
       },
       "complete", "Hello, world.", 1, 0, ""},
      {"nothing switched on to write text leaves the text unformatted",
       [](Batch& b) {
         // Formatting is asked for but nobody can do it: the run still completes with the plain
         // transcript and makes no chat call.
         b.settings->selectedMode = FormattingMode::email;
         b.switchOffLanguageModels();
       },
       "complete", "hello world", 0, 0, ""},
      {"no translation when the source is the target",
       [](Batch& b) {
         b.settings->providers().selectedTranslationProvider = AIProvider::deepL;
         b.settings->isTranslationEnabled = true;
         b.settings->selectedDictationLanguage = Language::spanish;
         // Source and target are both Spanish, so the enabled translation is skipped without a
         // request.
         b.settings->selectedTargetLanguage = Language::spanish;
       },
       "complete", "hello world", 0, 0, ""},
      {"no source language translates from auto",
       [](Batch& b) {
         b.settings->providers().selectedTranslationProvider = AIProvider::deepL;
         b.settings->isTranslationEnabled = true;
         // With no dictation language there is nothing to compare with the target, so translation
         // goes ahead and the log names the source as auto.
         b.settings->selectedDictationLanguage = std::nullopt;
         b.settings->selectedTargetLanguage = Language::spanish;
       },
       "complete", "Hola, mundo.", 0, 1, "Translation successful: auto \u2192 Spanish"},
      {"a translation failure keeps the text",
       [](Batch& b) {
         b.settings->providers().selectedTranslationProvider = AIProvider::deepL;
         b.settings->isTranslationEnabled = true;
         b.settings->selectedTargetLanguage = Language::french;
         // The translation call is made and refused, which gives a count of one, yet the run ends
         // as complete with the transcript.
         b.peer.on("POST", "/v2/translate", Reply::json(456, R"({"message":"Quota exceeded"})"));
       },
       "complete", "hello world", 0, 1, "Translation failed (continuing with original text): "},
      {"no transcription provider",
       [](Batch& b) { b.settings->providers().selectedTranscriptionProvider = AIProvider::assemblyAI; }, "error",
       "Recording failed: No transcription provider configured", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Batch b;
    // A known earlier value, so a failed run can be shown to leave the pasteboard alone.
    b.pasteboard->setString("before");
    // Runs after the constructor, so a case's settings and replies override the fixture's, and
    // before any audio is captured.
    c.setUp(b);
    b.dictate();
    EXPECT_EQ(b.keyboard->stringForKey(b.key(K::tethraProcessingStatus)), c.status);
    // Exactly one for success and failure alike: the keyboard is told once about each run.
    EXPECT_EQ(b.seen[std::string(N::resultReady)], 1);
    EXPECT_EQ(b.requestsTo("/v1/chat/completions"), c.chats);
    EXPECT_EQ(b.requestsTo("/v2/translate"), c.translations);
    if (!c.logLine.empty()) {
      bool found = false;
      // Compared by prefix, since the failure line continues with the translator's own error text.
      for (const auto& m : b.home.log.messages("Tethra")) found = found || m.starts_with(c.logLine);
      EXPECT_TRUE(found) << c.logLine;
    }
    if (c.status == "complete") {
      EXPECT_EQ(b.keyboard->stringForKey(b.key(K::tethraTranscriptionResult)), c.result);
      EXPECT_EQ(b.pasteboard->string(), c.result);
      EXPECT_EQ(b.keyboard->stringForKey(b.key(K::lastTranscription)), c.result);
      EXPECT_FALSE(b.segmentsLeft()) << "a delivered segment is deleted";
    } else {
      if (!c.result.empty()) {
        EXPECT_EQ(b.keyboard->stringForKey(b.key(K::tethraTranscriptionResult)), c.result);
      }
      // On failure the result key carries the error message, so it must hold something even where
      // the wording is not pinned.
      EXPECT_FALSE(b.keyboard->stringForKey(b.key(K::tethraTranscriptionResult)).value_or("").empty());
      EXPECT_EQ(b.pasteboard->string(), "before");
      // The fixture is new for each case, so a missing key means that this run did not write it.
      EXPECT_FALSE(b.keyboard->contains(b.key(K::lastTranscription)));
      EXPECT_TRUE(b.segmentsLeft()) << "a failed run keeps its segment";
    }
  }
}

// The two replies play different parts: the transcription \"hello world\" becomes the instruction,
// and the chat reply \"Edited!\" becomes the delivered text.
TEST(TethraSegmentProcessing, AnEditCapturesTheInstructionAndDeliversTheEditedText) {
  Batch b;
  b.settings->transcriptionStreamingEnabled = true;  // an edit is captured to a segment all the same
  b.peer.on("POST", "/v1/chat/completions",
            testing::providers::openAIChatCompletions(Reply::json(200, segmentChatReply("Edited!"))));
  // The original text has to be in the keyboard's defaults before the start notification, because
  // the edit works on what the keyboard left there.
  b.keyboard->set("abc", b.key(Constants::EditMode::tethraEditOriginalText));
  b.dictate(N::startEdit);
  // Edit mode must be over once the result is out, or the next plain dictation would be taken for
  // an instruction.
  EXPECT_FALSE(b.manager->isEditMode.get());
  EXPECT_EQ(b.keyboard->stringForKey(b.key(K::tethraProcessingStatus)), "complete");
  EXPECT_EQ(b.keyboard->stringForKey(b.key(K::tethraTranscriptionResult)), "Edited!");
  EXPECT_EQ(b.pasteboard->string(), "Edited!");
  const auto history = b.records.transcriptionHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history.front().source, TranscriptionSource::edit);
  ASSERT_TRUE(history.front().editContext);
  EXPECT_EQ(history.front().editContext->instructions, "hello world") << "the spoken text is the instruction";
}

// Uses the plain home without Batch, whose constructor would open a session. The refusal has to
// leave no trace for the keyboard: recording and edit mode stay off, no status is written, and the
// log has a single line about it.
TEST(TethraEditMode, AnEditWithoutASessionCapturesNothing) {
  testing::TethraHome t;
  auto manager = t.open();
  manager->startEditMode();
  EXPECT_FALSE(manager->isRecording.get());
  EXPECT_FALSE(manager->isEditMode.get());
  EXPECT_FALSE(t.keyboard->contains(t.key(K::tethraProcessingStatus)));
  EXPECT_EQ(t.home.log.count("Cannot start edit - no active session"), 1u);
}

}  // namespace
}  // namespace orvale
