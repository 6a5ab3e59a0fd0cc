#pragma once
// A streamed dictation of a running Tethra session: the live service of the selected provider,
// the session's tap converted to the service's format (audio held while it connects), the live
// text for the keyboard, the fall-back to a batch capture when streaming cannot start, and the
// stop: the service told the audio ended, its transcript given time to settle, the final
// transcript chosen (the whole recording transcribed again where that is better or where the
// stream missed audio), then vocabulary, formatting and translation, the delivery to the
// keyboard and a history record. Main loop only; the tap's side is the shared TethraAudioTap.

#include "app/tethra/TethraDictationSession.h"
#include "core/models/LogEntry.h"
#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/Signal.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class DictationRecordStore;
class ProviderFactory;
class RemoteConfigManager;
class SharedSettings;
class StreamingTranscriptionProvider;
class TethraAudioTap;
class TethraBatchCapture;
class TethraKeyboardChannel;
class TethraSegmentProcessing;
class TethraTranscriptionPrompt;

class TethraStreamingDictation : public std::enable_shared_from_this<TethraStreamingDictation> {
public:
  // The rates the services take, the pace of the live text and the wait for the final
  // transcript at a stop.
  static constexpr int kOpenAIStreamingSampleRate = 24'000;
  static constexpr int kStreamingSampleRate = 16'000;
  static constexpr platform::Clock::Duration kStreamingDisplayThrottle = std::chrono::milliseconds(150);
  static constexpr platform::Clock::Duration kTranscriptPollInterval = std::chrono::milliseconds(200);
  static constexpr int kTranscriptMaxPolls = 20;
  static constexpr platform::Clock::Duration kAudioFlushWait = std::chrono::milliseconds(300);
  static constexpr std::chrono::seconds kOnDeviceFinalLimit{20};

  struct Dependencies {
    const TethraKeyboardChannel* channel = nullptr;
    std::shared_ptr<TethraAudioTap> tap;
    TethraBatchCapture* capture = nullptr;  // the timers, levels and segment it shares
    const TethraTranscriptionPrompt* prompt = nullptr;
    TethraSegmentProcessing* processing = nullptr;  // formatting, translation and delivery
    SharedSettings* settings = nullptr;
    ProviderFactory* providers = nullptr;
    DictationRecordStore* records = nullptr;
    RemoteConfigManager* catalogue = nullptr;  // the costs of the history record
    boost::asio::any_io_executor executor;
    std::filesystem::path temporaryFolder;  // where the stop's batch pass writes its file
  };
  // Every dependency is required; the dictation must not outlive the session.
  TethraStreamingDictation(Dependencies deps, TethraDictationSession session);
  ~TethraStreamingDictation();
  TethraStreamingDictation(const TethraStreamingDictation&) = delete;
  TethraStreamingDictation& operator=(const TethraStreamingDictation&) = delete;

  // The live speech service of the selected transcription provider. Throws
  // TranscriptionError (providerNotConfigured; unexpectedResponse for a provider that does
  // not stream).
  static std::shared_ptr<StreamingTranscriptionProvider> createStreamingProvider(const SharedSettings& settings,
                                                                                 ProviderFactory& providers);

  void start();
  // Ends the dictation: its final transcript, or the batch pass where the stream missed
  // audio, turned into the delivered result; never throws.
  boost::asio::awaitable<void> stop();
  // Drops the stream of an abandoned dictation: its connection, converter and held audio.
  void abandon();

  // The whole recording of a streamed dictation transcribed by the selected provider, with
  // the active context's domain words as the hint. Throws the service's error, or
  // TranscriptionError::providerNotConfigured.
  boost::asio::awaitable<std::string> transcribeWithDomainHint(std::filesystem::path audioURL);

private:
  boost::asio::awaitable<void> connectStreamingProvider(int run);
  // A stream that could not start: an unsupported language ends the dictation with an
  // error, anything else carries on as a batch capture.
  void streamingStartFailed(const std::optional<std::string>& unsupportedLanguage);
  void setupAudioConverter();  // from the input's rate to the selected provider's
  void setupStreamingSubscriptions(const std::shared_ptr<StreamingTranscriptionProvider>& provider);
  void scheduleStreamingDisplay();
  void publishStreamingDisplay();
  void updateStreamingTranscript(const std::string& text);
  boost::asio::awaitable<std::string> waitForStableTranscript(std::shared_ptr<StreamingTranscriptionProvider> provider);
  // Tells the device's recogniser the audio has ended and waits for it to end its session,
  // which it does once its last words are decoded.
  boost::asio::awaitable<void> waitForOnDeviceFinal(std::shared_ptr<StreamingTranscriptionProvider> provider);
  // The capture's end: the accumulated audio taken, recording off, stream state released.
  platform::Bytes endStreamingCapture();
  std::optional<std::filesystem::path> saveStreamingAudioAsWAV(const platform::Bytes& audio, int sampleRate);
  // The batch pass over the accumulated audio; the transcript, or the failure's description.
  struct BatchPass {
    std::optional<std::string> text;
    std::string failure;
  };
  boost::asio::awaitable<BatchPass> batchPassOverAudio(platform::Bytes audio, int sampleRate);
  boost::asio::awaitable<void> processStreamingResult(std::string text);
  void saveStreamingHistory(const std::string& rawText, const std::string& result, bool formattingRequested);
  void log(const std::string& message, LogEntry::LogLevel level = LogEntry::LogLevel::info) const;

  Dependencies deps_;
  TethraDictationSession session_;
  const TethraKeyboardChannel& channel_;
  // `streamRun_` names the current dictation: work of an abandoned or cancelled one sees
  // another number and does nothing.
  int streamRun_ = 0;
  std::shared_ptr<StreamingTranscriptionProvider> connectingProvider_;
  int streamingTargetSampleRate_ = kOpenAIStreamingSampleRate;
  std::vector<platform::ScopedConnection> streamingCancellables_;
  std::weak_ptr<StreamingTranscriptionProvider> subscribedProvider_;
  std::string accumulatedPartialTranscript_;
  bool displayThrottled_ = false;
  bool displayPending_ = false;
};

}  // namespace orvale
