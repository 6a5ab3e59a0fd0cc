/*
 * Formats text on a user-run model server, either as one whole reply or as a stream of pieces.
 * Both entry points clear the recorded usage, return the text untouched when there is nothing to
 * ask, build the system prompt and then branch on the server kind. Ollama gets its own body and a
 * line reader written here; other servers go through the shared chat-completion helpers. Token
 * counts are recorded after a whole reply arrives, or at the end of a complete Ollama stream, so
 * they are to be read after that point.
 */
#include "core/services/text/LocalLLMService.h"

#include "core/services/text/OpenAIChat.h"
#include "core/services/text/TextServiceSupport.h"
#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"

#include <boost/asio/this_coro.hpp>

namespace orvale {

namespace {

using platform::json::Json;
constexpr std::string_view kLocalServerName = "local server";
// The most of an error reply that is read for its message.

Json ollamaBody(const std::string& model, const std::string& system, const std::string& text, bool stream) {
  // Ollama streams when the flag is missing, so it is sent with the value false too.
  return Json{{"model", model},
              {"messages", Json::array({Json{{"role", "system"}, {"content", system}},
                                        Json{{"role", "user"}, {"content", text}}})},
              {"stream", stream}};
}

// One line of Ollama's streamed reply: {"message":{"content":...},"done":false}, ended by a
// line with "done": true that carries the counts; {"error": ...} reports a failure.
textservice::StreamStep ollamaStep(const std::string& line) {
  // A line that is not JSON, such as "<html>", throws here; the read loop catches it and fails the
  // stream.
  Json chunk = textservice::parseEvent(line, kLocalServerName);
  // By now the status was already 200, so a failure during generation can show up only as a line
  // in the body. It is tested before the content is read.
  if (auto error = chunk.find("error"); error != chunk.end())
    throw TranscriptionError::unexpectedResponse(textservice::providerErrorMessage(line).value_or("Stream error"));
  textservice::StreamStep step;
  step.piece = textservice::stringAt(chunk, {"message", "content"});
  auto done = chunk.find("done");
  // A missing or non-boolean "done" counts as not finished, without a failed conversion.
  step.end = done != chunk.end() && done->is_boolean() && done->get<bool>();
  if (step.end) textservice::readStreamUsage(chunk, "prompt_eval_count", "eval_count", step);
  return step;
}

// Streams Ollama's line-delimited JSON reply. Dropping the stream cancels the request.
asio::awaitable<TextStream> ollamaStream(URLSession& session, URLRequest request, textservice::StreamUsageSink usage) {
  auto executor = co_await asio::this_coro::executor;
  // The lambda runs on after this function returns, so it owns the request and the sink but holds
  // the session by address. The session must outlive the stream.
  URLSession* s = &session;
  co_return TextStream::start(executor, [s, request = std::move(request), usage = std::move(usage)](
                                            TextStream::Continuation out) -> asio::awaitable<void> {
    // Failures are copied out of the handlers as values and recorded on the stream once the
    // code has left them: nothing is rethrown or awaited inside a handler here.
    std::optional<TranscriptionError> failure;
    std::optional<std::pair<HTTPURLResponse, std::unique_ptr<ByteStream>>> opened;
    try {
      opened = co_await s->bytes(request);
    } catch (const URLError& e) {
      failure = translateTransportError(e);
    }
    if (failure) {
      out.fail(std::move(*failure));
      co_return;
    }
    // opened has a value here, because a failed open has already returned. The two references
    // point into it, so it must stay untouched while the body is read.
    auto& head = opened->first;
    auto& body = *opened->second;

    if (head.statusCode < 200 || head.statusCode > 299) {
      // Reads a bounded prefix, so a huge error page cannot fill memory.
      std::string text = co_await body.readPrefix(HTTPClient::maxErrorBodyBytes);
      out.fail(TranscriptionError::serverError(head.statusCode, textservice::providerErrorMessage(text)));
      co_return;
    }

    // Keeps the bytes after the last line feed between reads. If a read stops in the middle of a
    // line, that half waits here until the rest arrives.
    std::string buffer;
    bool complete = false;
    bool bodyEnded = false;
    std::optional<TokenUsage> counted;
    while (!complete && !failure && !bodyEnded) {
      std::optional<std::string> piece;
      try {
        piece = co_await body.next();
      } catch (const URLError& e) {
        failure = translateTransportError(e);
      }
      if (failure) break;
      if (piece) {
        buffer += *piece;
      } else {
        bodyEnded = true;
        buffer += '\n';  // a last line without its line feed still counts
      }
      std::size_t newline;
      while (!complete && !failure && (newline = buffer.find('\n')) != std::string::npos) {
        std::string line = buffer.substr(0, newline);
        // Removed before the line is examined; otherwise the continue for a blank line would find
        // the same line feed again and loop forever.
        buffer.erase(0, newline + 1);
        // Also drops the empty line that the added line feed makes when the body already ended
        // with one.
        if (platform::text::trimWhitespaceAndNewlines(line).empty()) continue;
        textservice::StreamStep step;
        try {
          step = ollamaStep(line);
        } catch (const TranscriptionError& e) {
          failure = e;
        }
        if (failure) break;
        if (step.inputTokens && step.outputTokens) counted = TokenUsage{*step.inputTokens, *step.outputTokens};
        // A false yield ends the coroutine without recording a failure or usage, and leaving it
        // releases the body, which cancels the request. Empty pieces, as in Ollama's last line,
        // are not passed on.
        if (step.piece && !step.piece->empty() && !co_await out.yield(std::move(*step.piece))) co_return;
        // Set after the yield, so text carried by the last line is still delivered.
        complete = step.end;
      }
    }
    // A body that closes after "Hel" with no "done": true is an error, though the consumer already
    // has that piece.
    if (!failure && !complete) failure = TranscriptionError::unexpectedResponse("The reply ended before it was complete");
    if (failure) {
      out.fail(std::move(*failure));
      co_return;
    }
    // Reached for a complete reply alone. Without both counts the sink receives an empty value,
    // not zeros.
    if (usage) usage(counted);
  });
}

std::string withoutTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

// config_ is declared first in the class and so is initialised first. The members after it must
// read config_, because the parameter has been moved from.
LocalLLMService::LocalLLMService(LocalProviderConfig config, URLSession& session)
    : config_(std::move(config)),
      baseURL_(withoutTrailingSlashes(config_.baseURL.empty() ? std::string(defaultURL(config_.type)) : config_.baseURL)),
      model_(config_.defaultModel && !config_.defaultModel->empty() ? *config_.defaultModel
                                                                      : std::string(defaultModel(config_.type))),
      session_(session),
      http_(session) {}

std::string LocalLLMService::endpoint() const { return baseURL_ + std::string(chatEndpoint(config_.type)); }

HTTPHeaders LocalLLMService::headers() const {
  if (config_.hasAuthentication()) return {{"Authorization", "Bearer " + *config_.authToken}};
  return {};
}

double LocalLLMService::timeout() const {
  // Zero or a negative setting selects the shared default, not an immediate timeout.
  return config_.timeoutSeconds > 0 ? static_cast<double>(config_.timeoutSeconds) : textservice::kRequestTimeout;
}

asio::awaitable<std::string> LocalLLMService::format(std::string text, FormattingMode mode,
                                                     std::optional<std::string> customPrompt,
                                                     std::optional<PromptContext> context) {
  // Cleared first, so a call that fails or sends nothing does not leave the previous call's counts
  // behind.
  recordUsage(std::nullopt);
  if (textservice::passesThrough(mode, customPrompt, context)) co_return text;
  const std::string system = textservice::formattingSystemPrompt(mode, customPrompt, context);
  if (isOllama()) {
    auto reply = co_await textservice::postJSON(http_, endpoint(), ollamaBody(model_, system, text, false), headers(),
                                                std::string(kLocalServerName), timeout());
    // Recorded before the content is looked up, so tokens are counted even if the reply turns out
    // to be unusable.
    recordUsage(textservice::replyUsage(reply));
    if (auto content = textservice::stringAt(reply, {"message", "content"})) co_return *content;
    throw TranscriptionError::unexpectedResponse("Failed to parse local server response");
  }
  auto reply = co_await textservice::postJSON(http_, endpoint(), openaichat::requestBody(model_, system, text, false),
                                              headers(), std::string(kLocalServerName), timeout());
  recordUsage(textservice::replyUsage(reply));
  co_return openaichat::replyText(reply, kLocalServerName);
}

asio::awaitable<TextStream> LocalLLMService::formatStreaming(std::string text, FormattingMode mode,
                                                             std::optional<std::string> customPrompt,
                                                             std::optional<PromptContext> context) {
  recordUsage(std::nullopt);
  if (textservice::passesThrough(mode, customPrompt, context))
    co_return co_await textservice::wholeTextStream(std::move(text));
  // With streaming off, the base class delivers the whole reply as one piece, and the request
  // carries "stream": false.
  if (!config_.streamingEnabled)
    co_return co_await StreamingFormattingProvider::formatStreaming(std::move(text), mode, std::move(customPrompt),
                                                                    std::move(context));
  const std::string system = textservice::formattingSystemPrompt(mode, customPrompt, context);
  if (isOllama()) {
    // Takes the session directly, since this stream is split at line feeds and not into
    // server-sent events.
    auto request = textservice::makeJSONRequest(endpoint(), ollamaBody(model_, system, text, true), headers(), timeout());
    co_return co_await ollamaStream(session_, std::move(request), usageRecorder());
  }
  textservice::StreamEventReader reader = [](const std::string& data) { return openaichat::streamStep(data, kLocalServerName); };
  co_return co_await textservice::streamEvents(http_, endpoint(), openaichat::requestBody(model_, system, text, true),
                                               headers(), std::move(reader), timeout(), usageRecorder());
}

}  // namespace orvale
