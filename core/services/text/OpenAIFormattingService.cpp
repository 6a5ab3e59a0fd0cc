#include "core/services/text/OpenAIFormattingService.h"

#include "core/services/text/OpenAIChat.h"
#include "core/services/text/TextServiceSupport.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

namespace {
constexpr std::string_view kFormattingName = "OpenAI";
}

std::unique_ptr<OpenAIFormattingService> OpenAIFormattingService::make(const AIProviderConfig& config,
                                                                       HTTPClient& httpClient, std::string baseURL) {
  if (config.provider != AIProvider::openAI || config.apiKey.empty()) return nullptr;
  std::string model = config.formattingModel.value_or(defaultLLMModel(AIProvider::openAI).value_or("gpt-4o-mini"));
  return std::make_unique<OpenAIFormattingService>(config.apiKey, std::move(model), httpClient, std::move(baseURL));
}

OpenAIFormattingService::OpenAIFormattingService(std::string apiKey, std::string model, HTTPClient& httpClient,
                                                 std::string baseURL)
    : apiKey_(std::move(apiKey)), model_(std::move(model)), http_(httpClient), baseURL_(std::move(baseURL)) {}

asio::awaitable<std::string> OpenAIFormattingService::format(std::string text, FormattingMode mode,
                                                             std::optional<std::string> customPrompt,
                                                             std::optional<PromptContext> context) {
  recordUsage(std::nullopt);
  if (textservice::passesThrough(mode, customPrompt, context)) co_return text;
  auto body = openaichat::requestBody(model_, textservice::formattingSystemPrompt(mode, customPrompt, context), text,
                                      false);
  // Built before the await: GCC 12 cannot keep literal temporaries across it.
  HTTPHeaders headers{{"Authorization", "Bearer " + apiKey_}};
  std::string name(kFormattingName);
  auto reply = co_await textservice::postJSON(http_, endpoint(), std::move(body), std::move(headers), std::move(name));
  recordUsage(textservice::replyUsage(reply));
  co_return openaichat::replyText(reply, kFormattingName);
}

asio::awaitable<TextStream> OpenAIFormattingService::formatStreaming(std::string text, FormattingMode mode,
                                                                     std::optional<std::string> customPrompt,
                                                                     std::optional<PromptContext> context) {
  recordUsage(std::nullopt);
  if (textservice::passesThrough(mode, customPrompt, context))
    co_return co_await textservice::wholeTextStream(std::move(text));
  auto body = openaichat::requestBody(model_, textservice::formattingSystemPrompt(mode, customPrompt, context), text,
                                      true);
  HTTPHeaders headers{{"Authorization", "Bearer " + apiKey_}};
  textservice::StreamEventReader reader = [](const std::string& data) { return openaichat::streamStep(data, kFormattingName); };
  co_return co_await textservice::streamEvents(http_, endpoint(), std::move(body), std::move(headers),
                                               std::move(reader), textservice::kRequestTimeout, usageRecorder());
}

}  // namespace orvale
