/*
 * Drives whole batch dictations through a fake recorder and a fake HTTP peer, then checks what a
 * run published, stored, pasted, queued and sent. BatchTest wires one orchestrator to a temporary
 * home with three providers whose replies succeed by default; a test re-registers a route or
 * changes a setting to steer the run. dictate() takes a run from start to end, while PendingRetry
 * queues a recording and enters at the retry instead. The orchestrator belongs to the loop's
 * thread, so tests read and configure it inside loop.run and wait for its coroutines with
 * loop.start(...).get().
 */
#include "app/dictation/TranscriptionOrchestrator.h"

#include "app/dictation/CatalogueTestSupport.h"
#include "app/dictation/DictationTestSupport.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/RecordStoreTestSupport.h"
#include "core/networking/HTTPClient.h"
#include "tests/support/FakePeer.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace orvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Reply;

// The "%s" is a marker that messageReply looks up, not a printf format. The usage counts, 42 in
// and 7 out, are the numbers the token and cost tests expect to find again in the processing
// steps.
const char* kMessage = R"({"id":"m","type":"message","role":"assistant","model":"c","content":[{"type":"text","text":"%s"}],"stop_reason":"end_turn","usage":{"input_tokens":42,"output_tokens":7}})";
// Swaps the two marker characters for the text as it stands, without JSON escaping, so a text with
// a quote, a backslash or a line break would make the reply invalid JSON.
std::string messageReply(const std::string& text) {
  std::string body = kMessage;
  return body.replace(body.find("%s"), 2, text);
}
// The text is spliced in unescaped here too, so it has to be valid inside a JSON string.
std::string deepLReply(const std::string& text) {
  return R"({"translations":[{"detected_source_language":"EN","text":")" + text + R"("}]})";
}

// The orchestrator holds references to the recorder, the stores and, through its provider factory,
// the client, so it is declared after them and TearDown destroys it first. Tests that swap the
// clock or the store do so through the two pointers at the end, followed by a new make().
struct BatchTest : ::testing::Test {
  testing::DictationHome h;
  testing::CatalogueHome catalogue;
  testing::FakePeer peer;
  URLSession session;
  // The client keeps the system clock even when a test hands the orchestrator a manual one, so
  // advancing the manual clock moves the orchestrator's waits and not the transport's.
  HTTPClient client{session, platform::Clock::system(), [](const std::string&) {}};
  testing::LogRecorder log;
  testing::TestLoop loop;
  // Recordings land in the home's tmp folder; tests check that this folder is empty to prove that
  // a run left no temporary recording behind.
  testing::FakeRecorder recorder{h.home.home.path() / "tmp"};
  std::unique_ptr<TranscriptionOrchestrator> o;
  platform::Clock* useClock = nullptr;  // the system clock when none
  DictationRecordStore* records = nullptr;  // the home's history when none

  SharedSettings& s() { return *h.settings; }

  // Gives each of the three providers one role and registers a successful reply for each route.
  // The failure table calls this again by hand before every case, so whatever a case changes here,
  // such as a reply or a selected provider, is back at its default for the next one.
  void SetUp() override {
    h.configure(testing::DictationSettings::bare(AIProvider::openAI, "sk-openai"));
    h.configure(testing::DictationSettings::bare(AIProvider::anthropic, "sk-ant"));
    h.configure(testing::DictationSettings::bare(AIProvider::deepL, "dl-key"));
    s().providers().selectedTranscriptionProvider = AIProvider::openAI;
    s().providers().selectedFormattingProvider = AIProvider::anthropic;
    s().providers().selectedTranslationProvider = AIProvider::deepL;
    peer.on("POST", "/v1/audio/transcriptions", Reply::json(200, R"({"text":"hello world"})"));
    peer.on("POST", "/v1/messages", Reply::json(200, messageReply("Hello, world.")));
    peer.on("POST", "/v2/translate", Reply::json(200, deepLReply("Hola, mundo.")));
    make();
  }
  // The orchestrator is a main-thread object, so it is destroyed on the loop. Resetting an already
  // empty pointer does nothing, which lets a test destroy it earlier itself.
  void TearDown() override {
    loop.run([&] { o.reset(); });
  }
  // Reads useClock and records at the moment of the call. Changing either one afterwards has no
  // effect on the existing orchestrator: reset it, set the pointer, then call this again.
  void make() {
    ProviderEndpoints e;
    e.httpClient = &client;
    // All three providers talk to the same peer and are told apart by path alone, which is why
    // requestsTo counts by path.
    for (auto p : {AIProvider::openAI, AIProvider::anthropic, AIProvider::deepL}) e.baseURLs[p] = peer.baseURL();
    e.executor = loop.executor();
    e.log = log.logger();
    TranscriptionOrchestrator::Dependencies d;
    d.settings = h.settings.get();
    d.audioRecorder = &recorder;
    d.providerFactory = ProviderFactory(s(), e);
    d.records = records ? records : &h.records;
    d.pasteboard = h.pasteboard();
    d.catalogue = catalogue.manager.get();
    d.appGroup = h.home.suite();
    d.supportFolder = h.support();
    d.log = log.logger();
    // A constant in place of a random source keeps the waveform bars the same from run to run.
    d.jitter = [] { return 0.1f; };
    d.clock = useClock;
    loop.run([&] { o = std::make_unique<TranscriptionOrchestrator>(std::move(d)); });
  }
  // Waits for both coroutines, so the state is final when this returns. A run that fails also
  // returns normally here; the failure shows in the state, not as an exception.
  void dictate() {
    loop.start(o->startRecording()).get();
    loop.start(o->stopRecording()).get();
  }
  RecordingState state() {
    return loop.run([&] { return o->state.get(); });
  }
  // Counts from the start of the fixture, not from the last dictation, so tests with earlier
  // traffic take a count before and compare the difference.
  std::size_t requestsTo(const std::string& path) {
    std::size_t n = 0;
    for (auto& r : peer.requests())
      if (r.path == path) ++n;
    return n;
  }
  // With the error code overload a folder that does not exist yields an empty range instead of an
  // exception, so "nothing was ever kept" and "the folder is empty" both give an empty list.
  std::vector<fs::path> pendingFiles() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(h.pendingFolder(), ec)) out.push_back(e.path());
    return out;
  }
};

