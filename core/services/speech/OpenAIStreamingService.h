#pragma once
// Live transcription over OpenAI's realtime API in its transcription mode: the session is set
// up with one `session.update` of type "transcription" whose `audio.input` holds the format,
// the model, language and prompt, and the server-side turn detection,
// audio goes in as base64 `input_audio_buffer.append` events of 24 kHz PCM, and each turn
// arrives as text deltas (partials, to be appended) and one completed transcript (the final).

#include "core/services/speech/WebSocketStreamingService.h"

#include <deque>
#include <map>
#include <memory>

namespace orvale {

class OpenAIStreamingService final : public WebSocketStreamingServiceOf<OpenAIStreamingService> {
public:
  static constexpr AIProvider kProvider = AIProvider::openAI;
  static constexpr std::string_view defaultBaseURL = "wss://api.openai.com/v1/realtime";
  static constexpr std::string_view defaultModel = "gpt-4o-transcribe";
  // The only PCM rate the realtime API takes.
  static constexpr int requiredSampleRate = 24000;

  OpenAIStreamingService(std::string apiKey, std::string model, std::string baseURL, asio::any_io_executor executor,
                         platform::Clock& clock = platform::Clock::system());

  bool partialsAreDelta() const override { return true; }
  const std::string& model() const { return model_; }

protected:
  void validate(const SessionOptions& options) const override;
  Request makeRequest(const SessionOptions& options) const override;
  void sessionOpened(const SessionOptions& options) override;
  bool waitsForSessionReady() const override { return true; }
  void resetSessionState() override;
  void handleText(const std::string& text) override;
  void encodeAudio(const platform::Bytes& pcm) override;
  void sendFinish() override;

private:
  // Completed turns are published in the order their audio was committed, even when the
  // service finishes a later turn first.
  void flushCompletedTurns();

  std::string model_;
  std::deque<std::string> committedItems_;
  std::map<std::string, std::optional<std::string>> completedItems_;  // text, or none when it failed
};

}  // namespace orvale
