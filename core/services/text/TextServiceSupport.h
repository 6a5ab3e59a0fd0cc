#pragma once
// What the language-model and translation services share: the system prompt of a formatting
// request, JSON requests whose failures carry the provider's own message (never the request,
// its key or its text), and text streams read from a server-sent-event reply.

#include "core/models/FormattingMode.h"
#include "core/models/PromptContext.h"
#include "core/networking/HTTPClient.h"
#include "core/protocols/FormattingProvider.h"
#include "core/services/text/StreamStep.h"
#include "platform/json/JSONFwd.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::textservice {

using platform::json::Json;

// Idle time-out of one request, in seconds.
inline constexpr double kRequestTimeout = 60;

// True when `format` has nothing to ask: mode raw, no custom prompt and no context content.
bool passesThrough(FormattingMode mode, const std::optional<std::string>& customPrompt,
                   const std::optional<PromptContext>& context);

// The custom prompt, else the mode's prompt, as the task; wrapped by the context's
// buildSystemPrompt when the context has content.
std::string formattingSystemPrompt(FormattingMode mode, const std::optional<std::string>& customPrompt,
                                   const std::optional<PromptContext>& context);

// The provider's message in an error body: `error.message`, `message`, or `error` when it is
// text; nothing for a body that holds none (HTML, empty, other JSON).
std::optional<std::string> providerErrorMessage(std::string_view body);

// True for Google's answer to a key it does not know: HTTP 400 (not 401) whose error details
// carry the reason "API_KEY_INVALID". Callers map it to apiKeyInvalid, not a server error.
bool isGoogleInvalidKey(int status, std::string_view body);

// A JSON POST of `body`, keys as given. Throws networkError("Invalid request header") for a
// header that could start a header or a request of its own.
URLRequest makeJSONRequest(std::string url, const Json& body, const HTTPHeaders& headers, double timeout);

// POSTs `body` as JSON, keys as given. Google's invalid-key answer throws apiKeyInvalid; any
// other non-2xx status throws serverError(status, the provider's message or nothing); a 2xx body that is not JSON throws
// unexpectedResponse("Failed to parse <providerName> response"). Transport failures are the
// HTTP client's TranscriptionErrors.
asio::awaitable<Json> postJSON(HTTPClient& client, std::string url, Json body, HTTPHeaders headers,
                               std::string providerName, double timeout = kRequestTimeout);

// The text at a path of object keys and array indexes; nothing when any step is missing or
// the value there is not text.
struct PathStep {
  PathStep(const char* k) : key(k) {}  // NOLINT: implicit by design, for path lists
  PathStep(std::size_t i) : index(i) {}  // NOLINT
  std::optional<std::string_view> key;
  std::size_t index = 0;
};
std::optional<std::string> stringAt(const Json& root, std::initializer_list<PathStep> path);

// The token counts a whole reply states: "usage" with "prompt_tokens" and "completion_tokens"
// (chat completions) or "input_tokens" and "output_tokens" (messages), or "usageMetadata" with
// "promptTokenCount" and "candidatesTokenCount" (generate content), or Ollama's top-level
// "prompt_eval_count" and "eval_count". None when the reply has no
// such counts or they are not whole, non-negative numbers.
std::optional<TokenUsage> replyUsage(const Json& reply);

// Reads one event; throws TranscriptionError for an event that is malformed or reports an error.
using StreamEventReader = std::function<StreamStep(const std::string& data)>;

// Called once a streamed reply is whole, with the counts its events stated (none unless both
// an input and an output count came).
using StreamUsageSink = std::function<void(std::optional<TokenUsage>)>;

// Streams a JSON POST answered with server-sent events. The pieces are handed on as the
// reader finds them; a reply that stops before the reader saw its end (or its text finish)
// fails with unexpectedResponse("The reply ended before it was complete"). Dropping the
// returned stream cancels the request.
asio::awaitable<TextStream> streamEvents(HTTPClient& client, std::string url, Json body, HTTPHeaders headers,
                                         StreamEventReader reader, double timeout = kRequestTimeout,
                                         StreamUsageSink usage = {});

// The counts of one usage object (`input` and `output` name its fields): each a whole,
// non-negative number or none.
void readStreamUsage(const Json& usage, const char* input, const char* output, StreamStep& step);

// Parses one event's data as JSON; a malformed event throws
// unexpectedResponse("Malformed stream event from <providerName>").
Json parseEvent(const std::string& data, std::string_view providerName);

// A stream of `text` as its one piece (none for empty text), sent without any request.
asio::awaitable<TextStream> wholeTextStream(std::string text);

// Joins a whole stream (for tests and for callers that want the text at once).
asio::awaitable<std::string> collect(TextStream& stream);

}  // namespace orvale::textservice
