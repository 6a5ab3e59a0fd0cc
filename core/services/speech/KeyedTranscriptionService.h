#pragma once
// What the batch transcription services reached with an API key share (Deepgram, ElevenLabs,
// OpenAI): the key, the model, the HTTP client, the service's base address and the time-out of
// one request, the check of a key and the making of a service from a provider's configuration.
// Each service adds its own request and the address it checks a key at.

#include "core/models/AIProviderConfig.h"
#include "core/networking/HTTPClient.h"
#include "core/protocols/TranscriptionProvider.h"

#include <memory>
#include <string>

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

  std::string apiKey_;
  std::string model_;
  HTTPClient& http_;
  std::string baseURL_;
  double timeout_;

private:
  static std::string configuredModel(const AIProviderConfig& config);
};

}  // namespace orvale
