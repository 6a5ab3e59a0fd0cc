#pragma once
// Live transcription over AssemblyAI's universal streaming (v3) WebSocket: the options travel
// in the query (sample rate, PCM encoding, formatted turns, speech model, key terms), the key in
// the `Authorization` header, audio as binary frames. `Begin` confirms the session, `Turn`
// messages carry the turn being spoken (partials that replace each other) and, once the turn
// is formatted, its final text; `Terminate` asks for the last turns and `Termination` ends it.

#include "core/services/speech/WebSocketStreamingService.h"

#include <memory>
#include <optional>
#include <utility>

namespace orvale {

class AssemblyAIStreamingService final : public WebSocketStreamingServiceOf<AssemblyAIStreamingService> {
public:
  static constexpr AIProvider kProvider = AIProvider::assemblyAI;
  static constexpr std::string_view defaultBaseURL = "wss://streaming.assemblyai.com/v3/ws";
  static constexpr std::string_view englishModel = "universal-streaming-english";
  static constexpr std::string_view multilingualModel = "universal-streaming-multilingual";

  AssemblyAIStreamingService(std::string apiKey, std::string baseURL, asio::any_io_executor executor,
                             platform::Clock& clock = platform::Clock::system());

  bool partialsAreDelta() const override { return false; }

  // Kept with the service's settings; results are not filtered by it.
  double confidenceThreshold = 0.85;

  // The speech model for a language: English (or none) and the five other languages of the
  // multilingual model; nothing for a language neither model transcribes.
  static std::optional<std::string_view> speechModel(std::optional<Language> language);

protected:
  void validate(const SessionOptions& options) const override;
  Request makeRequest(const SessionOptions& options) const override;
  bool waitsForSessionReady() const override { return true; }
  void resetSessionState() override {
    lastPartial_.clear();
    unformattedTurn_.reset();
  }
  void handleText(const std::string& text) override;
  void encodeAudio(const platform::Bytes& pcm) override;
  void sendFinish() override;

private:
  void publishUnformattedTurn();

  std::string lastPartial_;
  std::optional<std::pair<int, std::string>> unformattedTurn_;  // turn order and text
};

}  // namespace orvale
