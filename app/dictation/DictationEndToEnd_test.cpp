// Batch dictation from a microphone (a spoken file played as the input) to delivered text,
// over fake cloud peers and on the device.

#include "app/audio/AudioRecorder.h"
#include "app/audio/AudioSessionManager.h"
#include "app/dictation/CatalogueTestSupport.h"
#include "app/dictation/DictationTestSupport.h"
#include "app/dictation/TranscriptionOrchestrator.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "core/networking/HTTPClient.h"
#include "platform/audio/AudioCodec.h"
#include "platform/speech/ParakeetEngine.h"
#include "platform/audio/AudioSession.h"
#include "tests/support/FakePeer.h"
#include "tests/support/SpeechTestModels.h"
#include "tests/support/SpokenAudio.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace orvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Reply;

// The fixture joins a real recorder and orchestrator to an audio file played as the microphone and
// to a fake peer for the cloud services. Fields are initialised in the order they are declared, so
// speechHome must come before input, input before inputSeconds, and session before client. The
// pointers are filled in SetUp, once the audio input is known.
struct EndToEnd : ::testing::Test {
  testing::TempHome speechHome;
  // The recogniser's own test sentence and voice.
  fs::path input = testing::speakToWAV("one two three four five", speechHome.path(), 170, "en-us+f2");
  // Measured from the file rather than assumed, as dictate waits until this much has been
  // recorded.
  double inputSeconds = platform::audioDurationSeconds(input);
  testing::DictationHome h;
  testing::CatalogueHome catalogue;
  testing::FakePeer peer;
  URLSession session;
  HTTPClient client{session, platform::Clock::system(), [](const std::string&) {}};
  testing::LogRecorder log;
  testing::TestLoop loop;
  std::shared_ptr<platform::AudioSession> audio;
  std::unique_ptr<AudioSessionManager> manager;
  std::unique_ptr<AudioRecorder> recorder;
  std::unique_ptr<TranscriptionOrchestrator> o;

  SharedSettings& s() { return *h.settings; }

  void SetUp() override {
    ::setenv("ORVALE_AUDIO_INPUT", ("file:" + input.string()).c_str(), 1);
    // The audio input is taken from the environment, so the variable has to be set before this
    // call. It is removed right after, so that nothing later in the process picks it up.
    audio = platform::AudioSession::fromEnvironment(loop.executor());
    ::unsetenv("ORVALE_AUDIO_INPUT");
    // The parts are built on the loop they will run on, each after the one it points to: manager,
    // recorder, orchestrator.
    loop.run([&] {
      manager = std::make_unique<AudioSessionManager>(audio, log.logger());
      AudioRecorder::Dependencies rd;
      rd.executor = loop.executor();
      // The same folder that tmpIsEmpty looks into; the two must be changed together.
      rd.temporaryFolder = h.home.home.path() / "tmp";
      rd.recommendedMode = [] { return AudioQualityMode::high; };
      rd.log = log.logger();
      recorder = std::make_unique<AudioRecorder>(manager.get(), rd);
      ProviderEndpoints e;
      e.httpClient = &client;
      // All three services share one peer, so only the path of a request tells which service it
      // was meant for.
      for (auto p : {AIProvider::openAI, AIProvider::anthropic, AIProvider::deepL}) e.baseURLs[p] = peer.baseURL();
      e.executor = loop.executor();
      e.appSupport = h.support();
      e.log = log.logger();
      TranscriptionOrchestrator::Dependencies d;
      d.settings = h.settings.get();
      d.audioRecorder = recorder.get();
      d.providerFactory = ProviderFactory(s(), e);
      d.records = &h.records;
      d.pasteboard = h.pasteboard();
      d.catalogue = catalogue.manager.get();
      d.appGroup = h.home.suite();
      d.supportFolder = h.support();
      d.log = log.logger();
      o = std::make_unique<TranscriptionOrchestrator>(std::move(d));
    });
  }
  // Takes the parts down on the loop in the reverse order of SetUp: the orchestrator holds a plain
  // pointer to the recorder, and the recorder one to the manager, so neither may outlive what it
  // points to.
  void TearDown() override {
    loop.run([&] {
      o.reset();
      recorder.reset();
      manager.reset();
    });
  }
  // Speaks the whole input into the microphone, then stops.
  void dictate() {
    loop.start(o->startRecording()).get();
    // The duration is read on the loop, where the recorder works, while the test thread waits. The
    // limit is the input's whole seconds plus ten: an input of 2.7 s would get 2 + 10 = 12 s.
    ASSERT_TRUE(testing::eventually([&] { return loop.run([&] { return o->recordingDuration.get(); }) >= inputSeconds; },
                                    std::chrono::seconds(static_cast<int>(inputSeconds) + 10)));
    // Waiting for the stop to finish lets the tests read the final state, the history and the
    // pasteboard right after dictate returns.
    loop.start(o->stopRecording()).get();
  }
  RecordingState state() {
    return loop.run([&] { return o->state.get(); });
  }
  // A folder that was never made counts as empty. Its existence is checked first because is_empty
  // throws for a missing path.
  bool tmpIsEmpty() {
    std::error_code ec;
    return !fs::exists(h.home.home.path() / "tmp", ec) || fs::is_empty(h.home.home.path() / "tmp");
  }
};

