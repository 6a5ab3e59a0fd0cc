#pragma once
// Translation through the Google Cloud Translation API (basic, v2). The key travels in the
// x-goog-api-key header, never in the URL.

#include "core/models/AIProviderConfig.h"
#include "core/networking/HTTPClient.h"
#include "core/protocols/TranslationProvider.h"

#include <memory>
#include <string>
#include <string_view>

namespace orvale {

class GoogleTranslationService : public TranslationProvider {
public:
  static constexpr std::string_view kDefaultBaseURL = "https://translation.googleapis.com";
  static constexpr std::string_view kPath = "/language/translate/v2";

  // Nothing unless the configuration is Google's and its key is not empty.
  static std::unique_ptr<GoogleTranslationService> make(const AIProviderConfig& config,
                                                        HTTPClient& httpClient = HTTPClient::shared(),
                                                        std::string baseURL = std::string(kDefaultBaseURL));

  GoogleTranslationService(std::string apiKey, HTTPClient& httpClient,
                           std::string baseURL = std::string(kDefaultBaseURL));

  AIProvider providerId() const override { return AIProvider::google; }
  bool isConfigured() const override { return !apiKey_.empty(); }
  std::string model() const override { return "nmt"; }
  std::vector<Language> supportedLanguages() const override;
  std::string endpoint() const { return baseURL_ + std::string(kPath); }

  using TranslationProvider::translate;
  // Plain-text translation with the languages' Google codes; formality is not supported.
  asio::awaitable<std::string> translate(std::string text, std::optional<Language> from, Language to,
                                         std::optional<Formality> formality,
                                         std::optional<PromptContext> context) override;

private:
  std::string apiKey_;
  HTTPClient& http_;
  std::string baseURL_;
};

}  // namespace orvale
