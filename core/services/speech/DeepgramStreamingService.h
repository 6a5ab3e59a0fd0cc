#pragma once
// Live transcription over Deepgram's /v1/listen WebSocket: the options travel in the query
// (model, linear16 encoding, sample rate, interim results, language, vocabulary), the key in
// the `Authorization: Token` header, audio as binary frames, and `CloseStream` asks for the
// last results before the service closes the session. Interim results are partials that
// replace each other; each final result is one segment. While audio pauses a `KeepAlive`
// message goes every few seconds: the service closes a socket that hears nothing for ten.

#include "core/services/speech/WebSocketStreamingService.h"

#include <memory>

namespace orvale {

class DeepgramStreamingService final : public WebSocketStreamingServiceOf<DeepgramStreamingService> {
public:
  static constexpr AIProvider kProvider = AIProvider::deepgram;
  static constexpr std::string_view defaultBaseURL = "wss://api.deepgram.com/v1/listen";
  static constexpr std::string_view defaultModel = "nova-3";
  // Seconds between keep-alive checks; one goes when no audio was sent in the last interval.
  static constexpr double keepAliveInterval = 4.0;

  DeepgramStreamingService(std::string apiKey, std::string model, std::string baseURL, asio::any_io_executor executor,
                           platform::Clock& clock = platform::Clock::system());
  ~DeepgramStreamingService() override;

  bool partialsAreDelta() const override { return false; }
  const std::string& model() const { return model_; }

protected:
  void validate(const SessionOptions& options) const override;
  Request makeRequest(const SessionOptions& options) const override;
  void sessionOpened(const SessionOptions& options) override;
  void handleText(const std::string& text) override;
  void encodeAudio(const platform::Bytes& pcm) override;
  void sendFinish() override;
  TranscriptionError upgradeError(int status, const std::string& body, const SessionOptions& options) const override;

private:
  // The keep-alive loop's view of the service; it outlives the service by at most one beat.
  struct Pulse {
    DeepgramStreamingService* owner = nullptr;  // null once the service is gone
    int session = 0;                            // the session the running loop belongs to
    bool heardAudio = false;                    // audio went out since the last beat
  };
  static asio::awaitable<void> keepAlive(std::shared_ptr<Pulse> pulse, platform::Clock& clock, int session);

  std::string model_;
  asio::any_io_executor executor_;
  platform::Clock& clock_;
  std::shared_ptr<Pulse> pulse_;
};

}  // namespace orvale
