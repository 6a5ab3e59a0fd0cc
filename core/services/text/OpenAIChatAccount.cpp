/*
 * Turns a provider configuration into an account, then asks it for a chat completion over HTTP,
 * whole or streamed. Both paths build their JSON body with openaichat and send it to the same
 * endpoint with a bearer header. The whole reply is parsed here after the await, while a stream
 * hands its parser and the usage sink on to textservice.
 */
#include "core/services/text/OpenAIChatAccount.h"

#include "core/services/text/OpenAIChat.h"
#include "core/services/text/TextServiceSupport.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

namespace {
constexpr std::string_view kProviderName = "OpenAI";
}

OpenAIChatAccount::OpenAIChatAccount(std::string apiKey, std::string model, HTTPClient& httpClient, std::string baseURL)
    : apiKey_(std::move(apiKey)), model_(std::move(model)), http_(&httpClient), baseURL_(std::move(baseURL)) {}

std::optional<OpenAIChatAccount> OpenAIChatAccount::from(const AIProviderConfig& config,
                                                         const std::optional<std::string>& chosenModel,
                                                         HTTPClient& httpClient, std::string baseURL) {
  if (config.provider != AIProvider::openAI || config.apiKey.empty()) return std::nullopt;
  // The service's own choice wins, then the catalogue's default, and the literal serves only if
  // the catalogue has none.
  std::string model = chosenModel.value_or(defaultLLMModel(AIProvider::openAI).value_or("gpt-4o-mini"));
  return OpenAIChatAccount(config.apiKey, std::move(model), httpClient, std::move(baseURL));
}

asio::awaitable<std::string> OpenAIChatAccount::complete(std::string systemPrompt, std::string userMessage,
                                                         UsageSink usage) const {
  auto body = openaichat::requestBody(model_, systemPrompt, userMessage, false);
  // Built before the await: GCC 12 cannot keep literal temporaries across it.
  HTTPHeaders headers{{"Authorization", "Bearer " + apiKey_}};
  std::string name(kProviderName);
  auto reply = co_await textservice::postJSON(*http_, endpoint(), std::move(body), std::move(headers), std::move(name));
  // Reported before the text is read, because replyText throws on a reply without text and the
  // counts would be lost with it.
  usage(textservice::replyUsage(reply));
  co_return openaichat::replyText(reply, kProviderName);
}

asio::awaitable<TextStream> OpenAIChatAccount::stream(std::string systemPrompt, std::string userMessage,
                                                      UsageSink usage) const {
  auto body = openaichat::requestBody(model_, systemPrompt, userMessage, true);
  HTTPHeaders headers{{"Authorization", "Bearer " + apiKey_}};
  // Captures nothing, so the reader stays valid after this coroutine's frame is gone;
  // kProviderName has static storage.
  textservice::StreamEventReader reader = [](const std::string& data) { return openaichat::streamStep(data, kProviderName); };
  co_return co_await textservice::streamEvents(*http_, endpoint(), std::move(body), std::move(headers),
                                               std::move(reader), textservice::kRequestTimeout, std::move(usage));
}

}  // namespace orvale
