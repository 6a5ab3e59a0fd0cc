#pragma once
// Translation through the DeepL API. Keys of the free plan (ending in ":fx") are sent to the
// free host, all others to the pro host.

#include "core/models/AIProviderConfig.h"
#include "core/networking/HTTPClient.h"
#include "core/protocols/TranslationProvider.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvale {

class DeepLTranslationService : public TranslationProvider {
public:
  static constexpr std::string_view kProBaseURL = "https://api.deepl.com";
  static constexpr std::string_view kFreeBaseURL = "https://api-free.deepl.com";
  static constexpr std::string_view kPath = "/v2/translate";
  static constexpr std::string_view kUsagePath = "/v2/usage";

  // Nothing unless the configuration is DeepL's and its key is not empty. Without a base
  // URL the host follows the key's plan.
  static std::unique_ptr<DeepLTranslationService> make(const AIProviderConfig& config,
                                                       HTTPClient& httpClient = HTTPClient::shared(),
                                                       std::optional<std::string> baseURL = std::nullopt);

  DeepLTranslationService(std::string apiKey, HTTPClient& httpClient, std::optional<std::string> baseURL = std::nullopt);

  AIProvider providerId() const override { return AIProvider::deepL; }
  bool isConfigured() const override { return !apiKey_.empty(); }
  std::string model() const override { return "deepl"; }
  std::vector<Language> supportedLanguages() const override;
  bool supportsFormality() const override { return true; }
  bool isFreeKey() const;
  std::string endpoint() const;
  // The base URL for a key: the given one, else the free host for a ":fx" key, else the pro host.
  std::string baseURL(std::string_view key) const;

  // Reads the key's usage (GET /v2/usage on the key's own host): an empty key throws
  // apiKeyMissing, a refused one (DeepL answers 403) apiKeyInvalid, any other answer what
  // speechservice::checkKey makes of it.
  asio::awaitable<void> checkAPIKey(std::string key);
  asio::awaitable<bool> validateAPIKey(std::string key);

  using TranslationProvider::translate;
  // Codes are the languages' DeepL codes; a formality is sent as DeepL's "prefer_*" value,
  // which the API applies where the target language has one and ignores elsewhere.
  asio::awaitable<std::string> translate(std::string text, std::optional<Language> from, Language to,
                                         std::optional<Formality> formality,
                                         std::optional<PromptContext> context) override;

private:
  std::string apiKey_;
  HTTPClient& http_;
  std::optional<std::string> baseURL_;
};

}  // namespace orvale
