#pragma once
// Formatting through Anthropic's messages API, whole or streamed as typed events.

#include "core/networking/HTTPClient.h"
#include "core/protocols/FormattingProvider.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvale {

class AnthropicService : public StreamingFormattingProvider {
public:
  static constexpr std::string_view kDefaultBaseURL = "https://api.anthropic.com";
  static constexpr std::string_view kPath = "/v1/messages";
  static constexpr std::string_view kModelsPath = "/v1/models";
  static constexpr std::string_view kAPIVersion = "2023-06-01";
  static constexpr int kMaxTokens = 4096;

  // Always builds; an empty key is sent as is and the provider refuses it.
  AnthropicService(std::string apiKey, std::string model, HTTPClient& httpClient = HTTPClient::shared(),
                   std::string baseURL = std::string(kDefaultBaseURL));

  AIProvider providerId() const override { return AIProvider::anthropic; }
  bool isConfigured() const override { return !apiKey_.empty(); }
  std::string model() const override { return model_; }
  std::string endpoint() const { return baseURL_ + std::string(kPath); }

  using FormattingProvider::format;
  using StreamingFormattingProvider::formatStreaming;
  // Raw mode with no custom prompt and no context content returns the text without a request.
  asio::awaitable<std::string> format(std::string text, FormattingMode mode, std::optional<std::string> customPrompt,
                                      std::optional<PromptContext> context) override;
  bool supportsStreaming() const override { return true; }

  // The ids of the models the key's account may use (GET /v1/models, newest first, read page
  // by page): an empty key throws apiKeyMissing, a refused one apiKeyInvalid, any other failing
  // answer what speechservice::statusError makes of it, a list it cannot read unexpectedResponse.
  static constexpr int kModelsPageSize = 1000;
  static constexpr int kMaxModelPages = 10;
  asio::awaitable<std::vector<std::string>> listModels(std::string key);
  // The key check is the account's listing.
  asio::awaitable<void> checkAPIKey(std::string key);
  asio::awaitable<bool> validateAPIKey(std::string key);
  asio::awaitable<TextStream> formatStreaming(std::string text, FormattingMode mode,
                                              std::optional<std::string> customPrompt,
                                              std::optional<PromptContext> context) override;

private:
  HTTPHeaders headers() const;

  std::string apiKey_;
  std::string model_;
  HTTPClient& http_;
  std::string baseURL_;
};

}  // namespace orvale
