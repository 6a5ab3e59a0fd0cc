/*
 * Reduces the shorter `format` and `formatStreaming` forms to the four-argument virtual ones,
 * filling whatever the caller left out with `nullopt`. A service therefore implements only the
 * full `format`; streaming falls back to running it in a separate task that feeds the returned
 * stream.
 */
#include "core/protocols/FormattingProvider.h"

#include <boost/asio/this_coro.hpp>

namespace orvale {

asio::awaitable<std::string> FormattingProvider::format(std::string text, FormattingMode mode,
                                                        std::optional<std::string> customPrompt) {
  // Hands back the virtual call's awaitable directly, so no extra coroutine is created. The
  // strings are moved into by-value parameters and need not outlive this call.
  return format(std::move(text), mode, std::move(customPrompt), std::nullopt);
}

asio::awaitable<std::string> FormattingProvider::format(std::string text, FormattingMode mode) {
  return format(std::move(text), mode, std::nullopt, std::nullopt);
}

asio::awaitable<std::string> FormattingProvider::format(std::string text, FormattingMode mode,
                                                        std::optional<PromptContext> context) {
  return format(std::move(text), mode, std::nullopt, std::move(context));
}

asio::awaitable<std::string> FormattingProvider::formatIfNeeded(std::string text, FormattingMode mode) {
  // Returns before the service is touched, so neither an unconfigured service nor an earlier
  // `lastUsage` matters for raw text.
  if (mode == FormattingMode::raw) co_return text;
  co_return co_await format(std::move(text), mode, std::nullopt, std::nullopt);
}

asio::awaitable<TextStream> StreamingFormattingProvider::formatStreaming(std::string text, FormattingMode mode,
                                                                         std::optional<std::string> customPrompt,
                                                                         std::optional<PromptContext> context) {
  auto executor = co_await asio::this_coro::executor;
  // The task captures `this` without owning it and is not tied to the consumer, so the provider
  // must stay alive until the task ends, even if the stream is dropped.
  co_return TextStream::start(
      executor,
      [this, text = std::move(text), mode, customPrompt = std::move(customPrompt),
       context = std::move(context)](TextStream::Continuation out) mutable -> asio::awaitable<void> {
        // The lambda is `mutable` so that the captured arguments can be moved on. An exception
        // from `format` leaves before anything is yielded, so a failed stream holds no pieces.
        auto whole = co_await format(std::move(text), mode, std::move(customPrompt), std::move(context));
        co_await out.yield(std::move(whole));
      },
      /*tiedToConsumer*/ false, /*capacity*/ 2);
}

asio::awaitable<TextStream> StreamingFormattingProvider::formatStreaming(std::string text, FormattingMode mode,
                                                                         std::optional<std::string> customPrompt) {
  return formatStreaming(std::move(text), mode, std::move(customPrompt), std::nullopt);
}

asio::awaitable<TextStream> StreamingFormattingProvider::formatStreaming(std::string text, FormattingMode mode,
                                                                         std::optional<PromptContext> context) {
  return formatStreaming(std::move(text), mode, std::nullopt, std::move(context));
}

}  // namespace orvale