// Every step answers with a different text, "hello world", then "Hello, world.", then "Hola,
// mundo.", so each assertion shows which step's output ended up where.
TEST_F(BatchTest, TranscribesFormatsTranslatesStoresAndHandsOver) {
  loop.run([&] {
    o->mode = FormattingMode::email;
    o->translateEnabled = true;
    o->targetLanguage = Language::spanish;
    o->sourceLanguage = Language::english;
  });
  dictate();
  EXPECT_EQ(state(), RecordingState::complete("Hola, mundo."));
  loop.run([&] {
    EXPECT_EQ(o->transcribedText.get(), "hello world");
    ASSERT_EQ(o->processingSteps().size(), 3u);
    EXPECT_EQ(o->processingSteps()[0].stepType, ProcessingStepType::transcription);
    EXPECT_EQ(o->processingSteps()[0].provider, AIProvider::openAI);
    EXPECT_EQ(o->processingSteps()[1].stepType, ProcessingStepType::formatting);
    EXPECT_EQ(o->processingSteps()[1].provider, AIProvider::anthropic);  // the formatting selection
    // The tokens the service's reply counted, not an estimate from the text's length.
    EXPECT_EQ(o->processingSteps()[1].inputTokens, 42);
    EXPECT_EQ(o->processingSteps()[1].outputTokens, 7);
    EXPECT_EQ(o->processingSteps()[2].stepType, ProcessingStepType::translation);
    EXPECT_EQ(o->processingSteps()[2].provider, AIProvider::deepL);
    // The 13 characters are those of "Hello, world.", the formatted text. Had the translation been
    // given the raw transcript, the prompt would say 11.
    EXPECT_EQ(o->lastTranslationPrompt(),
              "Source: en\nTarget: es\nFormality: neutral\nInput Text (13 chars):\nHello, world.");
  });
  auto history = h.records.transcriptionHistory();
  ASSERT_EQ(history.size(), 1u);
  const auto& r = history[0];
  // The record keeps both ends of the pipeline: the transcript before any processing and the text
  // that was delivered.
  EXPECT_EQ(r.rawTranscribedText, "hello world");
  EXPECT_EQ(r.text, "Hola, mundo.");
  EXPECT_EQ(r.mode, FormattingMode::email);
  EXPECT_EQ(r.provider, AIProvider::openAI);
  EXPECT_TRUE(r.translated);
  EXPECT_EQ(r.targetLanguage, Language::spanish);
  EXPECT_EQ(r.duration, 2.0);
  ASSERT_TRUE(r.costBreakdown && r.processingMetadata);
  EXPECT_EQ(r.estimatedCost, r.costBreakdown->total());
  EXPECT_EQ(r.processingMetadata->steps.size(), 3u);
  EXPECT_EQ(r.processingMetadata->sourceLanguageHint, Language::english);
  EXPECT_FALSE(r.editContext);

  auto suite = h.home.suite();
  EXPECT_EQ(suite->stringForKey("lastTranscription"), "Hola, mundo.");
  EXPECT_TRUE(suite->objectForKey("transcriptionHistory"));
  auto status = s().processingStatus();
  // The flag tells the keyboard that a result waits to be inserted; the failure table checks that
  // a failed run leaves it off.
  EXPECT_TRUE(status.pendingAutoInsert);
  EXPECT_EQ(status.currentStep, ProcessingStep::complete);
  EXPECT_EQ(status.lastCompletedText, "Hola, mundo.");
  // For an ordinary dictation the key is absent altogether, not stored as false; the edit test
  // expects it to be true.
  EXPECT_FALSE(suite->objectForKey("lastResultWasEdit"));
  EXPECT_EQ(h.pastes(), std::vector<std::string>{"Hola, mundo."});
  EXPECT_FALSE(recorder.current);  // the recording is gone
  EXPECT_TRUE(fs::is_empty(h.home.home.path() / "tmp"));
}

// A record store whose file cannot be read: the dictation's text still reaches the pasteboard,
// and the finished state says the history did not keep it, and why, instead of "Done!".
TEST_F(BatchTest, ADictationTheHistoryDidNotKeepSaysSoAndStillHandsItsTextOver) {
  testing::RecordHome store;
  fs::create_directories(store.container());
  // 4096 bytes of 'x' carry no SQLite header, so the store cannot open them as a database. The
  // stream is a temporary, so it is flushed and closed at the end of this statement, before the
  // store opens the file.
  std::ofstream(store.storeFile(), std::ios::binary) << std::string(4096, 'x');
  store.open();
  // Makes sure the damage took effect; without it the test could run against a working store and
  // fail further down for a misleading reason.
  ASSERT_TRUE(store.persistence->loadFailure());
  CoreDataRecordStore damaged(*store.manager);
  loop.run([&] { o.reset(); });
  // The store is taken at construction, so the old orchestrator goes first and make() builds one
  // over the damaged store.
  records = &damaged;
  make();
  dictate();
  const auto done = state();
  ASSERT_TRUE(std::holds_alternative<RecordingState::Complete>(done.value)) << done.statusText();
  EXPECT_EQ(std::get<RecordingState::Complete>(done.value).notSaved,
            std::optional<std::string>("the history store Orvale.sqlite could not be opened"));
  EXPECT_EQ(done.statusText(), "Done, but not saved to history: the history store Orvale.sqlite could not be opened");
  // The pasteboard got the same text the completed state carries, so the history's failure did not
  // hold back the hand-off.
  EXPECT_EQ(h.pastes(), std::vector<std::string>{std::get<RecordingState::Complete>(done.value).text});
  EXPECT_TRUE(log.contains("Not saved to history: the history store Orvale.sqlite could not be opened"));

  // The next dictation into a store that works is "Done!" again.
  loop.run([&] { o.reset(); });
  // The damaged store is a local of this test and is gone before TearDown runs. The orchestrator
  // using it has just been destroyed, and clearing the pointer brings back the home's own history.
  records = nullptr;
  make();
  dictate();
  EXPECT_EQ(state().statusText(), "Done!");
  // Exactly one record: the first dictation was not quietly written to the home's history instead.
  EXPECT_EQ(h.records.transcriptionHistory().size(), 1u);
}

