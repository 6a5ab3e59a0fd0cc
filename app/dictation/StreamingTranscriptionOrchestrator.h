#pragma once
// One live dictation: the streaming provider of the selected transcription provider, the
// microphone streamed to it chunk by chunk from the audio thread, partial and final text
// published as they arrive; at stop, a final pass (the OpenAI recording re-transcribed in one
// piece, vocabulary, formatting, translation) gives the text. Each run carries a token, so a
// cancelled or reset run returns nothing and leaves no connection or microphone open.

#include "app/audio/AudioLog.h"
#include "app/audio/StreamingAudioRecorder.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/ProviderFactory.h"
#include "app/dictation/RunToken.h"
#include "core/models/TranscriptionError.h"
#include "platform/Published.h"
#include "platform/Signal.h"

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class SharedSettings;

class StreamingTranscriptionOrchestrator : public platform::ObservableObject {
public:
  enum class StreamingState { idle, connecting, streaming, processing, complete, error };
  static std::string_view name(StreamingState state);
  static constexpr const char* kLogCategory = "StreamingOrch";

  using RecorderFactory = std::function<std::shared_ptr<StreamingAudioRecorder>(int sampleRate)>;

  struct Dependencies {
    SharedSettings* settings = nullptr;              // SharedSettings::shared() when none
    std::optional<ProviderFactory> providerFactory;  // a factory over the settings when none
    const TranscriptionHistoryStore* records = nullptr;  // the history feeding the hint; the app's when none
    RecorderFactory makeRecorder;                    // a recorder on the shared audio session when empty
    AudioLog log;
    std::chrono::milliseconds stopDelay{300};        // lets the last audio reach the service
    std::chrono::milliseconds sessionEndTimeout{2000};  // the longest wait for the answer to the finish
  };

  explicit StreamingTranscriptionOrchestrator(Dependencies deps);
  ~StreamingTranscriptionOrchestrator() override;
  StreamingTranscriptionOrchestrator(const StreamingTranscriptionOrchestrator&) = delete;
  StreamingTranscriptionOrchestrator& operator=(const StreamingTranscriptionOrchestrator&) = delete;

  platform::Published<StreamingState> state{this, StreamingState::idle};
  platform::Published<std::string> partialTranscript{this, {}};
  platform::Published<std::string> fullTranscript{this, {}};
  platform::Published<std::optional<TranscriptionError>> error{this, std::nullopt};
  platform::Published<float> audioLevel{this, 0};

  // Throws TranscriptionError (state error, `error` set); outside idle only a warning.
  boost::asio::awaitable<void> startStreaming();
  // The final text; none outside streaming, when the text is empty, or when the run ended.
  boost::asio::awaitable<std::optional<std::string>> stopStreaming();
  void cancel();
  void reset();
  bool isStreamingAvailable() const;
  // The selected engine runs on this device and decodes while the user speaks, whatever the
  // streaming setting says (it costs no network and no money).
  bool decodesWhileSpeaking() const;
  // The engine whose answer formatted the last run's text (its cost is charged to it); none
  // when nothing was formatted.
  const std::optional<ProviderType>& formattedBy() const { return formattedBy_; }
  // Why the last run's text was asked to be translated and is not (no translator set up, the
  // translator's failure, an empty answer): the text is delivered as dictated. None when it
  // was translated or no translation was asked for.
  const std::optional<std::string>& translationFailure() const { return translationFailure_; }
  // Which formatting choice of the last dictation could not serve and what served instead.
  const std::optional<std::string>& providerNotice() const { return providerNotice_; }

  const std::shared_ptr<StreamingTranscriptionProvider>& streamingProvider() const { return streamingProvider_; }
  const std::shared_ptr<StreamingAudioRecorder>& streamingAudioRecorder() const { return streamingAudioRecorder_; }

private:
  std::shared_ptr<StreamingTranscriptionProvider> createStreamingProvider();
  void subscribe(const std::shared_ptr<StreamingTranscriptionProvider>& provider);
  void releaseSession();
  boost::asio::awaitable<std::optional<std::string>> finalPass(int run, std::optional<std::filesystem::path> wav,
                                                               bool wasOpenAI);
  boost::asio::awaitable<std::optional<std::string>> applyFormatting(int run, std::string text);
  boost::asio::awaitable<std::optional<std::string>> applyTranslation(int run, std::string text);
  void logLine(const std::string& message, LogEntry::LogLevel level = LogEntry::LogLevel::info,
               const char* category = kLogCategory) const;
  void cleanUp(const std::optional<std::filesystem::path>& wav);

  SharedSettings& settings_;
  ProviderFactory providerFactory_;
  const TranscriptionHistoryStore* records_;
  RecorderFactory makeRecorder_;
  AudioLog log_;
  std::chrono::milliseconds stopDelay_;
  std::chrono::milliseconds sessionEndTimeout_;
  std::shared_ptr<StreamingTranscriptionProvider> streamingProvider_;
  std::shared_ptr<StreamingAudioRecorder> streamingAudioRecorder_;
  std::vector<platform::ScopedConnection> cancellables_;
  std::weak_ptr<boost::asio::steady_timer> sessionEndWait_;
  RunToken token_;
  std::optional<ProviderType> formattedBy_;
  std::optional<std::string> translationFailure_;
  std::optional<std::string> providerNotice_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvale
