#pragma once
// Language-model services that rewrite dictated text in a formatting mode, and those that
// can hand their answer over piece by piece.

#include "core/models/AIProvider.h"
#include "core/models/FormattingMode.h"
#include "core/models/PromptContext.h"
#include "core/models/TokenUsage.h"
#include "core/networking/AsyncStream.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

namespace asio = boost::asio;

class FormattingProvider {
public:
  virtual ~FormattingProvider() = default;

  virtual AIProvider providerId() const = 0;
  virtual bool isConfigured() const = 0;
  virtual std::string model() const = 0;
  // The rewritten text. A custom prompt replaces the mode's own instruction; the context
  // adds the user's context, memory and vocabulary. Throws the service's error.
  virtual asio::awaitable<std::string> format(std::string text, FormattingMode mode,
                                              std::optional<std::string> customPrompt,
                                              std::optional<PromptContext> context) = 0;

  asio::awaitable<std::string> format(std::string text, FormattingMode mode, std::optional<std::string> customPrompt);
  asio::awaitable<std::string> format(std::string text, FormattingMode mode);
  asio::awaitable<std::string> format(std::string text, FormattingMode mode, std::optional<PromptContext> context);
  // The text unchanged, without any call, for `raw`; otherwise format(text, mode).
  asio::awaitable<std::string> formatIfNeeded(std::string text, FormattingMode mode);

  // The tokens the last call counted in its reply; none before a call, for a call that sent
  // nothing, and for a service or a reply that does not say.
  // A streamed call's counts arrive with its last events: they are recorded once the stream
  // has ended, so a caller reads them after its last piece.
  std::optional<TokenUsage> lastUsage() const { return *lastUsage_; }

protected:
  void recordUsage(std::optional<TokenUsage> usage) { *lastUsage_ = usage; }
  // Records what a stream reports when it ends; a stream that outlives its service records
  // nothing.
  std::function<void(std::optional<TokenUsage>)> usageRecorder() const {
    return [slot = std::weak_ptr<std::optional<TokenUsage>>(lastUsage_)](std::optional<TokenUsage> usage) {
      if (auto held = slot.lock()) *held = usage;
    };
  }

private:
  std::shared_ptr<std::optional<TokenUsage>> lastUsage_ = std::make_shared<std::optional<TokenUsage>>();
};

using TextStream = AsyncStream<std::string>;

class StreamingFormattingProvider : public FormattingProvider {
public:
  virtual bool supportsStreaming() const { return false; }
  // Returns at once a stream of pieces that, joined in order, form the rewritten text. The
  // provided form, for a service that does not stream itself, runs `format` on the calling
  // executor and delivers its whole result as one piece (or ends with its error); that task
  // runs to its end even when the consumer stops reading.
  virtual asio::awaitable<TextStream> formatStreaming(std::string text, FormattingMode mode,
                                                      std::optional<std::string> customPrompt,
                                                      std::optional<PromptContext> context);

  asio::awaitable<TextStream> formatStreaming(std::string text, FormattingMode mode,
                                              std::optional<std::string> customPrompt);
  asio::awaitable<TextStream> formatStreaming(std::string text, FormattingMode mode,
                                              std::optional<PromptContext> context);
};

}  // namespace orvale