TEST_F(BatchTest, FormattingIsSkippedOnlyWithoutTemplateRawModeAndContextContent) {
  dictate();
  EXPECT_EQ(state(), RecordingState::complete("hello world"));
  // With raw mode, no template and no context the step makes no request at all, so the transcript
  // is delivered as it came.
  EXPECT_EQ(requestsTo("/v1/messages"), 0u);
  loop.run([&] {
    EXPECT_EQ(o->processingSteps().size(), 1u);
    CustomTemplate t;
    t.prompt = "Bullet points";
    // The mode is still raw here; the template alone is enough to make the formatting step run.
    o->customTemplate = t;
  });
  dictate();
  EXPECT_EQ(state(), RecordingState::complete("Hello, world."));
  ASSERT_EQ(requestsTo("/v1/messages"), 1u);
  loop.run([&] {
    EXPECT_EQ(*o->lastFormattingPrompt(), "Mode: formatted\nCustom Template:\nBullet points\n\nInput Text (11 chars):\nhello world");
  });
  // An empty model answer keeps the text before the step.
  peer.on("POST", "/v1/messages", Reply::json(200, messageReply("")));
  // The blank answer is not an error in this step: the run completes with the transcript. An edit
  // treats the same answer as a failure.
  dictate();
  EXPECT_EQ(state(), RecordingState::complete("hello world"));
}

// Each row arranges one failure in a fresh setup, then the same checks run for all of them: an
// error state, no new history record, no paste, no temporary file, and a pending record only where
// one is expected.
TEST_F(BatchTest, EachFailureEndsTheRunWithItsMessageAndKeepsTheRecordingForARetry) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    // Empty when the text is not pinned here; the state, errorMessage and the pending record's
    // lastError must still agree on it.
    std::string message;
    // It is partialSuccess when the transcription had succeeded and a later step failed, failed
    // when there is no usable transcript, and none when nothing is to be kept.
    std::optional<PendingAudioStatus> pending;
  };
  const std::vector<Case> cases = {
      {"upload refused",
       [&] {
         peer.on("POST", "/v1/audio/transcriptions",
                 Reply::json(401, R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})"));
       },
       "", PendingAudioStatus::failed},
      {"formatting fails",
       [&] {
         // The mode is set on this case's orchestrator, which TearDown destroys, so it does not
         // carry over to the next case.
         loop.run([&] { o->mode = FormattingMode::formal; });
         peer.on("POST", "/v1/messages", Reply::json(500, R"({"type":"error","error":{"type":"api_error","message":"Internal"}})"));
       },
       "", PendingAudioStatus::partialSuccess},
      {"blank transcript",
       [&] { peer.on("POST", "/v1/audio/transcriptions", Reply::json(200, R"({"text":"   "})")); },
       TranscriptionError(TranscriptionError::Kind::emptyResponse).errorDescription().value_or(""), PendingAudioStatus::failed},
      {"privacy mode",
       [&] { s().forcePrivacyMode = true; },
       TranscriptionError::privacyModeBlocksCloudProvider("OpenAI").errorDescription().value_or(""),
       PendingAudioStatus::failed},
      {"no provider",
       [&] { s().providers().configuredAIProviders = std::vector<AIProviderConfig>{}; },
       TranscriptionError(TranscriptionError::Kind::providerNotConfigured).errorDescription().value_or(""),
       PendingAudioStatus::failed},
      {"Local AI chosen for translation without an on-device language",
       [&] {
         h.configure(testing::DictationSettings::bare(AIProvider::local, ""));
         // On-device translation is marked available but has no downloaded language, so choosing
         // it leaves the run without a translator. The transcript exists by then, hence
         // partialSuccess.
         s().localModels().appleTranslationConfig.modify([](AppleTranslationConfig& c) {
           c.isAvailable = true;
           c.downloadedLanguages.clear();
         });
         s().providers().selectedTranslationProvider = AIProvider::local;
         s().providers().providerDefaults.modify(
             [](ProviderDefaults& d) { d.translation = ProviderSelection{ProviderType::local(LocalModelType::appleTranslation), std::nullopt}; });
         loop.run([&] { o->translateEnabled = true; });
       },
       "No translation provider is configured. Add a provider for translation, or an offline translation language, in Settings \u203A Transcription & AI.", PendingAudioStatus::partialSuccess},
      {"a translator that was never set up",
       [&] {
         // SetUp configures OpenAI, Anthropic and DeepL only, so this selects a translator that
         // has no configuration.
         s().providers().selectedTranslationProvider = AIProvider::google;
         s().providers().providerDefaults.modify(
             [](ProviderDefaults& d) { d.translation = ProviderSelection{ProviderType::cloud(AIProvider::google), std::nullopt}; });
         loop.run([&] { o->translateEnabled = true; });
       },
       "No translation provider is configured. Add a provider for translation, or an offline translation language, in Settings \u203A Transcription & AI.", PendingAudioStatus::partialSuccess},
      {"not kept when the setting is off",
       [&] {
         s().keepFailedRecordings = false;
         peer.on("POST", "/v1/audio/transcriptions", Reply::json(500, R"({"error":{"message":"boom"}})"));
       },
       "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The test framework has already called this once; calling it per case gives a new
    // orchestrator and the default replies. The lines after it reset what SetUp does not touch:
    // the queue, the two switches and the folder of kept files.
    SetUp();
    s().pendingAudioQueue = std::vector<PendingAudio>{};
    s().forcePrivacyMode = false;
    s().keepFailedRecordings = true;
    fs::remove_all(h.pendingFolder());
    // Requests, history and pastes pile up over the cases, so each case is measured against its
    // own starting counts.
    const auto uploadsBefore = requestsTo("/v1/audio/transcriptions");
    const auto recordsBefore = h.records.transcriptionHistory().size();
    const auto pastedBefore = h.pastes().size();
    c.arrange();
    dictate();
    auto st = state();
    ASSERT_TRUE(std::holds_alternative<RecordingState::Error>(st.value));
    const auto& message = std::get<RecordingState::Error>(st.value).message;
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(loop.run([&] { return o->errorMessage.get(); }), message);
    EXPECT_EQ(h.records.transcriptionHistory().size(), recordsBefore);
    EXPECT_EQ(h.pastes().size(), pastedBefore);
    EXPECT_FALSE(s().processingStatus().pendingAutoInsert);
    EXPECT_TRUE(fs::is_empty(h.home.home.path() / "tmp"));  // the temporary recording is gone either way
    // Privacy mode has to stop the run before any audio leaves the device, so an error state alone
    // would not be enough: the upload count must not move.
    if (std::string(c.what) == "privacy mode") {
      EXPECT_EQ(requestsTo("/v1/audio/transcriptions"), uploadsBefore);
    }
    auto queue = s().pendingAudioQueue.get();
    if (c.pending) {
      ASSERT_EQ(queue.size(), 1u);
      EXPECT_EQ(queue[0].status, *c.pending);
      EXPECT_EQ(queue[0].lastError, message);
      EXPECT_EQ(queue[0].duration, 2.0);
      // The transcript is stored exactly when the status is partialSuccess; it is what allows a
      // retry to skip the transcription.
      EXPECT_EQ(queue[0].rawTranscription.has_value(), *c.pending == PendingAudioStatus::partialSuccess);
      ASSERT_EQ(pendingFiles().size(), 1u);
      // The queue points at the one file in the pending folder, while tmp is empty, so the
      // recording has changed places and the record follows it.
      EXPECT_EQ(queue[0].audioFileURL, pendingFiles()[0]);
    } else {
      EXPECT_TRUE(queue.empty());
      EXPECT_TRUE(pendingFiles().empty());
    }
    TearDown();
  }
  // The loop has torn down its last case, so the fixture is built once more and the framework's
  // own TearDown finds it complete.
  SetUp();
}

