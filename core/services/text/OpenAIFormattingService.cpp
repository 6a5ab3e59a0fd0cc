/*
 * Formats text by sending it as the user message under a system prompt built from mode, custom
 * prompt and context. Both entry points first clear the recorded usage, then return the text
 * untouched if there is nothing to ask for, and otherwise delegate to the chat account. The
 * account reports token counts back through the usage recorder.
 */
#include "core/services/text/OpenAIFormattingService.h"

#include "core/services/text/TextServiceSupport.h"

namespace orvale {

std::unique_ptr<OpenAIFormattingService> OpenAIFormattingService::make(const AIProviderConfig& config,
                                                                       HTTPClient& httpClient, std::string baseURL) {
  auto chat = OpenAIChatAccount::from(config, config.formattingModel, httpClient, std::move(baseURL));
  return chat ? std::make_unique<OpenAIFormattingService>(std::move(*chat)) : nullptr;
}

asio::awaitable<std::string> OpenAIFormattingService::format(std::string text, FormattingMode mode,
                                                             std::optional<std::string> customPrompt,
                                                             std::optional<PromptContext> context) {
  // Cleared before the pass-through check, so neither a call without a request nor one that fails
  // shows the counts of the call before.
  recordUsage(std::nullopt);
  if (textservice::passesThrough(mode, customPrompt, context)) co_return text;
  co_return co_await chat_.complete(textservice::formattingSystemPrompt(mode, customPrompt, context), std::move(text),
                                    usageRecorder());
}

asio::awaitable<TextStream> OpenAIFormattingService::formatStreaming(std::string text, FormattingMode mode,
                                                                     std::optional<std::string> customPrompt,
                                                                     std::optional<PromptContext> context) {
  recordUsage(std::nullopt);
  // The caller still gets a stream here, one made from the unchanged text, so it needs no separate
  // path for raw mode.
  if (textservice::passesThrough(mode, customPrompt, context))
    co_return co_await textservice::wholeTextStream(std::move(text));
  co_return co_await chat_.stream(textservice::formattingSystemPrompt(mode, customPrompt, context), std::move(text),
                                  usageRecorder());
}

}  // namespace orvale
