#pragma once
// Formatting through OpenAI's chat-completion API, whole or streamed.

#include "core/models/AIProviderConfig.h"
#include "core/networking/HTTPClient.h"
#include "core/protocols/FormattingProvider.h"

#include <memory>
#include <string>
#include <string_view>

namespace orvale {

class OpenAIFormattingService : public StreamingFormattingProvider {
public:
  static constexpr std::string_view kDefaultBaseURL = "https://api.openai.com";
  static constexpr std::string_view kPath = "/v1/chat/completions";

  // Nothing unless the configuration is OpenAI's and its key is not empty. The model is the
  // configuration's formatting model, else the catalogue's default.
  static std::unique_ptr<OpenAIFormattingService> make(const AIProviderConfig& config,
                                                       HTTPClient& httpClient = HTTPClient::shared(),
                                                       std::string baseURL = std::string(kDefaultBaseURL));

  OpenAIFormattingService(std::string apiKey, std::string model, HTTPClient& httpClient,
                          std::string baseURL = std::string(kDefaultBaseURL));

  AIProvider providerId() const override { return AIProvider::openAI; }
  bool isConfigured() const override { return !apiKey_.empty(); }
  std::string model() const override { return model_; }
  std::string endpoint() const { return baseURL_ + std::string(kPath); }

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
  std::string apiKey_;
  std::string model_;
  HTTPClient& http_;
  std::string baseURL_;
};

}  // namespace orvale