// Follows one dictation through three services, each with a reply of its own: the plain words,
// then the sentence with punctuation, then the Spanish one. As no two texts are alike, the
// delivered text shows that the output of the last step was used.
TEST_F(EndToEnd, CloudServicesTranscribeFormatWithTheContextAndTranslate) {
  h.configure(testing::DictationSettings::bare(AIProvider::openAI, "sk-openai"));
  h.configure(testing::DictationSettings::bare(AIProvider::anthropic, "sk-ant"));
  h.configure(testing::DictationSettings::bare(AIProvider::deepL, "dl-key"));
  s().providers().selectedTranscriptionProvider = AIProvider::openAI;
  s().providers().selectedFormattingProvider = AIProvider::anthropic;
  s().providers().selectedTranslationProvider = AIProvider::deepL;
  peer.on("POST", "/v1/audio/transcriptions", Reply::json(200, R"({"text":"one two three four five"})"));
  peer.on("POST", "/v1/messages",
          Reply::json(200, R"({"id":"m","type":"message","role":"assistant","model":"c","content":[{"type":"text","text":"One, two, three, four, five."}],"stop_reason":"end_turn","usage":{"input_tokens":1,"output_tokens":1}})"));
  peer.on("POST", "/v2/translate",
          Reply::json(200, R"({"translations":[{"detected_source_language":"EN","text":"Uno, dos, tres, cuatro, cinco."}]})"));
  auto context = ConversationContext::empty();
  context.name = "Counting";
  context.customInstructions = "Write numbers as words.";
  context.customJargon = {"Orvale"};
  // The orchestrator's state is set on the loop, where the orchestrator itself runs.
  loop.run([&] {
    o->activeContext = context;
    o->sourceLanguage = Language::english;
    o->translateEnabled = true;
  });
  dictate();
  const std::string delivered = "Uno, dos, tres, cuatro, cinco.";
  EXPECT_EQ(state(), RecordingState::complete(delivered));

  std::vector<testing::RecordedRequest> uploads, messages, translations;
  // Sorting by path makes the check independent of the order of arrival. The sizes asserted below
  // then show that each service was asked exactly once, without a repeat.
  for (auto& r : peer.requests()) {
    if (r.path == "/v1/audio/transcriptions") uploads.push_back(r);
    if (r.path == "/v1/messages") messages.push_back(r);
    if (r.path == "/v2/translate") translations.push_back(r);
  }
  ASSERT_EQ(uploads.size(), 1u);
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_EQ(translations.size(), 1u);
  const auto* file = uploads[0].part("file");
  ASSERT_TRUE(file);
  // The uploaded bytes go to a file because the duration is read from a path. A length within 0.2
  // s of the input shows that the whole sentence was sent.
  auto m4a = speechHome.path() / "uploaded.m4a";
  std::ofstream(m4a, std::ios::binary) << file->body;
  EXPECT_NEAR(platform::audioDurationSeconds(m4a), inputSeconds, 0.2);
  ASSERT_TRUE(uploads[0].part("language"));
  EXPECT_EQ(uploads[0].part("language")->body, "en");
  ASSERT_TRUE(uploads[0].part("prompt"));
  // The context's jargon must reach the transcription service as its prompt, while the custom
  // instructions, checked next, must reach the formatting service as system text.
  EXPECT_NE(uploads[0].part("prompt")->body.find("Orvale"), std::string::npos);
  const auto system = platform::json::parseJSON(messages[0].body).at("system").get<std::string>();
  EXPECT_NE(system.find("Write numbers as words."), std::string::npos);

  loop.run([&] {
    ASSERT_EQ(o->processingSteps().size(), 3u);
    EXPECT_EQ(o->processingSteps()[0].stepType, ProcessingStepType::transcription);
    EXPECT_EQ(o->processingSteps()[1].stepType, ProcessingStepType::formatting);
    EXPECT_EQ(o->processingSteps()[2].stepType, ProcessingStepType::translation);
  });
  // The same final text has to arrive in every place that keeps it: the history, the app group's
  // defaults and the pasteboard.
  auto history = h.records.transcriptionHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].text, delivered);
  EXPECT_EQ(history[0].contextName, "Counting");
  auto suite = h.home.suite();
  EXPECT_EQ(suite->stringForKey("lastTranscription"), delivered);
  EXPECT_TRUE(suite->objectForKey("processingStatus"));
  EXPECT_TRUE(suite->objectForKey("transcriptionHistory"));
  // Comparing the whole list also rules out a second paste, such as one of the text before
  // translation.
  EXPECT_EQ(h.pastes(), std::vector<std::string>{delivered});
  EXPECT_TRUE(tmpIsEmpty());
}