TEST_F(BatchTest, AnEditRewritesTheGivenTextAndLinksItsParent) {
  // The text being edited was delivered an hour ago.
  TranscriptionRecord parent;
  parent.id = platform::UUID::random();
  parent.text = "Hello world";
  parent.timestamp = std::chrono::system_clock::now() - 1h;
  // The orchestrator is handed only the text to edit, never this id, so the parent link checked
  // below has to come from the history.
  h.records.saveTranscription(parent);
  peer.on("POST", "/v1/audio/transcriptions", Reply::json(200, R"({"text":"make it formal"})"));
  peer.on("POST", "/v1/messages", Reply::json(200, messageReply("Greetings, world.")));
  // A text that is not empty turns the run into an edit: what is spoken is then the instruction,
  // not the text to deliver.
  loop.run([&] { o->editOriginalText = std::string("Hello world"); });
  dictate();
  EXPECT_EQ(state(), RecordingState::complete("Greetings, world."));
  const auto request = peer.requests().back();
  auto body = platform::json::parseJSON(request.body);
  const std::string user = "Original text:\nHello world\n\nInstructions:\nmake it formal";
  // 15 for "Original text:" and its line break, 11 for the text, 2 line breaks, 14 for
  // "Instructions:" and its line break, and 14 for the instruction make 56.
  EXPECT_EQ(user.size(), 56u);
  EXPECT_EQ(body.at("messages")[0].at("content"), user);
  EXPECT_EQ(body.at("system"), TranscriptionOrchestrator::editorSystemPrompt);
  loop.run([&] {
    ASSERT_EQ(o->processingSteps().size(), 2u);
    EXPECT_EQ(o->processingSteps()[1].inputTokens, 42) << "as the reply counted them";
    // What is recorded differs from what is sent: the request carries the system prompt and the
    // user text separately, the record puts its own prefix in front of the user text.
    EXPECT_EQ(o->lastEditPrompt(), TranscriptionOrchestrator::editPromptRecordPrefix + user);
  });
  // The two lengths pin the fixed prompt texts, so an accidental change to their wording that
  // alters the length shows up here.
  EXPECT_EQ(TranscriptionOrchestrator::editorSystemPrompt.size(), 244u);
  EXPECT_EQ(TranscriptionOrchestrator::editPromptRecordPrefix.size(), 260u);
  // The front of the history is the newest record. The parent is dated an hour back, so the edit
  // comes before it.
  auto r = h.records.transcriptionHistory().front();
  ASSERT_TRUE(r.editContext);
  EXPECT_EQ(r.editContext->originalText, "Hello world");
  EXPECT_EQ(r.editContext->instructions, "make it formal");
  EXPECT_EQ(r.editContext->parentEntryId, parent.id);
  EXPECT_EQ(r.rawTranscribedText, "make it formal");
  EXPECT_EQ(r.mode, FormattingMode::raw);
  EXPECT_FALSE(r.translated);
  EXPECT_EQ(h.home.suite()->objectForKey("lastResultWasEdit"), platform::PropertyListValue(true));
  EXPECT_EQ(h.home.suite()->stringForKey("lastTranscription"), "Greetings, world.");

  // An empty edit leaves the original untouched and fails.
  peer.on("POST", "/v1/messages", Reply::json(200, messageReply("")));
  // The edit text is still set, so this is a second edit. Falling back to the spoken instruction
  // would deliver the wrong text, so a blank answer is an error here.
  dictate();
  EXPECT_EQ(state(), RecordingState::error(TranscriptionError(TranscriptionError::Kind::emptyResponse).errorDescription().value()));
  // The parent and the first edit; the failed one added nothing.
  EXPECT_EQ(h.records.transcriptionHistory().size(), 2u);
}

