#include "core/services/text/AzureTranslatorService.h"

#include "core/services/speech/SpeechServiceSupport.h"
#include "core/services/text/TextServiceSupport.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

using platform::json::Json;

std::unique_ptr<AzureTranslatorService> AzureTranslatorService::make(const AIProviderConfig& config,
                                                                     HTTPClient& httpClient, std::string baseURL) {
  if (config.provider != AIProvider::azure || config.apiKey.empty()) return nullptr;
  // A global resource needs no region; a regional one names it.
  return std::make_unique<AzureTranslatorService>(config.apiKey, config.azureRegion.value_or(std::string()), httpClient,
                                                  std::move(baseURL));
}

AzureTranslatorService::AzureTranslatorService(std::string apiKey, std::string region, HTTPClient& httpClient,
                                               std::string baseURL)
    : apiKey_(std::move(apiKey)), region_(std::move(region)), http_(httpClient), baseURL_(std::move(baseURL)) {}

std::vector<Language> AzureTranslatorService::supportedLanguages() const { return platform::allCases<Language>(); }

std::string AzureTranslatorService::endpoint(std::optional<Language> from, Language to) const {
  // The codes are fixed letters and hyphens, safe in a query as they are.
  std::string url = baseURL_ + std::string(kPath) + "?api-version=3.0&to=" + std::string(azureCode(to));
  if (from) url += "&from=" + std::string(azureCode(*from));
  return url;
}

asio::awaitable<void> AzureTranslatorService::checkAPIKey(std::string key) {
  std::optional<URLRequest> request;
  HTTPHeaders headers{{"Ocp-Apim-Subscription-Key", key}, {"Content-Type", "application/json; charset=UTF-8"}};
  if (!region_.empty() && region_ != "global") headers.emplace("Ocp-Apim-Subscription-Region", region_);
  const std::string body = Json::array({Json{{"Text", "a"}}}).dump();
  try {
    request = speechservice::makeRequest("POST", baseURL_ + std::string(kDetectPath) + "?api-version=3.0", headers,
                                         platform::Bytes(body.begin(), body.end()), speechservice::kShortRequestTimeout);
  } catch (const TranscriptionError&) {
    request.reset();
  }
  co_await speechservice::checkKey(http_, key, std::move(request));
}

asio::awaitable<bool> AzureTranslatorService::validateAPIKey(std::string key) {
  co_return co_await speechservice::accepts(checkAPIKey(std::move(key)));
}

asio::awaitable<std::string> AzureTranslatorService::translate(std::string text, std::optional<Language> from,
                                                               Language to, std::optional<Formality>,
                                                               std::optional<PromptContext>) {
  Json body = Json::array({Json{{"Text", text}}});
  // Built before the await: GCC 12 cannot keep literal temporaries across it.
  HTTPHeaders headers{{"Ocp-Apim-Subscription-Key", apiKey_}};
  if (!region_.empty()) headers.emplace("Ocp-Apim-Subscription-Region", region_);
  std::string name = "Azure";
  auto reply = co_await textservice::postJSON(http_, endpoint(from, to), std::move(body), std::move(headers),
                                              std::move(name));
  if (auto translated = textservice::stringAt(reply, {std::size_t{0}, "translations", std::size_t{0}, "text"}))
    co_return *translated;
  throw TranscriptionError::unexpectedResponse("Failed to parse Azure response");
}

}  // namespace orvale
