/*
 * Turns a translate call into one JSON POST to DeepL and picks the translated text out of the
 * reply. Translation and key checking both find their host through baseURL(key), the first with
 * the stored key and the second with the key under test. Sending is left to the shared service
 * helpers, so what remains here is the body, the authorization header and the shape of the reply.
 */
#include "core/services/text/DeepLTranslationService.h"

#include "core/services/speech/SpeechServiceSupport.h"

#include "core/services/text/TextServiceSupport.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

using platform::json::Json;

std::unique_ptr<DeepLTranslationService> DeepLTranslationService::make(const AIProviderConfig& config,
                                                                       HTTPClient& httpClient,
                                                                       std::optional<std::string> baseURL) {
  if (config.provider != AIProvider::deepL || config.apiKey.empty()) return nullptr;
  return std::make_unique<DeepLTranslationService>(config.apiKey, httpClient, std::move(baseURL));
}

// The client is kept by reference, so it must outlive the service and any call still running on
// it.
DeepLTranslationService::DeepLTranslationService(std::string apiKey, HTTPClient& httpClient,
                                                 std::optional<std::string> baseURL)
    : apiKey_(std::move(apiKey)), http_(httpClient), baseURL_(std::move(baseURL)) {}

std::vector<Language> DeepLTranslationService::supportedLanguages() const { return platform::allCases<Language>(); }

bool DeepLTranslationService::isFreeKey() const { return apiKey_.ends_with(":fx"); }

std::string DeepLTranslationService::baseURL(std::string_view key) const {
  // A given base URL wins over the key's plan, so even a ":fx" key goes there.
  if (baseURL_) return *baseURL_;
  return std::string(key.ends_with(":fx") ? kFreeBaseURL : kProBaseURL);
}

std::string DeepLTranslationService::endpoint() const { return baseURL(apiKey_) + std::string(kPath); }

// Works on the key passed in, not on apiKey_, so a key can be tested before any service holds it.
// Taking it by value keeps it alive while the coroutine is suspended.
asio::awaitable<void> DeepLTranslationService::checkAPIKey(std::string key) {
  auto request = speechservice::keyCheckRequest(baseURL(key) + std::string(kUsagePath),
                                                {{"Authorization", "DeepL-Auth-Key " + key}});
  co_await speechservice::checkKey(http_, key, std::move(request));
}

asio::awaitable<bool> DeepLTranslationService::validateAPIKey(std::string key) {
  // An asio awaitable does not start until awaited, so whatever the check throws surfaces inside
  // accepts and not on this line.
  co_return co_await speechservice::accepts(checkAPIKey(std::move(key)));
}

asio::awaitable<std::string> DeepLTranslationService::translate(std::string text, std::optional<Language> from,
                                                                Language to, std::optional<Formality> formality,
                                                                std::optional<PromptContext>) {
  // DeepL takes a list of texts; one is sent, which is why only the first translation is read
  // below. Targets and sources use separate code lookups: Portuguese is PT-BR as a target but PT
  // as a source.
  Json body{{"text", Json::array({text})}, {"target_lang", std::string(deepLTargetCode(to))}};
  // Left out when unknown, which makes DeepL detect the source language.
  if (from) body["source_lang"] = std::string(deepLCode(*from));
  if (formality) body["formality"] = std::string(deepLValue(*formality));
  // Built before the await: GCC 12 cannot keep literal temporaries across it.
  HTTPHeaders headers{{"Authorization", "DeepL-Auth-Key " + apiKey_}};
  std::string name = "DeepL";
  auto reply = co_await textservice::postJSON(http_, endpoint(), std::move(body), std::move(headers), std::move(name));
  if (reply.is_object()) {
    auto translations = reply.find("translations");
    // Each level is checked before it is entered: {"translations":[]} stops at the empty test and
    // falls through to the throw.
    if (translations != reply.end() && translations->is_array() && !translations->empty() &&
        (*translations)[0].is_object()) {
      auto t = (*translations)[0].find("text");
      if (t != (*translations)[0].end() && t->is_string()) co_return t->get<std::string>();
    }
  }
  throw TranscriptionError::unexpectedResponse("Failed to parse DeepL response");
}

}  // namespace orvale
