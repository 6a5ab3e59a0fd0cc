/*
 * Turns text into a formatting request for the messages API and reads the answer either as one
 * JSON reply or as a stream of events. Both paths first clear the recorded token usage, return the
 * text untouched when no formatting is called for, and otherwise share one body builder and one
 * set of headers. The whole reply is parsed here, while the streamed one is handed to a shared
 * reader that calls `streamStep` for its events. Key checks take a separate path: they list the
 * account's models with the key passed in, not the stored one.
 */
#include "core/services/text/AnthropicService.h"

#include "core/networking/URLEncoding.h"
#include "core/services/speech/SpeechServiceSupport.h"

#include "core/services/text/TextServiceSupport.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

namespace {

constexpr std::string_view kAnthropicName = "Anthropic";
using platform::json::Json;

// The system prompt travels as a top-level field beside `messages`, which holds just the one user
// turn. The `stream` field is left out entirely for a whole reply.
Json requestBody(const std::string& model, const std::string& system, const std::string& text, bool stream) {
  Json body{{"model", model},
            {"max_tokens", AnthropicService::kMaxTokens},
            {"system", system},
            {"messages", Json::array({Json{{"role", "user"}, {"content", text}}})}};
  if (stream) body["stream"] = true;
  return body;
}

// The text blocks of the reply's content, joined.
std::string replyText(const Json& reply) {
  auto content = reply.is_object() ? reply.find("content") : reply.end();
  if (reply.is_object() && content != reply.end() && content->is_array()) {
    std::string text;
    bool found = false;
    for (const auto& block : *content) {
      // Blocks of other types are skipped, not treated as errors: text "Hello", a non-text block,
      // then text " world" gives "Hello world", with no separator added.
      if (!block.is_object() || block.value("type", "") != "text") continue;
      auto t = block.find("text");
      if (t == block.end() || !t->is_string()) continue;
      text += t->get<std::string>();
      // Tells an empty answer from a missing one: a text block holding "" returns "", while an
      // empty `content` array falls through to the throw.
      found = true;
    }
    if (found) return text;
  }
  throw TranscriptionError::unexpectedResponse("Failed to parse Anthropic response");
}

// The typed events of a streamed reply: text arrives in `content_block_delta` events with a
// `text_delta`; `message_start` and `message_delta` carry the token counts; `message_stop`
// ends it; an `error` event carries the provider's message.
textservice::StreamStep streamStep(const std::string& data) {
  Json event = textservice::parseEvent(data, kAnthropicName);
  const std::string type = event.value("type", "");
  textservice::StreamStep step;
  if (type == "content_block_delta") {
    auto delta = event.find("delta");
    // Deltas of other kinds leave the step without a piece, so they add nothing to the output.
    if (delta != event.end() && delta->is_object() && delta->value("type", "") == "text_delta") {
      auto text = delta->find("text");
      if (text != delta->end() && text->is_string()) step.piece = text->get<std::string>();
    }
  } else if (type == "message_start") {
    // The input count comes first; the output count so far is replaced by message_delta's.
    if (auto message = event.find("message"); message != event.end() && message->is_object())
      if (auto usage = message->find("usage"); usage != message->end())
        textservice::readStreamUsage(*usage, "input_tokens", "output_tokens", step);
  } else if (type == "message_delta") {
    // Cumulative counts: the last one holds the whole reply's.
    if (auto usage = event.find("usage"); usage != event.end())
      textservice::readStreamUsage(*usage, "input_tokens", "output_tokens", step);
  } else if (type == "message_stop") {
    step.end = true;
  } else if (type == "error") {
    // Throwing ends the stream as a failure, even after pieces have been delivered; the fixed text
    // stands in when no message can be read from the event.
    throw TranscriptionError::unexpectedResponse(textservice::providerErrorMessage(data).value_or("Stream error"));
  }
  // Unrecognized event types also end up here with an untouched step, so a new type does not break
  // the stream.
  return step;  // content_block_start/stop, ping
}

}  // namespace

// The client is kept by reference, so it must outlive the service and any request still running.
AnthropicService::AnthropicService(std::string apiKey, std::string model, HTTPClient& httpClient, std::string baseURL)
    : apiKey_(std::move(apiKey)), model_(std::move(model)), http_(httpClient), baseURL_(std::move(baseURL)) {}

