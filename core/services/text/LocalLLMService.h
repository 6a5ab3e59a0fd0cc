#pragma once
// Formatting on a language-model server the user runs (Ollama, LM Studio or any
// OpenAI-compatible server). Ollama is spoken to through its native chat API, which streams
// line-delimited JSON; the others through the chat-completion API and its server-sent events.
// The server's bearer token, when one is set, is sent with every request.

#include "core/models/LocalProviderConfig.h"
#include "core/networking/HTTPClient.h"
#include "core/networking/URLSession.h"
#include "core/protocols/FormattingProvider.h"

#include <string>

namespace orvale {

class LocalLLMService : public StreamingFormattingProvider {
public:
  explicit LocalLLMService(LocalProviderConfig config, URLSession& session = URLSession::shared());

  AIProvider providerId() const override { return AIProvider::local; }
  bool isConfigured() const override { return !baseURL_.empty(); }
  // The configured default model, else the server kind's own default.
  std::string model() const override { return model_; }
  // The base address without a trailing slash and the kind's chat path.
  std::string endpoint() const;

  using FormattingProvider::format;
  using StreamingFormattingProvider::formatStreaming;
  // Raw mode with no custom prompt and no context content returns the text without a request.
  asio::awaitable<std::string> format(std::string text, FormattingMode mode, std::optional<std::string> customPrompt,
                                      std::optional<PromptContext> context) override;
  // As the configuration's streaming switch says.
  bool supportsStreaming() const override { return config_.streamingEnabled; }
  asio::awaitable<TextStream> formatStreaming(std::string text, FormattingMode mode,
                                              std::optional<std::string> customPrompt,
                                              std::optional<PromptContext> context) override;

private:
  bool isOllama() const { return config_.type == LocalProviderType::ollama; }
  HTTPHeaders headers() const;
  double timeout() const;

  LocalProviderConfig config_;
  std::string baseURL_;
  std::string model_;
  URLSession& session_;
  HTTPClient http_;
};

}  // namespace orvale
