#pragma once
// Translation through OpenAI's chat-completion API, honouring a formality.

#include "core/models/AIProviderConfig.h"
#include "core/networking/HTTPClient.h"
#include "core/protocols/TranslationProvider.h"

#include <memory>
#include <string>
#include <string_view>

namespace orvale {

class OpenAITranslationService : public TranslationProvider {
public:
  static constexpr std::string_view kDefaultBaseURL = "https://api.openai.com";
  static constexpr std::string_view kPath = "/v1/chat/completions";

  // Nothing unless the configuration is OpenAI's and its key is not empty. The model is the
  // configuration's translation model, else the catalogue's default.
  static std::unique_ptr<OpenAITranslationService> make(const AIProviderConfig& config,
                                                        HTTPClient& httpClient = HTTPClient::shared(),
                                                        std::string baseURL = std::string(kDefaultBaseURL));

  OpenAITranslationService(std::string apiKey, std::string model, HTTPClient& httpClient,
                           std::string baseURL = std::string(kDefaultBaseURL));

  AIProvider providerId() const override { return AIProvider::openAI; }
  bool isConfigured() const override { return !apiKey_.empty(); }
  std::string model() const override { return model_; }
  std::vector<Language> supportedLanguages() const override;
  bool supportsFormality() const override { return true; }
  std::string endpoint() const { return baseURL_ + std::string(kPath); }

  // The system prompt: the context's translation prompt when the context has content, else
  // this service's own; a formal or informal formality adds a sentence asking for it.
  static std::string systemPrompt(std::optional<Language> from, Language to, std::optional<Formality> formality,
                                  const std::optional<PromptContext>& context);

  using TranslationProvider::translate;
  asio::awaitable<std::string> translate(std::string text, std::optional<Language> from, Language to,
                                         std::optional<Formality> formality,
                                         std::optional<PromptContext> context) override;

private:
  std::string apiKey_;
  std::string model_;
  HTTPClient& http_;
  std::string baseURL_;
};

}  // namespace orvale