// The key is taken by value so that it lives in the coroutine's frame across every page request.
asio::awaitable<std::vector<std::string>> AnthropicService::listModels(std::string key) {
  if (key.empty()) throw TranscriptionError(TranscriptionError::Kind::apiKeyMissing);
  std::vector<std::string> ids;
  std::string after;
  // The cap bounds the loop even if the provider keeps reporting more: 10 pages of up to 1000
  // models each.
  for (int page = 0; page < kMaxModelPages; ++page) {
    std::string url = baseURL_ + std::string(kModelsPath) + "?limit=" + std::to_string(kModelsPageSize);
    // The first request carries no cursor; later ones continue after the last id of the page
    // before.
    if (!after.empty()) url += "&after_id=" + percentEncodeQueryValue(after);
    auto request = speechservice::keyCheckRequest(std::move(url), {{"x-api-key", key}, {"anthropic-version", std::string(kAPIVersion)}});
    if (!request) throw TranscriptionError::networkError("Invalid request header");
    std::string name(kAnthropicName);
    Json list = co_await speechservice::sendForJSON(http_, std::move(*request), std::move(name));
    auto data = list.find("data");
    if (data == list.end() || !data->is_array()) throw speechservice::unparsable(kAnthropicName);
    for (const auto& model : *data)
      if (auto id = textservice::stringAt(model, {"id"})) ids.push_back(*id);
    auto more = list.find("has_more");
    const auto last = textservice::stringAt(list, {"last_id"});
    // Another page is fetched only when `has_more` is true and the cursor moved. If page one ends
    // at "m5" and page two reports "m5" again, the loop stops instead of asking for the same page
    // repeatedly.
    if (more == list.end() || !more->is_boolean() || !more->get<bool>() || !last || *last == after) break;
    after = *last;
  }
  co_return ids;
}

// The ids are dropped; returning without an exception is the success signal.
asio::awaitable<void> AnthropicService::checkAPIKey(std::string key) { co_await listModels(std::move(key)); }

asio::awaitable<bool> AnthropicService::validateAPIKey(std::string key) {
  co_return co_await speechservice::accepts(checkAPIKey(std::move(key)));
}

HTTPHeaders AnthropicService::headers() const {
  return {{"x-api-key", apiKey_}, {"anthropic-version", std::string(kAPIVersion)}};
}

asio::awaitable<std::string> AnthropicService::format(std::string text, FormattingMode mode,
                                                      std::optional<std::string> customPrompt,
                                                      std::optional<PromptContext> context) {
  // Cleared before anything else, so a passed-through text or a failed request does not leave the
  // previous call's counts in place.
  recordUsage(std::nullopt);
  if (textservice::passesThrough(mode, customPrompt, context)) co_return text;
  auto body = requestBody(model_, textservice::formattingSystemPrompt(mode, customPrompt, context), text, false);
  auto reply = co_await textservice::postJSON(http_, endpoint(), std::move(body), headers(), std::string(kAnthropicName));
  // Recorded before the text is extracted, because `replyText` may throw although the reply
  // already carried its token counts.
  recordUsage(textservice::replyUsage(reply));
  co_return replyText(reply);
}

asio::awaitable<TextStream> AnthropicService::formatStreaming(std::string text, FormattingMode mode,
                                                              std::optional<std::string> customPrompt,
                                                              std::optional<PromptContext> context) {
  recordUsage(std::nullopt);
  // Callers get a stream in this case too, so they need no separate path for unformatted text.
  if (textservice::passesThrough(mode, customPrompt, context))
    co_return co_await textservice::wholeTextStream(std::move(text));
  auto body = requestBody(model_, textservice::formattingSystemPrompt(mode, customPrompt, context), text, true);
  // The counts arrive during the stream, after this coroutine has returned its result, so the
  // recorder is passed along instead of recording here.
  co_return co_await textservice::streamEvents(http_, endpoint(), std::move(body), headers(), streamStep,
                                               textservice::kRequestTimeout, usageRecorder());
}

}  // namespace orvale
