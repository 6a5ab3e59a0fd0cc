/*
 * Turns a translate call into one JSON POST and takes the first translation from the reply. make
 * is the guarded way in, returning null for another provider or an empty key, while the
 * constructor accepts what it is given. The HTTP client is held by reference, so it must outlive
 * the service and a translate call still in progress.
 */
#include "core/services/text/GoogleTranslationService.h"

#include "core/services/text/TextServiceSupport.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

using platform::json::Json;

std::unique_ptr<GoogleTranslationService> GoogleTranslationService::make(const AIProviderConfig& config,
                                                                         HTTPClient& httpClient, std::string baseURL) {
  if (config.provider != AIProvider::google || config.apiKey.empty()) return nullptr;
  return std::make_unique<GoogleTranslationService>(config.apiKey, httpClient, std::move(baseURL));
}

GoogleTranslationService::GoogleTranslationService(std::string apiKey, HTTPClient& httpClient, std::string baseURL)
    : apiKey_(std::move(apiKey)), http_(httpClient), baseURL_(std::move(baseURL)) {}

std::vector<Language> GoogleTranslationService::supportedLanguages() const { return platform::allCases<Language>(); }

asio::awaitable<std::string> GoogleTranslationService::translate(std::string text, std::optional<Language> from,
                                                                 Language to, std::optional<Formality>,
                                                                 std::optional<PromptContext>) {
  // "text" keeps the reply free of HTML entities.
  Json body{{"q", text}, {"target", std::string(googleCode(to))}, {"format", "text"}};
  // With no source language the field is left out altogether, and Google detects the language
  // itself.
  if (from) body["source"] = std::string(googleCode(*from));
  // Built before the await: GCC 12 cannot keep literal temporaries across it.
  HTTPHeaders headers{{"x-goog-api-key", apiKey_}};
  std::string name = "Google";
  auto reply = co_await textservice::postJSON(http_, endpoint(), std::move(body), std::move(headers), std::move(name));
  // Follows data, translations, first element, translatedText. A reply such as {"data":{}} breaks
  // off on the way and ends in the error below.
  if (auto translated = textservice::stringAt(reply, {"data", "translations", std::size_t{0}, "translatedText"}))
    co_return *translated;
  throw TranscriptionError::unexpectedResponse("Failed to parse Google response");
}

}  // namespace orvale
