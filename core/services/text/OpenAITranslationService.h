#pragma once
// Translation through OpenAI's chat-completion API, honouring a formality.

#include "core/protocols/TranslationProvider.h"
#include "core/services/text/OpenAIChatAccount.h"

#include <memory>
#include <string>
#include <string_view>

namespace orvale {

class OpenAITranslationService : public TranslationProvider {
public:
  static constexpr std::string_view kDefaultBaseURL = OpenAIChatAccount::kDefaultBaseURL;
  static constexpr std::string_view kPath = OpenAIChatAccount::kPath;

  // Nothing unless the configuration is OpenAI's and its key is not empty. The model is the
  // configuration's translation model, else the catalogue's default.
  static std::unique_ptr<OpenAITranslationService> make(const AIProviderConfig& config,
                                                        HTTPClient& httpClient = HTTPClient::shared(),
                                                        std::string baseURL = std::string(kDefaultBaseURL));

  OpenAITranslationService(std::string apiKey, std::string model, HTTPClient& httpClient,
                           std::string baseURL = std::string(kDefaultBaseURL))
      : chat_(std::move(apiKey), std::move(model), httpClient, std::move(baseURL)) {}
  explicit OpenAITranslationService(OpenAIChatAccount chat) : chat_(std::move(chat)) {}

  AIProvider providerId() const override { return AIProvider::openAI; }
  bool isConfigured() const override { return chat_.hasKey(); }
  std::string model() const override { return chat_.model(); }
  std::vector<Language> supportedLanguages() const override;
  bool supportsFormality() const override { return true; }
  std::string endpoint() const { return chat_.endpoint(); }

  // The system prompt: the context's translation prompt when the context has content, else
  // this service's own; a formal or informal formality adds a sentence asking for it.
  static std::string systemPrompt(std::optional<Language> from, Language to, std::optional<Formality> formality,
                                  const std::optional<PromptContext>& context);

  using TranslationProvider::translate;
  asio::awaitable<std::string> translate(std::string text, std::optional<Language> from, Language to,
                                         std::optional<Formality> formality,
                                         std::optional<PromptContext> context) override;

private:
  OpenAIChatAccount chat_;
};

}  // namespace orvale
