#pragma once
// Batch transcription through Deepgram's pre-recorded audio endpoint: the file's bytes are the
// request body, the options travel in the query.

#include "core/models/AIProviderConfig.h"
#include "core/networking/HTTPClient.h"
#include "core/protocols/TranscriptionProvider.h"

#include <memory>
#include <string>
#include <string_view>

namespace orvale {

class DeepgramTranscriptionService : public TranscriptionProvider {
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
                               std::string baseURL = std::string(kDefaultBaseURL));

  AIProvider providerId() const override { return AIProvider::deepgram; }
  bool isConfigured() const override { return !apiKey_.empty(); }
  std::string model() const override { return model_; }
  std::string baseEndpoint() const { return baseURL_ + std::string(kPath); }
  double timeout() const { return timeout_; }
  void setTimeout(double seconds) { timeout_ = seconds; }

  using TranscriptionProvider::transcribe;
  // Query: the model, smart formatting, and the language's code, or language detection when
  // no language is given. The hint is not used: the endpoint takes no free-text prompt.
  asio::awaitable<std::string> transcribe(std::filesystem::path audioURL, std::optional<Language> language,
                                          std::optional<std::string> promptHint) override;
  // Lists the key's projects. Throws what the service's answer means (see speechservice::checkKey).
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