TEST_F(BatchTest, CancelDuringAStalledUploadClosesTheRequestAndLeavesNothing) {
  // A reply whose body the test holds open: the request is accepted but never finishes, which
  // keeps the run waiting in the transcription step.
  auto body = std::make_shared<testing::LiveBody>();
  peer.on("POST", "/v1/audio/transcriptions", Reply::live(body, 200, "application/json"));
  loop.start(o->startRecording()).get();
  auto stopped = loop.start(o->stopRecording());
  // Waits until the peer has seen the upload, so that the cancel arrives during the request and
  // not while the run is still on its way there.
  ASSERT_TRUE(testing::eventually([&] { return requestsTo("/v1/audio/transcriptions") == 1; }));
  loop.run([&] { o->cancel(); });
  // The peer sees the connection close, which shows that cancelling ends the request itself and
  // does not merely ignore a late answer.
  EXPECT_TRUE(body->waitForClientClose(5s));
  stopped.get();
  EXPECT_EQ(state(), RecordingState::idle());
  EXPECT_TRUE(h.records.transcriptionHistory().empty());
  EXPECT_TRUE(h.pastes().empty());
  EXPECT_FALSE(h.home.suite()->objectForKey("lastTranscription"));
  // A cancelled run is not a failed one, so its recording is not kept for a retry even though
  // failed recordings are.
  EXPECT_TRUE(s().pendingAudioQueue.get().empty());
  EXPECT_TRUE(fs::is_empty(h.home.home.path() / "tmp"));
  EXPECT_TRUE(pendingFiles().empty());
}

TEST_F(BatchTest, AnOrchestratorGoneDuringAnUploadLeavesItsRunHarmless) {
  auto body = std::make_shared<testing::LiveBody>();
  peer.on("POST", "/v1/audio/transcriptions", Reply::live(body, 200, "application/json"));
  loop.start(o->startRecording()).get();
  auto stopped = loop.start(o->stopRecording());
  ASSERT_TRUE(testing::eventually([&] { return requestsTo("/v1/audio/transcriptions") == 1; }));
  loop.run([&] { o.reset(); });  // the screen went away without cancelling first
  EXPECT_TRUE(body->waitForClientClose(std::chrono::seconds(5)));
  // The coroutine outlives the object it was started on. It must still come to its end, without an
  // exception and without touching the destroyed orchestrator.
  stopped.get();
  EXPECT_TRUE(h.records.transcriptionHistory().empty());
  EXPECT_TRUE(h.pastes().empty());
}

TEST_F(BatchTest, RecordingsAreValidatedByDurationAndSize) {
  struct Case {
    double seconds;
    std::optional<std::int64_t> size;
    std::optional<TranscriptionError> expected;
  };
  // The limits lie at 0.5 s, 600 s and 25 MiB. 25 x 1,048,576 is 26,214,400 bytes, which is still
  // accepted; one byte more is refused. An unknown size skips the size check and does not refuse
  // the recording.
  const std::vector<Case> cases = {
      {0.4, 1000, TranscriptionError::audioTooShort(0.4, 0.5)},
      {0.5, 1000, std::nullopt},
      {450, 1000, std::nullopt},
      {601, 1000, TranscriptionError::audioTooLong(601, 600)},
      {10, 26'214'400, std::nullopt},
      {10, 26'214'401, TranscriptionError::fileTooLarge(26'214'401.0 / 1'048'576, 25)},
      {10, std::nullopt, std::nullopt},
  };
  loop.run([&] {
    for (const auto& c : cases) {
      // The duration is read from the published value and only the size is passed in, so the value
      // must be set before each call.
      o->recordingDuration = c.seconds;
      auto got = o->validateRecording(c.size);
      EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.seconds;
      if (got && c.expected) {
        EXPECT_EQ(got->errorDescription(), c.expected->errorDescription());
      }
    }
  });
  // The line comes from the 450 s case above, which passes validation and is only logged.
  EXPECT_TRUE(log.contains("Long recording warning: 450s - may take longer to process"));
  // A recording that is too short is deleted, not kept.
  recorder.recordedSeconds = 0.4;
  dictate();
  EXPECT_EQ(state(), RecordingState::error(TranscriptionError::audioTooShort(0.4, 0.5).errorDescription().value()));
  EXPECT_TRUE(pendingFiles().empty());
  // Validation comes before the upload, so a refused recording costs no request.
  EXPECT_EQ(requestsTo("/v1/audio/transcriptions"), 0u);
}

// Bar 0 has a sine of 0 and shows the bare level. Bar 3 at level 0.5 is 0.5 + 0.5 x sin(1.5) x
// 0.15, about 0.575. At level 1 the same sum would be about 1.15 and is held at 1.
TEST_F(BatchTest, TheWaveformFollowsTheLevel) {
  auto bars = TranscriptionOrchestrator::waveform(0.5f, [] { return 0.15f; });
  EXPECT_FLOAT_EQ(bars[0], 0.5f);
  EXPECT_FLOAT_EQ(bars[3], 0.5f + 0.5f * std::sin(1.5f) * 0.15f);
  auto loud = TranscriptionOrchestrator::waveform(1.0f, [] { return 0.15f; });
  EXPECT_FLOAT_EQ(loud[3], 1.0f);
  // The variation scales with the level, so silence gives a flat 0 even at a bar whose sine is
  // positive.
  EXPECT_FLOAT_EQ(TranscriptionOrchestrator::waveform(0.0f, [] { return 0.15f; })[5], 0.0f);
}

