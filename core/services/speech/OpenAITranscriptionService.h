#pragma once
// Batch transcription through OpenAI's audio transcription endpoint: the file goes up as a
// multipart form, the answer's text comes back with repeated passages removed.

#include "core/services/speech/KeyedTranscriptionService.h"

#include <string_view>

namespace orvale {

class OpenAITranscriptionService : public KeyedTranscriptionService {
public:
  static constexpr std::string_view kDefaultBaseURL = "https://api.openai.com";
  static constexpr std::string_view kPath = "/v1/audio/transcriptions";
  static constexpr std::string_view kModelsPath = "/v1/models";
  // Further attempts after a time-out or a stalled upload (timeout() is the idle time-out of
  // one upload attempt).
  static constexpr int kUploadRetries = 2;

  // Nothing unless the configuration is OpenAI's and its key is not empty. The model is the
  // configuration's transcription model, else the catalogue's default.
  static std::unique_ptr<OpenAITranscriptionService> make(const AIProviderConfig& config,
                                                          HTTPClient& httpClient = HTTPClient::shared(),
                                                          std::string baseURL = std::string(kDefaultBaseURL));

  OpenAITranscriptionService(std::string apiKey, std::string model, HTTPClient& httpClient,
                             std::string baseURL = std::string(kDefaultBaseURL))
      : KeyedTranscriptionService(std::move(apiKey), std::move(model), httpClient, std::move(baseURL)) {}

  AIProvider providerId() const override { return AIProvider::openAI; }
  std::string endpoint() const { return baseURL_ + std::string(kPath); }

  using TranscriptionProvider::transcribe;
  // Sends the model, "json" as the response format, the language's code and the hint as the
  // prompt (both only when given). An answer without text throws emptyResponse.
  asio::awaitable<std::string> transcribe(std::filesystem::path audioURL, std::optional<Language> language,
                                          std::optional<std::string> promptHint) override;
  // Lists the models with the key. Throws what the service's answer means (see speechservice::checkKey).
  asio::awaitable<void> checkAPIKey(std::string key) override;
};

}  // namespace orvale
