/*
 * Turns provider requests and replies into plain values or TranscriptionErrors for the text
 * services. Whole replies go through postJSON, which builds the request, sorts the status and
 * parses the body; replyUsage and stringAt then pick values out of the JSON. Streamed replies go
 * through streamEvents, which feeds each event to a caller's reader, passes the pieces on and
 * reports token counts at the end. Lookups answer missing or mistyped fields with nullopt instead
 * of throwing, so callers can try one reply shape after another.
 */
#include "core/services/text/TextServiceSupport.h"

#include "core/networking/SSEParser.h"
#include "platform/Bytes.h"
#include "platform/json/JSONCoding.h"

#include <boost/asio/this_coro.hpp>

#include <exception>

namespace orvale::textservice {

namespace {

// Only an empty string counts as no prompt. The text isn't trimmed, so a single space is a custom
// prompt and replaces the mode's own.
bool hasCustomPrompt(const std::optional<std::string>& customPrompt) {
  return customPrompt && !customPrompt->empty();
}

bool hasContent(const std::optional<PromptContext>& context) { return context && context->hasContent(); }

// Turns a parse failure into nullopt, which leaves the choice of error, or of none, to each
// caller.
std::optional<Json> tryParse(std::string_view text) {
  try {
    return platform::json::parseJSON(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

bool passesThrough(FormattingMode mode, const std::optional<std::string>& customPrompt,
                   const std::optional<PromptContext>& context) {
  return mode == FormattingMode::raw && !hasCustomPrompt(customPrompt) && !hasContent(context);
}

std::string formattingSystemPrompt(FormattingMode mode, const std::optional<std::string>& customPrompt,
                                   const std::optional<PromptContext>& context) {
  std::string task = hasCustomPrompt(customPrompt) ? *customPrompt : std::string(prompt(mode));
  if (hasContent(context)) return context->buildSystemPrompt(task);
  return task;
}

std::optional<std::string> providerErrorMessage(std::string_view body) {
  auto parsed = tryParse(body);
  // find by key needs an object, so arrays, numbers and strings are turned away before the lookups
  // below.
  if (!parsed || !parsed->is_object()) return std::nullopt;
  // The nested text wins over a top-level one. An "error" object without a text "message" doesn't
  // end the search: {"error":{"code":1},"message":"Busy"} still gives "Busy".
  if (auto error = parsed->find("error"); error != parsed->end()) {
    if (error->is_string()) return error->get<std::string>();
    if (error->is_object()) {
      auto message = error->find("message");
      if (message != error->end() && message->is_string()) return message->get<std::string>();
    }
  }
  if (auto message = parsed->find("message"); message != parsed->end() && message->is_string())
    return message->get<std::string>();
  return std::nullopt;
}

bool isGoogleInvalidKey(int status, std::string_view body) {
  // The status is tested first, so other replies aren't parsed here at all.
  if (status != 400) return false;
  auto parsed = tryParse(body);
  if (!parsed || !parsed->is_object()) return false;
  auto error = parsed->find("error");
  if (error == parsed->end() || !error->is_object()) return false;
  auto details = error->find("details");
  if (details == error->end() || !details->is_array()) return false;
  for (const auto& detail : *details) {
    // The entries of "details" can differ in shape, so one that is no object or has no text reason
    // is skipped and the search goes on.
    if (!detail.is_object()) continue;
    auto reason = detail.find("reason");
    if (reason != detail.end() && reason->is_string() && reason->get<std::string>() == "API_KEY_INVALID") return true;
  }
  return false;
}

URLRequest makeJSONRequest(std::string url, const Json& body, const HTTPHeaders& headers, double timeout) {
  URLRequest request;
  request.url = std::move(url);
  request.httpMethod = "POST";
  request.timeoutInterval = timeout;
  request.setValue("application/json", "Content-Type");
  for (auto& [name, value] : headers) {
    // Checked before the header is set, and the exception means no request is returned. The error
    // text names neither the header nor its value, since a value may hold a key.
    if (!isValidHeaderName(name) || !isValidHeaderValue(value))
      throw TranscriptionError::networkError("Invalid request header");
    request.setValue(value, name);
  }
  request.httpBody = platform::bytesFromString(platform::json::dumpJSON(body));
  return request;
}

asio::awaitable<Json> postJSON(HTTPClient& client, std::string url, Json body, HTTPHeaders headers,
                               std::string providerName, double timeout) {
  const URLRequest request = makeJSONRequest(std::move(url), body, headers, timeout);
  auto [bytes, response] = co_await client.data(request);
  // A view into bytes, not a copy, so bytes must stay alive and unchanged until the parsing below
  // is done.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Must come before the general status check: a 400 with this reason would otherwise be reported
  // as a server error instead of a bad key.
  if (isGoogleInvalidKey(response.statusCode, text)) throw TranscriptionError(TranscriptionError::Kind::apiKeyInvalid);
  if (response.statusCode < 200 || response.statusCode > 299)
    throw TranscriptionError::serverError(response.statusCode, providerErrorMessage(text));
  // An empty 2xx body isn't JSON either, so it ends in the same error as a garbled one.
  auto parsed = tryParse(text);
  if (!parsed) throw TranscriptionError::unexpectedResponse("Failed to parse " + providerName + " response");
  co_return std::move(*parsed);
}

std::optional<std::string> stringAt(const Json& root, std::initializer_list<PathStep> path) {
  // Walks by pointer into root, so nothing is copied until the final text. For a path {"choices",
  // index 0, "text"} it moves from the root object to the array, to its first element, to the
  // string; a step that meets the wrong kind of value ends the walk.
  const Json* at = &root;
  for (const auto& step : path) {
    if (step.key) {
      if (!at->is_object()) return std::nullopt;
      auto it = at->find(*step.key);
      if (it == at->end()) return std::nullopt;
      at = &*it;
    } else {
      const std::size_t index = step.index;
      if (!at->is_array() || index >= at->size()) return std::nullopt;
      at = &(*at)[index];
    }
  }
  if (!at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

std::optional<TokenUsage> replyUsage(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  // Fractions and strings fail the integer test and negatives are dropped, so 4.5 or -1 is treated
  // like a missing field.
  auto count = [](const Json& object, const char* key) -> std::optional<std::int64_t> {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    const auto n = it->get<std::int64_t>();
    if (n < 0) return std::nullopt;
    return n;
  };
  struct Shape {
    const char* object;
    const char* input;
    const char* output;
  };
  // The "usage" key appears twice because two reply shapes share it with different field names.
  // For {"usage":{"input_tokens":12,"output_tokens":30}} the first shape finds neither field, and
  // the second gives 12 and 30.
  for (const Shape& shape : {Shape{"usage", "prompt_tokens", "completion_tokens"}, Shape{"usage", "input_tokens", "output_tokens"},
                             Shape{"usageMetadata", "promptTokenCount", "candidatesTokenCount"}}) {
    auto it = reply.find(shape.object);
    if (it == reply.end() || !it->is_object()) continue;
    const auto in = count(*it, shape.input), out = count(*it, shape.output);
    // Half a pair is not reported; the search moves on to the next shape.
    if (in && out) return TokenUsage{*in, *out};
  }
  // Ollama's own chat reply counts at its top level.
  if (const auto in = count(reply, "prompt_eval_count"), out = count(reply, "eval_count"); in && out) return TokenUsage{*in, *out};
  return std::nullopt;
}

Json parseEvent(const std::string& data, std::string_view providerName) {
  auto parsed = tryParse(data);
  // Requires an object, so a reader can use key lookups on the result. A bare marker such as
  // [DONE] isn't JSON and throws here, so a reader has to recognise it before calling.
  if (!parsed || !parsed->is_object())
    throw TranscriptionError::unexpectedResponse("Malformed stream event from " + std::string(providerName));
  return std::move(*parsed);
}

// Writes only the counts it finds and leaves the other fields of step as they were, since a
// service may state input and output in separate events.
void readStreamUsage(const Json& usage, const char* input, const char* output, StreamStep& step) {
  if (!usage.is_object()) return;
  auto count = [&](const char* key) -> std::optional<std::int64_t> {
    auto it = usage.find(key);
    if (it == usage.end() || !it->is_number_integer()) return std::nullopt;
    const auto n = it->get<std::int64_t>();
    return n < 0 ? std::nullopt : std::optional(n);
  };
  if (auto n = count(input)) step.inputTokens = n;
  if (auto n = count(output)) step.outputTokens = n;
}

asio::awaitable<TextStream> streamEvents(HTTPClient& client, std::string url, Json body, HTTPHeaders headers,
                                         StreamEventReader reader, double timeout, StreamUsageSink usage) {
  auto executor = co_await asio::this_coro::executor;
  SSEStream events =
      co_await client.streamPostJSON(url, std::move(body), std::move(headers), timeout, providerErrorMessage);
  // The event source, reader and sink move into the closure, which is mutable because reading
  // changes the source. Captures live in the closure object and not in the coroutine frame, so the
  // closure must outlive the running body.
  co_return TextStream::start(
      executor, [events = std::move(events), reader = std::move(reader), usage = std::move(usage)](
                    TextStream::Continuation out) mutable -> asio::awaitable<void> {
        // Failures are copied out of the handlers as values and recorded on the stream once
        // the loop has left them: nothing is rethrown or awaited inside a handler here.
        std::optional<TranscriptionError> failure;
        // complete ends the loop as a success. finished only records that the text is whole, so
        // reading goes on for late token counts.
        bool complete = false, finished = false;
        std::optional<std::int64_t> input, output;
        while (!complete && !failure) {
          std::optional<SSEEvent> event;
          try {
            event = co_await events.next();
          } catch (const URLError& e) {
            failure = translateTransportError(e);
          } catch (const TranscriptionError& e) {
            failure = e;
          }
          if (failure) break;
          if (!event) {
            // A clean close is a success only after a finished step. A transport failure is still
            // a failure, even then.
            complete = finished;
            break;
          }
          StreamStep step;
          try {
            step = reader(event->data);
          } catch (const TranscriptionError& e) {
            // The reader's own error is kept as it is. Other exceptions, such as a JSON field of
            // the wrong type, become a general malformed-event error.
            failure = e;
          } catch (const std::exception&) {
            failure = TranscriptionError::unexpectedResponse("Malformed stream event");
          }
          if (failure) break;
          if (step.inputTokens) input = step.inputTokens;
          if (step.outputTokens) output = step.outputTokens;
          // Sent before the end flag is acted on, so a last event that carries both text and end
          // loses nothing. A false result means the pieces are no longer wanted: the body stops
          // without an error and without calling the sink.
          if (step.piece && !step.piece->empty() && !co_await out.yield(std::move(*step.piece))) co_return;
          finished = finished || step.finished || step.end;
          complete = step.end;
        }
        if (!failure && !complete) failure = TranscriptionError::unexpectedResponse("The reply ended before it was complete");
        if (failure) {
          out.fail(std::move(*failure));
          co_return;
        }
        // Reached only by a whole reply. With just one of the two counts the sink is still called,
        // but with nullopt.
        if (usage) usage(input && output ? std::optional(TokenUsage{*input, *output}) : std::nullopt);
      });
}

asio::awaitable<TextStream> wholeTextStream(std::string text) {
  auto executor = co_await asio::this_coro::executor;
  co_return TextStream::start(executor, [text = std::move(text)](TextStream::Continuation out) -> asio::awaitable<void> {
    if (!text.empty()) co_await out.yield(text);
  });
}

// An error from the stream propagates and discards the text joined so far. The stream is held by
// reference, so it must outlive the awaited call.
asio::awaitable<std::string> collect(TextStream& stream) {
  std::string text;
  while (auto piece = co_await stream.next()) text += *piece;
  co_return text;
}

}  // namespace orvale::textservice
