#pragma once
// What the batch transcription services reached with an API key share (Deepgram, ElevenLabs,
// OpenAI): the key, the model, the HTTP client, the service's base address and the time-out of
// one request, the check of a key and the making of a service from a provider's configuration.
// A service derives from KeyedTranscriptionServiceOf<itself> and names its own constants (its
// provider, address and paths, and the headers its key travels in); it adds its own request.
//
//   class ExampleTranscriptionService : public KeyedTranscriptionServiceOf<ExampleTranscriptionService> {
//   public:
//     static constexpr AIProvider kProvider = AIProvider::openAI;
//     static constexpr std::string_view kDefaultBaseURL = "https://api.example.com";
//     static constexpr std::string_view kPath = "/v1/transcribe";
//     static constexpr std::string_view kKeyCheckPath = "/v1/account";  // asked for with the key to check it
//     static HTTPHeaders keyHeaders(const std::string& key) { return {{"Authorization", "Bearer " + key}}; }
//     using KeyedTranscriptionServiceOf::KeyedTranscriptionServiceOf;
//     asio::awaitable<std::string> transcribe(...) override;
//   };

#include "core/models/AIProviderConfig.h"
#include "core/networking/HTTPClient.h"
#include "core/protocols/TranscriptionProvider.h"

#include <memory>
#include <string>
#include <string_view>

namespace orvale {

class KeyedTranscriptionService : public TranscriptionProvider {
public:
  bool isConfigured() const override { return !apiKey_.empty(); }
  std::string model() const override { return model_; }
  // The time-out of one request, in seconds.
  double timeout() const { return timeout_; }
  void setTimeout(double seconds) { timeout_ = seconds; }

  // Asks the service whether it takes `key`. Throws what the service's answer means (see
  // speechservice::checkKey).
  virtual asio::awaitable<void> checkAPIKey(std::string key) = 0;
  // checkAPIKey's bool form.
  asio::awaitable<bool> validateAPIKey(std::string key) override;

protected:
  KeyedTranscriptionService(std::string apiKey, std::string model, HTTPClient& httpClient, std::string baseURL);

  // The service for `config`: nothing unless the configuration is `provider`'s and its key is
  // not empty. The model is the configuration's transcription model, else the catalogue's default.
  template <class Service>
  static std::unique_ptr<Service> makeFor(AIProvider provider, const AIProviderConfig& config, HTTPClient& httpClient,
                                          std::string baseURL) {
    if (config.provider != provider || config.apiKey.empty()) return nullptr;
    return std::make_unique<Service>(config.apiKey, configuredModel(config), httpClient, std::move(baseURL));
  }
  // Asks for `path` of the service with `headers`, the ones that carry `key`. Throws what the
  // service's answer means (see speechservice::checkKey).
  asio::awaitable<void> checkKeyAt(std::string path, HTTPHeaders headers, std::string key);

  std::string apiKey_;
  std::string model_;
  HTTPClient& http_;
  std::string baseURL_;
  double timeout_;

private:
  static std::string configuredModel(const AIProviderConfig& config);
};

template <class Service>
class KeyedTranscriptionServiceOf : public KeyedTranscriptionService {
public:
  // Nothing unless the configuration is the service's provider's and its key is not empty. The
  // model is the configuration's transcription model, else the catalogue's default.
  static std::unique_ptr<Service> make(const AIProviderConfig& config, HTTPClient& httpClient = HTTPClient::shared(),
                                       std::string baseURL = std::string(Service::kDefaultBaseURL)) {
    return makeFor<Service>(Service::kProvider, config, httpClient, std::move(baseURL));
  }

  KeyedTranscriptionServiceOf(std::string apiKey, std::string model, HTTPClient& httpClient,
                              std::string baseURL = std::string(Service::kDefaultBaseURL))
      : KeyedTranscriptionService(std::move(apiKey), std::move(model), httpClient, std::move(baseURL)) {}

  AIProvider providerId() const override { return Service::kProvider; }
  // Where a file is sent: the base address and the service's path.
  std::string endpoint() const { return baseURL_ + std::string(Service::kPath); }
  // Asks for the service's key-check path with the key.
  asio::awaitable<void> checkAPIKey(std::string key) override {
    auto headers = Service::keyHeaders(key);
    return checkKeyAt(std::string(Service::kKeyCheckPath), std::move(headers), std::move(key));
  }
};

}  // namespace orvale
