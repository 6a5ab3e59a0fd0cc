#pragma once
// The two dictation orchestrators over stand-ins, as a dictation session (or its screen) gets
// them: the live one over a scripted microphone and a WebSocket peer at Deepgram's address, the
// batch one over a recorder of a prepared file and an HTTP peer at OpenAI's, Anthropic's and
// DeepL's. Also a record store that can refuse to keep a record (a full disk).

#include "app/audio/AudioSessionManager.h"
#include "app/audio/StreamingAudioRecorder.h"
#include "app/dictation/CatalogueTestSupport.h"
#include "app/dictation/DictationTestSupport.h"
#include "app/dictation/RecordingSession.h"
#include "app/dictation/StreamingTranscriptionOrchestrator.h"
#include "app/dictation/TranscriptionOrchestrator.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "core/networking/HTTPClient.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/SyntheticAudioInput.h"

#include <chrono>
#include <memory>
#include <string>

namespace orvale::testing {

// A Deepgram session: a partial, then a final; the answer to the finish is the last final and
// the close.
inline WebSocketScript deepgramSession(std::string partial, std::string first, std::string last) {
  WebSocketScript script;
  script.onOpen = {WebSocketAction::waitForFrames(2), WebSocketAction::sendText(providers::deepgramResults(partial, false)),
                   WebSocketAction::sendText(providers::deepgramResults(first, true))};
  script.onFrame = [last](const WebSocketFrame& f) -> std::vector<WebSocketAction> {
    if (f.binary || f.payload.find("CloseStream") == std::string::npos) return {};
    return {WebSocketAction::sendText(providers::deepgramResults(last, true)), WebSocketAction::closeWith(1000)};
  };
  return script;
}

// The home's history, or, while `refuse` is set, a store that keeps nothing (a full disk).
class RefusingRecords final : public DictationRecordStore {
public:
  explicit RefusingRecords(DictationRecordStore& inner) : inner_(inner) {}
  bool refuse = false;
  std::vector<TranscriptionRecord> transcriptionHistory() const override { return inner_.transcriptionHistory(); }
  void deleteTranscription(const platform::UUID& id) override { inner_.deleteTranscription(id); }
  void clearHistory() override { inner_.clearHistory(); }
  void updateTranscription(const TranscriptionRecord& r) override { inner_.updateTranscription(r); }
  bool saveTranscription(const TranscriptionRecord& r) override { return !refuse && inner_.saveTranscription(r); }
  std::optional<std::string> lastSaveFailure() const override {
    return refuse ? std::optional<std::string>("database or disk is full") : std::nullopt;
  }

private:
  DictationRecordStore& inner_;
};

struct DictationRig {
  explicit DictationRig(DictationHome& home) : h(home) {}

  DictationHome& h;
  CatalogueHome catalogue;
  FakePeer peer;
  URLSession session;
  HTTPClient client{session, platform::Clock::system(), [](const std::string&) {}};
  LogRecorder log;
  std::shared_ptr<SyntheticAudioInput> input;
  std::unique_ptr<AudioSessionManager> manager;
  std::unique_ptr<FakeRecorder> recorder;
  DictationOrchestrators made;  // the last pair `make` gave

  // The loop and clock the orchestrators run on; before `make`.
  void attach(boost::asio::any_io_executor executor, platform::Clock& clock) {
    executor_ = executor;
    clock_ = &clock;
    input = std::make_shared<SyntheticAudioInput>(executor);
    manager = std::make_unique<AudioSessionManager>(input, log.logger());
    recorder = std::make_unique<FakeRecorder>(h.home.home.path() / "recordings");
  }

  DictationOrchestrators make(SharedSettings& settings) {
    using namespace std::chrono_literals;
    ProviderEndpoints e;
    e.httpClient = &client;
    for (auto p : {AIProvider::openAI, AIProvider::anthropic, AIProvider::deepL}) e.baseURLs[p] = peer.baseURL();
    e.streamingURLs[AIProvider::deepgram] = peer.webSocketURL("/v1/listen");
    e.executor = executor_;
    e.clock = clock_;
    e.appSupport = h.support();
    e.log = log.logger();
    TranscriptionOrchestrator::Dependencies b;
    b.settings = &settings;
    b.audioRecorder = recorder.get();
    b.providerFactory = ProviderFactory(settings, e);
    b.records = &h.records;
    b.pasteboard = h.pasteboard();
    b.catalogue = catalogue.manager.get();
    b.appGroup = h.home.suite();
    b.supportFolder = h.support();
    b.clock = clock_;
    b.log = log.logger();
    StreamingTranscriptionOrchestrator::Dependencies l;
    l.settings = &settings;
    l.providerFactory = ProviderFactory(settings, e);
    l.records = &h.records;
    l.log = log.logger();
    l.stopDelay = 0ms;
    l.makeRecorder = [this](int rate) {
      StreamingAudioRecorder::Dependencies rd;
      rd.executor = executor_;
      rd.clock = clock_;
      rd.temporaryFolder = h.home.home.path() / "tmp";
      rd.log = log.logger();
      return std::make_shared<StreamingAudioRecorder>(rate, manager.get(), rd);
    };
    made = {std::make_shared<TranscriptionOrchestrator>(std::move(b)),
            std::make_shared<StreamingTranscriptionOrchestrator>(std::move(l))};
    return made;
  }

  // Live dictation through Deepgram, configured.
  void useDeepgram() {
    h.configure(DictationSettings::bare(AIProvider::deepgram, "dg-key"));
    h.settings->providers().selectedTranscriptionProvider = AIProvider::deepgram;
    h.settings->transcriptionStreamingEnabled = true;
  }
  // Batch dictation through OpenAI, configured.
  void useOpenAIBatch() {
    h.configure(DictationSettings::bare(AIProvider::openAI, "sk-openai"));
    h.settings->providers().selectedTranscriptionProvider = AIProvider::openAI;
    h.settings->transcriptionStreamingEnabled = false;
  }

private:
  boost::asio::any_io_executor executor_;
  platform::Clock* clock_ = nullptr;
};

}  // namespace orvale::testing
