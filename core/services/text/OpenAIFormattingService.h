#pragma once
// Formatting through OpenAI's chat-completion API, whole or streamed.

#include "core/protocols/FormattingProvider.h"
#include "core/services/text/OpenAIChatAccount.h"

#include <memory>
#include <string>
#include <string_view>

namespace orvale {

class OpenAIFormattingService : public StreamingFormattingProvider {
public:
  static constexpr std::string_view kDefaultBaseURL = OpenAIChatAccount::kDefaultBaseURL;
  static constexpr std::string_view kPath = OpenAIChatAccount::kPath;

  // Nothing unless the configuration is OpenAI's and its key is not empty. The model is the
  // configuration's formatting model, else the catalogue's default.
  static std::unique_ptr<OpenAIFormattingService> make(const AIProviderConfig& config,
                                                       HTTPClient& httpClient = HTTPClient::shared(),
                                                       std::string baseURL = std::string(kDefaultBaseURL));

  OpenAIFormattingService(std::string apiKey, std::string model, HTTPClient& httpClient,
                          std::string baseURL = std::string(kDefaultBaseURL))
      : chat_(std::move(apiKey), std::move(model), httpClient, std::move(baseURL)) {}
  explicit OpenAIFormattingService(OpenAIChatAccount chat) : chat_(std::move(chat)) {}

  AIProvider providerId() const override { return AIProvider::openAI; }
  bool isConfigured() const override { return chat_.hasKey(); }
  std::string model() const override { return chat_.model(); }
  std::string endpoint() const { return chat_.endpoint(); }

  using FormattingProvider::format;
  using StreamingFormattingProvider::formatStreaming;
  // Raw mode with no custom prompt and no context content returns the text without a request.
  asio::awaitable<std::string> format(std::string text, FormattingMode mode, std::optional<std::string> customPrompt,
                                      std::optional<PromptContext> context) override;
  bool supportsStreaming() const override { return true; }
  asio::awaitable<TextStream> formatStreaming(std::string text, FormattingMode mode,
                                              std::optional<std::string> customPrompt,
                                              std::optional<PromptContext> context) override;

private:
  OpenAIChatAccount chat_;
};

}  // namespace orvale