TEST_F(BatchTest, TheCostBreakdownPricesTheCallsThatWereMadeAsTheirRepliesCounted) {
  // No call: nothing priced but the transcription, and the length estimate of the tokens.
  loop.run([&] {
    // The double space is deliberate: the gap between the two spaces must not count as a word, so
    // the result is 3 and not 4.
    o->transcribedText = std::string("one  two three");
    o->formattedText = std::string();
    o->mode = FormattingMode::raw;
    o->translateEnabled = true;
    auto b = o->buildCostBreakdown();
    EXPECT_EQ(b.wordCount, 3);
    EXPECT_EQ(b.inputTokens, 50);
    EXPECT_EQ(b.outputTokens, 75);
    EXPECT_EQ(b.formattingCost, 0);
    EXPECT_FALSE(b.translationCost) << "no translation was made, so none is priced";
    o->transcribedText = std::string();
    // Without a transcript the word count is absent, not 0.
    EXPECT_EQ(o->buildCostBreakdown().wordCount, std::nullopt);
  });

  // Formatted and translated: each call as its step recorded it, the tokens as the replies said.
  loop.run([&] {
    o->mode = FormattingMode::email;
    o->translateEnabled = true;
    o->targetLanguage = Language::spanish;
  });
  dictate();
  loop.run([&] {
    const auto steps = o->processingSteps();
    ASSERT_EQ(steps.size(), 3u);
    const auto& formatting = steps[1];
    const auto& translation = steps[2];
    const auto b = o->buildCostBreakdown();
    // The step's cost must equal the catalogue's price for the 42 and 7 tokens of the fake reply,
    // so a price estimated from the text's length would not match.
    EXPECT_DOUBLE_EQ(formatting.cost, catalogue.manager->llmCost(AIProvider::anthropic, formatting.modelName, 42, 7));
    EXPECT_DOUBLE_EQ(b.formattingCost, formatting.cost);
    ASSERT_TRUE(b.translationCost);
    EXPECT_DOUBLE_EQ(*b.translationCost, translation.cost);
    // 13 is the length of "Hello, world.", the formatted text that was sent, not of the raw
    // transcript.
    EXPECT_DOUBLE_EQ(translation.cost, catalogue.manager->characterCost(AIProvider::deepL, translation.modelName, 13))
        << "DeepL is priced by the characters sent";
    // The totals add up the steps. A translation that recorded no tokens counts as 0, so the sum
    // holds whether or not that step has a count.
    EXPECT_EQ(b.inputTokens, 42 + translation.inputTokens.value_or(0));
    EXPECT_EQ(b.outputTokens, 7 + translation.outputTokens.value_or(0));
  });
  // The stored record carries the same.
  const auto records = h.records.transcriptionHistory();
  ASSERT_FALSE(records.empty());
  ASSERT_TRUE(records.front().costBreakdown);
  EXPECT_GT(records.front().costBreakdown->formattingCost, 0);
}

TEST_F(BatchTest, AReplyThatCountsNoTokensIsPricedByTheTextsLength) {
  // The same message as kMessage but without its usage object, which leaves the step no counts to
  // take over.
  const std::string noUsage =
      R"({"id":"m","type":"message","role":"assistant","model":"c","content":[{"type":"text","text":"Hello, world."}],"stop_reason":"end_turn"})";
  peer.on("POST", "/v1/messages", Reply::json(200, noUsage));
  loop.run([&] { o->mode = FormattingMode::email; });
  dictate();
  loop.run([&] {
    ASSERT_EQ(o->processingSteps().size(), 2u);
    // Without counts the estimate is a quarter of the length in whole numbers: "hello world" gives
    // 11 / 4 = 2 and "Hello, world." gives 13 / 4 = 3.
    EXPECT_EQ(o->processingSteps()[1].inputTokens, 11 / 4);
    EXPECT_EQ(o->processingSteps()[1].outputTokens, 13 / 4);
  });
}

// ---- kept recordings, tried again ----

struct PendingRetry : BatchTest {
  // A kept recording inside the app's own folders, queued and marked as running.
  PendingAudio keep(std::optional<std::string> partial = std::nullopt) {
    const auto folder = h.home.home.paths().appSupport() / TranscriptionOrchestrator::kPendingFolderName;
    fs::create_directories(folder);
    PendingAudio p;
    p.id = platform::UUID::random();
    p.audioFileURL = folder / (p.id.uuidString() + ".wav");
    // 16,000 samples at 16,000 per second make one second of sound, in step with the duration set
    // below and above the 0.5 s minimum.
    platform::writeWAVFile(p.audioFileURL, std::vector<std::int16_t>(16000, 1000), 16000);
    p.createdAt = h.home.clock.now();
    p.duration = 1;
    // Reads partial before the next line moves it away, so the two lines cannot change places.
    p.status = partial ? PendingAudioStatus::partialSuccess : PendingAudioStatus::failed;
    p.rawTranscription = std::move(partial);
    // Replaces the whole queue, so after this call the record is the only one waiting.
    s().pendingAudioQueue = std::vector<PendingAudio>{p};
    // Stands in for the caller of retryPendingAudio, which has to count the attempt first. Only
    // the queued record changes; the returned copy still has its earlier status.
    s().updatePendingAudio(p.id, PendingAudioStatus::processing, std::nullopt);
    return p;
  }
  // Hands over the id alone: the run is configured from the queued record, so changes made to the
  // local copy have no effect.
  void retry(const PendingAudio& p) { loop.start(o->retryPendingAudio(p.id)).get(); }
};

