#pragma once
// Batch transcription through OpenAI's audio transcription endpoint: the file goes up as a
// multipart form, the answer's text comes back with repeated passages removed.

#include "core/services/speech/KeyedTranscriptionService.h"

#include <string_view>

namespace orvale {

class OpenAITranscriptionService : public KeyedTranscriptionServiceOf<OpenAITranscriptionService> {
public:
  static constexpr AIProvider kProvider = AIProvider::openAI;
  static constexpr std::string_view kDefaultBaseURL = "https://api.openai.com";
  static constexpr std::string_view kPath = "/v1/audio/transcriptions";
  // A key is checked by listing the models it reaches.
  static constexpr std::string_view kKeyCheckPath = "/v1/models";
  static HTTPHeaders keyHeaders(const std::string& key) { return {{"Authorization", "Bearer " + key}}; }
  // Further attempts after a time-out or a stalled upload (timeout() is the idle time-out of
  // one upload attempt).
  static constexpr int kUploadRetries = 2;

  using KeyedTranscriptionServiceOf::KeyedTranscriptionServiceOf;

  using TranscriptionProvider::transcribe;
  // Sends the model, "json" as the response format, the language's code and the hint as the
  // prompt (both only when given). An answer without text throws emptyResponse.
  asio::awaitable<std::string> transcribe(std::filesystem::path audioURL, std::optional<Language> language,
                                          std::optional<std::string> promptHint) override;
};

}  // namespace orvale
