#pragma once
// Dictation with an on-device engine that decodes whole buffers (Whisper, Parakeet), decoded
// while the user speaks: the audio is cut into pieces at the speaker's pauses
// (SpeechSegmenter: by whisper.cpp's voice-activity model when its file is given and loads,
// else by the recording's level), each piece is decoded on a worker as soon as it is cut, its text published
// as a final transcript, so that the stop leaves only the last piece to decode.

#include "core/protocols/StreamingTranscriptionProvider.h"
#include "core/services/speech/SpeechSegmenter.h"
#include "platform/Mutex.h"
#include "platform/speech/WhisperEngine.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

namespace orvale {

class WhisperLiveTranscriptionService final : public StreamingTranscriptionProvider,
                                              public std::enable_shared_from_this<WhisperLiveTranscriptionService> {
public:
  // The loaded engine, loading it on the first call. Throws std::exception when it cannot.
  using PipelineSource = std::function<asio::awaitable<std::shared_ptr<platform::WhisperPipeline>>()>;

  struct Options {
    AIProvider provider = AIProvider::whisperKit;
    platform::WhisperDecodingOptions decoding;  // before the session's language and prompt
    SpeechSegmenter::Options segments;
    int threads = 0;  // per decode; 0: from the machine
    // The voice-activity model that finds the pauses; none, missing or unloadable: the level.
    std::optional<std::filesystem::path> voiceActivityModel;
  };

  // Publishes on `callbacks` (the main loop), the only executor the methods are called on.
  WhisperLiveTranscriptionService(PipelineSource source, asio::any_io_executor callbacks, Options options);
  ~WhisperLiveTranscriptionService() override;

  AIProvider providerId() const override { return options_.provider; }
  bool isConfigured() const override { return true; }
  StreamingConnectionState connectionState() const override;
  platform::Signal<std::string>& partialTranscriptPublisher() override { return partialSignal_; }
  platform::Signal<std::string>& finalTranscriptPublisher() override { return finalSignal_; }
  platform::Signal<>& sessionEndedPublisher() override { return endedSignal_; }
  bool partialsAreDelta() const override { return false; }

  // Loads the engine (the first time) and opens a session for audio at `sampleRate`; the
  // language and the prompt (its words favoured) go to every decode. Throws TranscriptionError:
  // transcriptionFailed when the engine cannot load, cancelled when disconnected meanwhile.
  asio::awaitable<void> connect(std::optional<Language> language, int sampleRate,
                                std::optional<std::string> transcriptionPrompt,
                                std::optional<std::string> instructions) override;
  using StreamingTranscriptionProvider::connect;
  // 16-bit little-endian mono PCM; ignored unless connected and not finishing.
  void sendAudio(const platform::Bytes& pcm) override;
  // Decodes the piece in progress after those already cut; then the session ends (final
  // transcripts, sessionEnded, disconnected). A disconnect afterwards does not drop it.
  void finishAudio() override;
  // Stops at once: pieces not yet decoded are dropped, the one decoding is cancelled.
  void disconnect() override;
  std::string fullTranscript() const override;

  // Pieces the engine has decoded, over the service's life.
  int piecesDecoded() const;
  // Whether the last session found its pauses with the voice-activity model.
  bool cutsByVoiceActivity() const;

private:
  struct Session;

  void setState(StreamingConnectionState next);
  // What a job on the decoder's strand needs: it runs after the service may be gone.
  struct PieceRun {
    std::weak_ptr<WhisperLiveTranscriptionService> service;
    asio::any_io_executor callbacks;
    std::shared_ptr<Session> session;
    int threads = 0;
    std::shared_ptr<std::atomic<int>> decoded;
    // Decodes the piece (none: nothing to decode) and delivers its text, or the failure.
    void decode(std::vector<float> piece, bool last) const;
    void deliver(std::string text, std::optional<std::string> failure, bool last) const;
  };
  PieceRun pieceRun(std::shared_ptr<Session> session);
  void delivered(const std::shared_ptr<Session>& session, std::string text, bool last);
  void failed(const std::shared_ptr<Session>& session, const std::string& reason);

  PipelineSource source_;
  asio::any_io_executor callbacks_;
  Options options_;
  asio::strand<asio::any_io_executor> decoder_;  // one decode at a time, in the order cut
  mutable platform::Mutex mutex_;
  StreamingConnectionState state_ ORVALE_GUARDED_BY(mutex_) = StreamingConnectionState::disconnected();
  std::string fullTranscript_ ORVALE_GUARDED_BY(mutex_);
  std::shared_ptr<Session> session_ ORVALE_GUARDED_BY(mutex_);
  std::shared_ptr<std::atomic<int>> piecesDecoded_ = std::make_shared<std::atomic<int>>(0);
  bool cutsByVoiceActivity_ = false;
  platform::Signal<std::string> partialSignal_;
  platform::Signal<std::string> finalSignal_;
  platform::Signal<> endedSignal_;
};

}  // namespace orvale
