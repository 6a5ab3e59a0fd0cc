/*
 * Runs the key check that key-based batch transcription services share: validateAPIKey awaits the
 * derived class's checkAPIKey, which comes back through checkKeyAt to the HTTP client, and turns
 * the outcome into a bool.
 */
#include "core/services/speech/KeyedTranscriptionService.h"

#include "core/services/speech/SpeechServiceSupport.h"

namespace orvale {

// The HTTP client is kept by reference, so it has to outlive the service.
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

asio::awaitable<void> KeyedTranscriptionService::checkKeyAt(std::string path, HTTPHeaders headers, std::string key) {
  auto request = speechservice::keyCheckRequest(baseURL_ + path, headers);
  co_await speechservice::checkKey(http_, key, std::move(request));
}

std::string KeyedTranscriptionService::configuredModel(const AIProviderConfig& config) {
  return speechservice::transcriptionModel(config);
}

}  // namespace orvale
