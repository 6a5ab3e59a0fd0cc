#pragma once
// Translation through Microsoft's Azure Translator API (version 3.0), authenticated by the
// resource key and, for a regional resource, its region.

#include "core/models/AIProviderConfig.h"
#include "core/networking/HTTPClient.h"
#include "core/protocols/TranslationProvider.h"

#include <memory>
#include <string>
#include <string_view>

namespace orvale {

class AzureTranslatorService : public TranslationProvider {
public:
  static constexpr std::string_view kDefaultBaseURL = "https://api.cognitive.microsofttranslator.com";
  static constexpr std::string_view kPath = "/translate";
  static constexpr std::string_view kDetectPath = "/detect";

  // Nothing unless the configuration is Azure's and its key is not empty. Without a region
  // (a global resource) the region header is left out.
  static std::unique_ptr<AzureTranslatorService> make(const AIProviderConfig& config,
                                                      HTTPClient& httpClient = HTTPClient::shared(),
                                                      std::string baseURL = std::string(kDefaultBaseURL));

  AzureTranslatorService(std::string apiKey, std::string region, HTTPClient& httpClient,
                         std::string baseURL = std::string(kDefaultBaseURL));

  AIProvider providerId() const override { return AIProvider::azure; }
  bool isConfigured() const override { return !apiKey_.empty(); }
  std::string model() const override { return "azure-translator"; }
  std::vector<Language> supportedLanguages() const override;
  const std::string& region() const { return region_; }
  // base + "/translate?api-version=3.0&to=<code>[&from=<code>]" with the languages' Azure codes.
  std::string endpoint(std::optional<Language> from, Language to) const;

  // Detects the language of one character with `key` (POST /detect?api-version=3.0), with the
  // region header unless the region is empty or "global": an empty key throws apiKeyMissing,
  // a refused one (401000, a wrong region 401) apiKeyInvalid, any other answer what
  // speechservice::checkKey makes of it.
  asio::awaitable<void> checkAPIKey(std::string key);
  asio::awaitable<bool> validateAPIKey(std::string key);

  using TranslationProvider::translate;
  // Formality is not supported and is ignored.
  asio::awaitable<std::string> translate(std::string text, std::optional<Language> from, Language to,
                                         std::optional<Formality> formality,
                                         std::optional<PromptContext> context) override;

private:
  std::string apiKey_;
  std::string region_;
  HTTPClient& http_;
  std::string baseURL_;
};

}  // namespace orvale
