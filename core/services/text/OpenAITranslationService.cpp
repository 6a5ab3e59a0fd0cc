/*
 * Translates text by describing the job in a system prompt and sending the text alone as the user
 * message. The prompt is put together by a static method that touches no state, so it can be
 * checked without a request. Each translation clears the recorded usage, runs one whole completion
 * through the chat account and records the counts the reply gives.
 */
#include "core/services/text/OpenAITranslationService.h"

namespace orvale {

std::unique_ptr<OpenAITranslationService> OpenAITranslationService::make(const AIProviderConfig& config,
                                                                         HTTPClient& httpClient, std::string baseURL) {
  auto chat = OpenAIChatAccount::from(config, config.translationModel, httpClient, std::move(baseURL));
  return chat ? std::make_unique<OpenAITranslationService>(std::move(*chat)) : nullptr;
}

// No language is filtered out: the list is the Language enumeration itself.
std::vector<Language> OpenAITranslationService::supportedLanguages() const { return platform::allCases<Language>(); }

std::string OpenAITranslationService::systemPrompt(std::optional<Language> from, Language to,
                                                   std::optional<Formality> formality,
                                                   const std::optional<PromptContext>& context) {
  std::string prompt;
  // A context that is present but empty is treated like none.
  if (context && context->hasContent()) {
    prompt = context->buildTranslationPrompt(to, from);
  } else {
    prompt = "You are a professional translator. Translate the user's text ";
    // Without a source language this part is dropped: English to French reads "text from English
    // to French.", an unknown source just "text to French."
    if (from) prompt += "from " + std::string(displayName(*from)) + " ";
    prompt += "to " + std::string(displayName(to)) +
              ". Keep the meaning, tone and formatting. Reply with the translation only, without explanations.";
  }
  // Comparing the optional directly is fine when it is empty: no formality, like a neutral one,
  // matches neither line and adds nothing.
  if (formality == Formality::formal) prompt += "\nUse a formal register.";
  if (formality == Formality::informal) prompt += "\nUse an informal, casual register.";
  return prompt;
}

asio::awaitable<std::string> OpenAITranslationService::translate(std::string text, std::optional<Language> from,
                                                                 Language to, std::optional<Formality> formality,
                                                                 std::optional<PromptContext> context) {
  recordUsage(std::nullopt);
  // The sink keeps `this`, so the service has to outlive the awaited call.
  co_return co_await chat_.complete(systemPrompt(from, to, formality, context), std::move(text),
                                    [this](std::optional<TokenUsage> usage) { recordUsage(usage); });
}

}  // namespace orvale
