#pragma once
// What the OpenAI text services (formatting, translation) hold and send alike: the key, the
// model, the HTTP client and the base address, and a chat completion asked with them, whole or
// streamed. Each service adds its own prompt and the usage it records.

#include "core/models/AIProviderConfig.h"
#include "core/networking/HTTPClient.h"
#include "core/protocols/FormattingProvider.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvale {

class OpenAIChatAccount {
public:
  static constexpr std::string_view kDefaultBaseURL = "https://api.openai.com";
  static constexpr std::string_view kPath = "/v1/chat/completions";

  OpenAIChatAccount(std::string apiKey, std::string model, HTTPClient& httpClient, std::string baseURL);

  // Nothing unless the configuration is OpenAI's and its key is not empty; `chosenModel` is the
  // configuration's model for the service's task, else the catalogue's default.
  static std::optional<OpenAIChatAccount> from(const AIProviderConfig& config,
                                               const std::optional<std::string>& chosenModel, HTTPClient& httpClient,
                                               std::string baseURL);

  bool hasKey() const { return !apiKey_.empty(); }
  const std::string& model() const { return model_; }
  std::string endpoint() const { return baseURL_ + std::string(kPath); }

  using UsageSink = std::function<void(std::optional<TokenUsage>)>;
  // One whole completion of `userMessage` under `systemPrompt`: the reply's text. `usage` hears
  // the token counts the reply states (also when it then has no text, which throws).
  asio::awaitable<std::string> complete(std::string systemPrompt, std::string userMessage, UsageSink usage) const;
  // The same completion streamed; `usage` hears the counts once the reply is whole.
  asio::awaitable<TextStream> stream(std::string systemPrompt, std::string userMessage, UsageSink usage) const;

private:
  std::string apiKey_;
  std::string model_;
  HTTPClient* http_;
  std::string baseURL_;
};

}  // namespace orvale
