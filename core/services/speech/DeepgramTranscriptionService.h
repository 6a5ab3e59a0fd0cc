#pragma once
// Batch transcription through Deepgram's pre-recorded audio endpoint: the file's bytes are the
// request body, the options travel in the query.

#include "core/services/speech/KeyedTranscriptionService.h"

#include <string_view>

namespace orvale {

class DeepgramTranscriptionService : public KeyedTranscriptionService {
public:
  static constexpr std::string_view kDefaultBaseURL = "https://api.deepgram.com";
  static constexpr std::string_view kPath = "/v1/listen";
  static constexpr std::string_view kProjectsPath = "/v1/projects";

  // Nothing unless the configuration is Deepgram's and its key is not empty. The model is the
  // configuration's transcription model, else the catalogue's default.
  static std::unique_ptr<DeepgramTranscriptionService> make(const AIProviderConfig& config,
                                                            HTTPClient& httpClient = HTTPClient::shared(),
                                                            std::string baseURL = std::string(kDefaultBaseURL));

  DeepgramTranscriptionService(std::string apiKey, std::string model, HTTPClient& httpClient,
                               std::string baseURL = std::string(kDefaultBaseURL))
      : KeyedTranscriptionService(std::move(apiKey), std::move(model), httpClient, std::move(baseURL)) {}

  AIProvider providerId() const override { return AIProvider::deepgram; }
  std::string baseEndpoint() const { return baseURL_ + std::string(kPath); }

  using TranscriptionProvider::transcribe;
  // Query: the model, smart formatting, and the language's code, or language detection when
  // no language is given. The hint is not used: the endpoint takes no free-text prompt.
  asio::awaitable<std::string> transcribe(std::filesystem::path audioURL, std::optional<Language> language,
                                          std::optional<std::string> promptHint) override;
  // Lists the key's projects. Throws what the service's answer means (see speechservice::checkKey).
  asio::awaitable<void> checkAPIKey(std::string key) override;
};

}  // namespace orvale
