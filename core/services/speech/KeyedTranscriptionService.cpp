#include "core/services/speech/KeyedTranscriptionService.h"

#include "core/services/speech/SpeechServiceSupport.h"

namespace orvale {

KeyedTranscriptionService::KeyedTranscriptionService(std::string apiKey, std::string model, HTTPClient& httpClient,
                                                     std::string baseURL)
    : apiKey_(std::move(apiKey)),
      model_(std::move(model)),
      http_(httpClient),
      baseURL_(std::move(baseURL)),
      timeout_(speechservice::kTranscriptionTimeout) {}

asio::awaitable<bool> KeyedTranscriptionService::validateAPIKey(std::string key) {
  co_return co_await speechservice::accepts(checkAPIKey(std::move(key)));
}

std::string KeyedTranscriptionService::configuredModel(const AIProviderConfig& config) {
  return speechservice::transcriptionModel(config);
}

}  // namespace orvale