TEST_F(PendingRetry, SuccessDeliversAndRemovesTheRecordAndItsFile) {
  const auto p = keep();
  const auto recordsBefore = h.records.transcriptionHistory().size();
  retry(p);
  EXPECT_EQ(requestsTo("/v1/audio/transcriptions"), 1u);
  EXPECT_EQ(h.records.transcriptionHistory().size(), recordsBefore + 1);
  ASSERT_FALSE(h.pastes().empty());
  EXPECT_EQ(h.pastes().back(), "hello world");
  EXPECT_EQ(h.home.suite()->stringForKey(std::string(Constants::Keys::lastTranscription)), "hello world");
  // A delivered retry clears both halves, the queue entry and the audio file; leaving either one
  // would offer a finished recording again or leave an orphaned file.
  EXPECT_TRUE(s().pendingAudioQueue.get().empty());
  EXPECT_FALSE(fs::exists(p.audioFileURL));
}

TEST_F(PendingRetry, FailureMarksTheRecordOnce) {
  peer.on("POST", "/v1/audio/transcriptions", Reply::json(401, R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})"));
  // keep() has already counted this attempt, so the count must still be 1 after the failure and
  // not rise a second time.
  const auto p = keep();
  retry(p);
  ASSERT_EQ(s().pendingAudioQueue.get().size(), 1u);
  const auto after = s().pendingAudioQueue.get()[0];
  EXPECT_EQ(after.status, PendingAudioStatus::failed);
  ASSERT_TRUE(after.lastError);
  EXPECT_FALSE(after.lastError->empty());
  EXPECT_EQ(after.retryCount, 1);  // the attempt counts once
  // The audio has to stay for the next attempt, because the record still points to it.
  EXPECT_TRUE(fs::exists(p.audioFileURL));
  EXPECT_EQ(s().pendingAudioQueue.get().size(), 1u);  // not kept a second time
}

TEST_F(PendingRetry, APartialTranscriptIsNotTranscribedAgain) {
  loop.run([&] { o->mode = FormattingMode::formal; });
  PendingAudio p = keep("partial text");
  auto queue = s().pendingAudioQueue.get();
  // keep() has queued the record already, so the mode is changed in the queue, where the retry
  // looks it up by id.
  queue[0].mode = FormattingMode::formal;
  s().pendingAudioQueue = queue;
  retry(p);
  EXPECT_EQ(requestsTo("/v1/audio/transcriptions"), 0u);
  EXPECT_EQ(requestsTo("/v1/messages"), 1u);  // formatted by the record's mode
  ASSERT_FALSE(h.pastes().empty());
  EXPECT_EQ(h.pastes().back(), "Hello, world.");
  EXPECT_TRUE(s().pendingAudioQueue.get().empty());
}

// The dictation screen's own retry: the recording its failed run kept, sent again with the
// configuration that run had, an edit's text included.
TEST_F(BatchTest, AFailedEditsKeptRecordingIsSentAgainAsTheSameEdit) {
  TranscriptionRecord parent;
  parent.id = platform::UUID::random();
  parent.text = "Hello world";
  parent.timestamp = std::chrono::system_clock::now() - 1h;
  h.records.saveTranscription(parent);
  // Starts from an empty queue, so that the size checks below count only what this test's runs
  // keep.
  s().pendingAudioQueue = std::vector<PendingAudio>{};
  peer.on("POST", "/v1/audio/transcriptions", Reply::json(500, R"({"error":{"message":"boom","type":"server_error"}})"));
  loop.run([&] { o->editOriginalText = std::string("Hello world"); });
  dictate();
  ASSERT_TRUE(std::holds_alternative<RecordingState::Error>(state().value));
  ASSERT_EQ(s().pendingAudioQueue.get().size(), 1u);
  const PendingAudio kept = s().pendingAudioQueue.get()[0];
  EXPECT_EQ(loop.run([&] { return o->keptRecordingId.get(); }), kept.id);
  EXPECT_TRUE(fs::exists(kept.audioFileURL));

  // Sent again while the service still fails: the record counts the attempt and stays offered.
  loop.start(o->retryKeptRecording()).get();
  ASSERT_TRUE(std::holds_alternative<RecordingState::Error>(state().value));
  ASSERT_EQ(s().pendingAudioQueue.get().size(), 1u);
  // Here the orchestrator counts the attempt itself, unlike retryPendingAudio, whose caller does.
  // The failing dictation counted as 0, this retry makes it 1.
  EXPECT_EQ(s().pendingAudioQueue.get()[0].retryCount, 1);
  EXPECT_EQ(s().pendingAudioQueue.get()[0].status, PendingAudioStatus::failed);
  // The same id as before: a retry that fails again keeps using its record instead of queueing a
  // second one.
  EXPECT_EQ(loop.run([&] { return o->keptRecordingId.get(); }), kept.id);

  peer.on("POST", "/v1/audio/transcriptions", Reply::json(200, R"({"text":"make it formal"})"));
  peer.on("POST", "/v1/messages", Reply::json(200, messageReply("Greetings, world.")));
  const auto recordsBefore = h.records.transcriptionHistory().size();
  loop.start(o->retryKeptRecording()).get();
  EXPECT_EQ(state(), RecordingState::complete("Greetings, world."));
  auto body = platform::json::parseJSON(peer.requests().back().body);
  // The request is built from the original text and the new transcript, just like a first edit.
  // Treated as a plain dictation, the instruction itself would have been delivered.
  EXPECT_EQ(body.at("messages")[0].at("content"), std::string("Original text:\nHello world\n\nInstructions:\nmake it formal"));
  ASSERT_EQ(h.records.transcriptionHistory().size(), recordsBefore + 1);
  const auto r = h.records.transcriptionHistory().front();
  ASSERT_TRUE(r.editContext);
  // The edit made by the retry is linked to its parent as well, and it is the newest record in
  // spite of the failed attempts before it.
  EXPECT_EQ(r.editContext->parentEntryId, parent.id);
  EXPECT_EQ(r.text, "Greetings, world.");
  ASSERT_FALSE(h.pastes().empty());
  EXPECT_EQ(h.pastes().back(), "Greetings, world.");
  EXPECT_TRUE(s().pendingAudioQueue.get().empty()) << "delivered: no longer pending";
  EXPECT_EQ(loop.run([&] { return o->keptRecordingId.get(); }), std::nullopt);

  // Nothing kept: nothing is sent.
  const auto uploads = requestsTo("/v1/audio/transcriptions");
  loop.start(o->retryKeptRecording()).get();
  EXPECT_EQ(requestsTo("/v1/audio/transcriptions"), uploads);
  // With nothing to retry the call leaves the finished state alone; it neither fails nor starts a
  // run.
  EXPECT_EQ(state(), RecordingState::complete("Greetings, world."));
}

