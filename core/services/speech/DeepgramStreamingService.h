#pragma once
// Live transcription over Deepgram's /v1/listen WebSocket: the options travel in the query
// (model, linear16 encoding, sample rate, interim results, language, vocabulary), the key in
// the `Authorization: Token` header, audio as binary frames, and `CloseStream` asks for the
// last results before the service closes the session. Interim results are partials that
// replace each other; each final result is one segment.

#include "core/models/AIProviderConfig.h"
#include "core/services/speech/WebSocketStreamingService.h"

#include <memory>

namespace orvale {

class DeepgramStreamingService final : public WebSocketStreamingService {
public:
  static constexpr std::string_view defaultBaseURL = "wss://api.deepgram.com/v1/listen";
  static constexpr std::string_view defaultModel = "nova-2";

  // Nothing unless the configuration is Deepgram's and carries a key.
  static std::unique_ptr<DeepgramStreamingService> make(const AIProviderConfig& config,
                                                        asio::any_io_executor executor,
                                                        platform::Clock& clock = platform::Clock::system());
  static std::unique_ptr<DeepgramStreamingService> make(const AIProviderConfig& config);

  DeepgramStreamingService(std::string apiKey, std::string model, std::string baseURL, asio::any_io_executor executor,
                           platform::Clock& clock = platform::Clock::system());

  AIProvider providerId() const override { return AIProvider::deepgram; }
  bool partialsAreDelta() const override { return false; }
  const std::string& model() const { return model_; }

protected:
  Request makeRequest(const SessionOptions& options) const override;
  void handleText(const std::string& text) override;
  void encodeAudio(const platform::Bytes& pcm) override;
  void sendFinish() override;
  TranscriptionError upgradeError(int status, const std::string& body, const SessionOptions& options) const override;

private:
  std::string model_;
  std::string baseURL_;
};

}  // namespace orvale
