#pragma once
// Formatting through Google's Gemini generate-content API. The key travels in the
// x-goog-api-key header, never in the URL.

#include "core/networking/HTTPClient.h"
#include "core/protocols/FormattingProvider.h"

#include <string>
#include <string_view>

namespace orvale {

class GeminiService : public FormattingProvider {
public:
  static constexpr std::string_view kDefaultBaseURL = "https://generativelanguage.googleapis.com";

  // Always builds; an empty key is sent as is and the provider refuses it.
  GeminiService(std::string apiKey, std::string model, HTTPClient& httpClient = HTTPClient::shared(),
                std::string baseURL = std::string(kDefaultBaseURL));

  AIProvider providerId() const override { return AIProvider::google; }
  bool isConfigured() const override { return !apiKey_.empty(); }
  std::string model() const override { return model_; }
  // base + "/v1beta/models/<model>:generateContent", the model percent-encoded.
  std::string endpoint() const;

  using FormattingProvider::format;
  // Raw mode with no custom prompt and no context content returns the text without a request.
  asio::awaitable<std::string> format(std::string text, FormattingMode mode, std::optional<std::string> customPrompt,
                                      std::optional<PromptContext> context) override;

private:
  std::string apiKey_;
  std::string model_;
  HTTPClient& http_;
  std::string baseURL_;
};

}  // namespace orvale
