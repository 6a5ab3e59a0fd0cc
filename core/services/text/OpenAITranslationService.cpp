#include "core/services/text/OpenAITranslationService.h"

#include "core/services/text/OpenAIChat.h"
#include "core/services/text/TextServiceSupport.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

namespace {
constexpr std::string_view kTranslationName = "OpenAI";
}

std::unique_ptr<OpenAITranslationService> OpenAITranslationService::make(const AIProviderConfig& config,
                                                                         HTTPClient& httpClient, std::string baseURL) {
  if (config.provider != AIProvider::openAI || config.apiKey.empty()) return nullptr;
  std::string model = config.translationModel.value_or(defaultLLMModel(AIProvider::openAI).value_or("gpt-4o-mini"));
  return std::make_unique<OpenAITranslationService>(config.apiKey, std::move(model), httpClient, std::move(baseURL));
}

OpenAITranslationService::OpenAITranslationService(std::string apiKey, std::string model, HTTPClient& httpClient,
                                                   std::string baseURL)
    : apiKey_(std::move(apiKey)), model_(std::move(model)), http_(httpClient), baseURL_(std::move(baseURL)) {}

std::vector<Language> OpenAITranslationService::supportedLanguages() const { return platform::allCases<Language>(); }

std::string OpenAITranslationService::systemPrompt(std::optional<Language> from, Language to,
                                                   std::optional<Formality> formality,
                                                   const std::optional<PromptContext>& context) {
  std::string prompt;
  if (context && context->hasContent()) {
    prompt = context->buildTranslationPrompt(to, from);
  } else {
    prompt = "You are a professional translator. Translate the user's text ";
    if (from) prompt += "from " + std::string(displayName(*from)) + " ";
    prompt += "to " + std::string(displayName(to)) +
              ". Keep the meaning, tone and formatting. Reply with the translation only, without explanations.";
  }
  if (formality == Formality::formal) prompt += "\nUse a formal register.";
  if (formality == Formality::informal) prompt += "\nUse an informal, casual register.";
  return prompt;
}

asio::awaitable<std::string> OpenAITranslationService::translate(std::string text, std::optional<Language> from,
                                                                 Language to, std::optional<Formality> formality,
                                                                 std::optional<PromptContext> context) {
  recordUsage(std::nullopt);
  auto body = openaichat::requestBody(model_, systemPrompt(from, to, formality, context), text, false);
  // Built before the await: GCC 12 cannot keep literal temporaries across it.
  HTTPHeaders headers{{"Authorization", "Bearer " + apiKey_}};
  std::string name(kTranslationName);
  auto reply = co_await textservice::postJSON(http_, endpoint(), std::move(body), std::move(headers), std::move(name));
  recordUsage(textservice::replyUsage(reply));
  co_return openaichat::replyText(reply, kTranslationName);
}

}  // namespace orvale