// Separates the offer on the dictation screen from the pending list: moving on withdraws
// keptRecordingId, while the queued record stays and can still be retried from the list.
TEST_F(BatchTest, TheKeptRecordingIsNoLongerOfferedOnceTheDictationMovesOn) {
  struct Case {
    const char* what;
    std::function<void()> moveOn;
  };
  const Case cases[] = {
      {"a new recording", [&] { loop.start(o->startRecording()).get(); }},
      {"a reset", [&] { loop.run([&] { o->reset(); }); }},
      {"a cancel", [&] { loop.run([&] { o->cancel(); }); }},
  };
  peer.on("POST", "/v1/audio/transcriptions", Reply::json(500, R"({"error":{"message":"boom","type":"server_error"}})"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    s().pendingAudioQueue = std::vector<PendingAudio>{};
    dictate();
    ASSERT_EQ(s().pendingAudioQueue.get().size(), 1u);
    ASSERT_TRUE(loop.run([&] { return o->keptRecordingId.get(); }));
    c.moveOn();
    EXPECT_EQ(loop.run([&] { return o->keptRecordingId.get(); }), std::nullopt);
    EXPECT_EQ(s().pendingAudioQueue.get().size(), 1u) << "the record still waits in the list";
    // The "new recording" case leaves the recorder running; cancelling ends that before the next
    // case dictates. After the other two cases there is nothing left to stop.
    loop.run([&] { o->cancel(); });
  }
  // A record deleted from the list meanwhile is not sent.
  s().pendingAudioQueue = std::vector<PendingAudio>{};
  dictate();
  // Empties the list while the orchestrator still holds the id. The retry then finds no record,
  // sends nothing and withdraws the offer.
  s().pendingAudioQueue = std::vector<PendingAudio>{};
  const auto uploads = requestsTo("/v1/audio/transcriptions");
  loop.start(o->retryKeptRecording()).get();
  EXPECT_EQ(requestsTo("/v1/audio/transcriptions"), uploads);
  EXPECT_EQ(loop.run([&] { return o->keptRecordingId.get(); }), std::nullopt);
}

// Steps a manual clock through the waits, which double from 1 s. With at most two retries and
// three 503 replies the run sends, waits 1 s, sends, waits 2 s, sends and gives up: three requests
// and two waits.
TEST_F(PendingRetry, AutomaticRetryBacksOff) {
  platform::ManualClock clock;
  struct Case {
    const char* what;
    bool enabled;
    std::int64_t maximum;
    std::vector<int> statuses;
    std::vector<int> waits;  // seconds slept before each new attempt
    bool succeeds;
  };
  for (const auto& c : std::vector<Case>{{"503 then 200", true, 3, {503, 200}, {1}, true},
                                         {"three failures, at most two retries", true, 2, {503, 503, 503}, {1, 2}, false},
                                         {"setting off: one attempt", false, 3, {503, 200}, {}, false},
                                         {"not retryable", true, 3, {400, 200}, {}, false}}) {
    SCOPED_TRACE(c.what);
    std::vector<Reply> replies;
    for (int status : c.statuses)
      replies.push_back(status == 200 ? Reply::json(200, R"({"text":"hello world"})")
                                      : Reply::json(status, R"({"error":{"message":"try later","type":"server_error"}})"));
    // The replies are handed out in order, one per request. A 200 left unused after a single 503
    // or 400 shows that no further attempt was made.
    peer.on("POST", "/v1/audio/transcriptions", testing::inOrder(std::move(replies)));
    s().autoRetryEnabled = c.enabled;
    s().maxRetryCount = c.maximum;
    const auto before = requestsTo("/v1/audio/transcriptions");
    const auto p = keep();
    // The clock is taken at construction, so the orchestrator is built anew to run on the manual
    // one.
    loop.run([&] { o.reset(); });
    useClock = &clock;
    make();
    auto done = loop.start(o->retryPendingAudio(p.id));
    for (int wait : c.waits) {
      // The run must already be asleep before the clock moves. Advancing earlier would set the
      // wait's end from the later time, and the steps below would fall short of it.
      ASSERT_TRUE(testing::eventually([&] { return clock.pendingSleepers() == 1; }));
      // Stops one millisecond short, at 999 ms for a wait of 1 s. The real pause that follows
      // gives a wait that ended too early the time to show, and the last millisecond then releases
      // it.
      clock.advance(std::chrono::seconds(wait) - std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(clock.pendingSleepers(), 1u);  // not before its time
      clock.advance(std::chrono::milliseconds(1));
    }
    done.get();
    // One first attempt and one more for each wait; without waits exactly one request.
    EXPECT_EQ(requestsTo("/v1/audio/transcriptions") - before, c.waits.size() + 1);
    // The record leaves the queue only when the run delivered; otherwise it stays for a later
    // retry.
    EXPECT_EQ(s().pendingAudioQueue.get().empty(), c.succeeds);
  }
  loop.run([&] { o.reset(); });  // before the clock it was made with goes
  // The manual clock is a local of this test, so the fixture must not keep pointing to it.
  useClock = nullptr;
}

}  // namespace
}  // namespace orvale
