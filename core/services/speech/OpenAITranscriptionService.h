#pragma once
// Batch transcription through OpenAI's audio transcription endpoint: the file goes up as a
// multipart form, the answer's text comes back with repeated passages removed.

#include "core/models/AIProviderConfig.h"
#include "core/networking/HTTPClient.h"
#include "core/protocols/TranscriptionProvider.h"

#include <memory>
#include <string>
#include <string_view>

namespace orvale {

class OpenAITranscriptionService : public TranscriptionProvider {
public:
  static constexpr std::string_view kDefaultBaseURL = "https://api.openai.com";
  static constexpr std::string_view kPath = "/v1/audio/transcriptions";
  static constexpr std::string_view kModelsPath = "/v1/models";
  // Further attempts after a time-out or a stalled upload.
  static constexpr int kUploadRetries = 2;

  // Nothing unless the configuration is OpenAI's and its key is not empty. The model is the
  // configuration's transcription model, else the catalogue's default.
  static std::unique_ptr<OpenAITranscriptionService> make(const AIProviderConfig& config,
                                                          HTTPClient& httpClient = HTTPClient::shared(),
                                                          std::string baseURL = std::string(kDefaultBaseURL));

  OpenAITranscriptionService(std::string apiKey, std::string model, HTTPClient& httpClient,
                             std::string baseURL = std::string(kDefaultBaseURL));

  AIProvider providerId() const override { return AIProvider::openAI; }
  bool isConfigured() const override { return !apiKey_.empty(); }
  std::string model() const override { return model_; }
  std::string endpoint() const { return baseURL_ + std::string(kPath); }
  // Idle time-out of one upload attempt, in seconds.
  double timeout() const { return timeout_; }
  void setTimeout(double seconds) { timeout_ = seconds; }

  using TranscriptionProvider::transcribe;
  // Sends the model, "json" as the response format, the language's code and the hint as the
  // prompt (both only when given). An answer without text throws emptyResponse.
  asio::awaitable<std::string> transcribe(std::filesystem::path audioURL, std::optional<Language> language,
                                          std::optional<std::string> promptHint) override;
  // Lists the models with the key. Throws what the service's answer means (see speechservice::checkKey).
  asio::awaitable<void> checkAPIKey(std::string key);
  // checkAPIKey's bool form.
  asio::awaitable<bool> validateAPIKey(std::string key) override;

private:
  std::string apiKey_;
  std::string model_;
  HTTPClient& http_;
  std::string baseURL_;
  double timeout_;
};

}  // namespace orvale