// Runs four dictations on one fixture, so the history carries over from part to part: one record
// after the recogniser, still one after the two failures, and two after Parakeet.
TEST_F(EndToEnd, OnTheDeviceTheRecogniserHearsTheSentenceAndTheLocalEnginesFailWithTheirTexts) {
  // With no provider configured and no reply set on the peer, this test has no cloud service to
  // draw on.
  s().providers().configuredAIProviders = std::vector<AIProviderConfig>{};
  s().providers().selectedTranscriptionProvider = AIProvider::appleSpeech;
  dictate();
  auto st = state();
  ASSERT_TRUE(std::holds_alternative<RecordingState::Complete>(st.value)) << st.statusText();
  const auto text = std::get<RecordingState::Complete>(st.value).text;
  int heard = 0;
  // Each word counts once if it occurs anywhere in the text, in lower case. Four of the five are
  // enough, as recognition of a synthetic voice need not be exact.
  for (auto word : {"one", "two", "three", "four", "five"}) heard += text.find(word) != std::string::npos;
  EXPECT_GE(heard, 4) << text;
  EXPECT_EQ(h.records.transcriptionHistory().size(), 1u);

  // Formatting on the device: this machine has no language model.
  s().localModels().appleIntelligenceConfig = AppleIntelligenceConfig{true, true, std::nullopt};
  auto context = ConversationContext::empty();
  // The override belongs to the context, so it only takes effect once the context is stored and
  // made the active one, as the next two lines do.
  context.formattingProviderOverride = ProviderSelection{ProviderType::local(LocalModelType::appleIntelligence), std::nullopt};
  s().contexts = {context};
  s().activeContextId = context.id;
  // A mode other than raw, so that the formatter named by the context is asked. The later parts go
  // back to raw, with which a dictation can complete although this context stays active.
  loop.run([&] { o->mode = FormattingMode::email; });
  dictate();
  EXPECT_EQ(state(), RecordingState::error("On-Device Language Model is not available: no on-device language model is installed on this computer"));

  // Whisper on the device: a model marked ready whose file is not there fails with the file's name.
  loop.run([&] { o->mode = FormattingMode::raw; });
  // An engine kept from an earlier dictation in this process would spare the reading of the model
  // file, and that read is what must fail here.
  ProviderFactory::clearWhisperCacheForTesting();
  // The settings claim a ready model but nothing puts its file into the support folder, so the
  // failure has to come from loading and not from the status.
  s().localModels().whisperKitConfig = WhisperKitSettings{WhisperModel::base, LocalModelStatus::ready, 1, 1, std::nullopt, true};
  s().providers().selectedTranscriptionProvider = AIProvider::whisperKit;
  dictate();
  // Kept in a local because the pointer taken next points into it and would dangle over a
  // temporary.
  const auto failedState = state();
  const auto* failed = std::get_if<RecordingState::Error>(&failedState.value);
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(failed->message.starts_with("Failed to initialize On-Device Whisper: Cannot read the model file "))
      << failed->message;
  // Only the two ends of the message are compared; the path between them lies in the test's
  // private home and differs from run to run.
  EXPECT_TRUE(failed->message.ends_with("ggml-base.bin: No such file or directory")) << failed->message;
  EXPECT_EQ(s().localModels().whisperKitConfig.get().status, LocalModelStatus::ready);  // nothing rewrote the status
  EXPECT_EQ(h.records.transcriptionHistory().size(), 1u);

  // Parakeet on the device, with the generated model where the installer puts it: the
  // dictation runs through the real engine (its words are the test model's nonsense).
  const fs::path parakeetModel = platform::parakeetModelFile(h.support());
  // copy_file does not create missing folders, so the model's folder has to be there first.
  fs::create_directories(parakeetModel.parent_path());
  fs::copy_file(testing::speechTestModel("parakeet-test.bin"), parakeetModel);
  // Changes two fields in place and leaves the rest of the configuration as it was.
  s().localModels().parakeetMLXConfig.modify([](auto& c) {
    c.status = LocalModelStatus::ready;
    c.isEnabled = true;
  });
  s().providers().selectedTranscriptionProvider = AIProvider::parakeetMLX;
  dictate();
  const auto parakeetState = state();
  ASSERT_TRUE(std::holds_alternative<RecordingState::Complete>(parakeetState.value)) << parakeetState.statusText();
  EXPECT_FALSE(std::get<RecordingState::Complete>(parakeetState.value).text.empty());
  ASSERT_EQ(h.records.transcriptionHistory().size(), 2u);
  // The history is newest first, so the front record is the dictation that just ended.
  EXPECT_EQ(h.records.transcriptionHistory().front().provider, AIProvider::parakeetMLX);
}

}  // namespace
}  // namespace orvale
