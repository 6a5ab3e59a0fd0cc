/*
 * Turns a webhook into one HTTP exchange and that exchange into a result record, singly or as a
 * concurrent batch. Fetches, deliveries and test sends funnel into `exchange`, where a missing
 * body means GET and a present one POST; its outcome is then judged strictly for a context source
 * and leniently for a delivery. A batch reads its webhooks from the settings once, runs one
 * coroutine for each, gathers results through a channel as they finish, and writes statuses back
 * only after the last one.
 */
#include "app/webhooks/WebhookExecutor.h"

#include "app/persistence/SharedSettings.h"
#include "app/webhooks/WebhookPayload.h"
#include "core/networking/SSEParser.h"
#include "platform/text/Dates.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cctype>
#include <stdexcept>
#include <utility>

namespace orvale {

namespace {

// What a failed or refused exchange says. None of them carries the URL, whose path may be a
// secret, or the credential.
constexpr const char* kWebhookInvalidResponse = "Invalid response";
constexpr const char* kWebhookTooLarge = "Response too large";
constexpr const char* kWebhookTimedOut = "The request timed out.";
constexpr const char* kWebhookBadHeader =
    "The authentication header cannot be sent: its name or token holds a line break or another character a header "
    "cannot carry.";

bool isWebhookHTTPScheme(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  // `tolower` is undefined for negative values other than EOF, so a non-ASCII byte must go through
  // unsigned char first.
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https";
}

// 299 still counts and 300 does not, so a redirect that ends up as the final answer is a failure.
bool isWebhookSuccessStatus(int status) { return status >= 200 && status <= 299; }

std::string webhookStatusError(int status) { return "HTTP " + std::to_string(status); }

// Runs one child per webhook at once and gives their results as they finish.
template <class Result, class MakeChild>
asio::awaitable<std::vector<Result>> runWebhookChildren(const std::vector<Webhook>& hooks, MakeChild makeChild) {
  auto executor = co_await asio::this_coro::executor;
  using Channel = asio::experimental::channel<void(boost::system::error_code, Result)>;
  // Room for every result: a child never waits to hand its result over, even when the batch
  // that started it is gone.
  auto channel = std::make_shared<Channel>(executor, hooks.size());
  // Every child is spawned before the first receive, which is what makes the batch concurrent.
  for (const auto& hook : hooks) {
    asio::co_spawn(
        executor,
        [channel, child = makeChild(hook)]() mutable -> asio::awaitable<void> {
          // `child` belongs to the lambda that co_spawn keeps while its coroutine runs, so what
          // `child` captured stays valid across this wait.
          Result result = co_await child();
          // The channel has one slot per webhook and each child sends once, so it cannot be full
          // here. The receiving loop counts results, so a child has to report a failure as a
          // Result.
          channel->try_send(boost::system::error_code{}, std::move(result));
        },
        asio::detached);
  }
  // Filled in order of arrival: `results[0]` need not belong to `hooks[0]`, and callers match them
  // by webhook id.
  std::vector<Result> results;
  results.reserve(hooks.size());
  while (results.size() < hooks.size()) results.push_back(co_await channel->async_receive(asio::use_awaitable));
  co_return results;
}

}  // namespace

// A finished exchange holds a status or an error, not both. The judging methods rely on this: once
// they see no error they dereference `status` unchecked.
struct WebhookExecutor::Exchange {
  std::optional<int> status;  // an HTTP response arrived
  std::string body;           // its first kMaximumBodyBytes
  bool bodyTooLarge = false;
  std::optional<std::string> error;  // no HTTP response: why
};

WebhookExecutor::WebhookExecutor(MadeByMake, SharedSettings& settings, platform::Clock& clock, Timeouts timeouts)
    : settings_(settings), clock_(clock), timeouts_(timeouts) {}

std::shared_ptr<WebhookExecutor> WebhookExecutor::make(SharedSettings& settings, platform::Clock& clock, Timeouts timeouts) {
  // `make_shared` calls the constructor from outside the class, so that has to be public; the
  // private tag type is what limits who can call it.
  return std::make_shared<WebhookExecutor>(MadeByMake{}, settings, clock, timeouts);
}

// Uses the injected monotonic clock, so a change of wall time does not distort a duration.
double WebhookExecutor::secondsSince(platform::Clock::MonotonicTime start) const {
  return std::chrono::duration<double>(clock_.monotonicNow() - start).count();
}

namespace {

// Appends pieces until the stream ends or the text passes `cap`. A body of exactly `cap` bytes is
// complete; one byte more is cut back to `cap` and sets `tooLarge`. The text may exceed the cap by
// part of one piece before the cut.
asio::awaitable<void> readWebhookBody(ByteStream& stream, std::string& body, bool& tooLarge, std::size_t cap) {
  while (auto piece = co_await stream.next()) {
    body += *piece;
    if (body.size() > cap) {
      body.resize(cap);
      tooLarge = true;  // dropping the stream stops the rest of the transfer
      break;
    }
  }
}

}  // namespace

// Performs the single request behind every fetch and delivery. `webhook` is a reference held
// across suspensions, so the awaiting coroutine must own it until this one ends.
asio::awaitable<WebhookExecutor::Exchange> WebhookExecutor::exchange(const Webhook& webhook, std::optional<std::string> body) {
  Exchange out;
  // A file: or any other URL would put local data into a prompt or a request: only the web is
  // fetched, and nothing is read for anything else.
  if (!isWebhookHTTPScheme(webhook.url)) {
    out.error = kWebhookInvalidResponse;
    co_return out;
  }
  URLRequest request;
  request.url = webhook.url;
  request.httpMethod = body ? "POST" : "GET";
  // Only the idle limit travels with the request; the total limit is applied around the whole
  // transfer further down.
  request.timeoutInterval = std::chrono::duration<double>(timeouts_.idle).count();
  try {
    // Set before the authentication header so that it also precedes it on the wire.
    if (body) request.setValue("application/json", "Content-Type");
    if (auto header = webhook.authenticationHeader()) request.setValue(header->second, header->first);
  } catch (const std::invalid_argument&) {
    out.error = kWebhookBadHeader;  // nothing is sent with a header that could split the request
    co_return out;
  }
  if (body) request.httpBody = platform::bytesFromString(*body);

  // Session and request are parameters instead of captures: parameters live in the coroutine's
  // frame, while captures would live in the lambda object.
  auto transfer = [](URLSession& session, URLRequest req) -> asio::awaitable<Exchange> {
    Exchange result;
    try {
      auto [head, stream] = co_await session.bytes(req);
      result.status = head.statusCode;
      co_await readWebhookBody(*stream, result.body, result.bodyTooLarge, kMaximumBodyBytes);
    } catch (const URLError& e) {
      // A failure midway through the body also drops the status and bytes already read: a 200
      // whose connection breaks after ten bytes becomes an error without a status.
      result = Exchange{};
      result.error = e.localizedDescription();
    }
    co_return result;
  };
  // Head and body share this one limit. When it runs out, whatever had arrived is given up, so a
  // slow 200 yields the time-out error and no status.
  auto timed = co_await platform::withTimeout(clock_, timeouts_.total, transfer(session_, std::move(request)));
  if (!timed) {
    out.error = kWebhookTimedOut;
    co_return out;
  }
  co_return std::move(*timed);
}

// The order of the checks decides which error is told: an oversized 404 says "HTTP 404", not
// "Response too large". A 2xx body that is not UTF-8 leaves both content and error empty.
asio::awaitable<WebhookExecutor::ContextSourceResult> WebhookExecutor::fetchContextSource(Webhook webhook) {
  // Keeps the executor alive until this coroutine ends. It is taken when the coroutine first runs,
  // not at the call, so the caller's reference has to last until then.
  auto self = shared_from_this();
  auto answer = co_await exchange(webhook, std::nullopt);
  ContextSourceResult result{webhook.id, webhook.name, std::nullopt, std::nullopt};
  if (answer.error) {
    result.error = answer.error;
  } else if (!isWebhookSuccessStatus(*answer.status)) {
    result.error = webhookStatusError(*answer.status);
  } else if (answer.bodyTooLarge) {
    result.error = kWebhookTooLarge;
  } else if (isValidUTF8(answer.body)) {
    result.content = std::move(answer.body);
  }
  co_return result;
}

// Unlike a context source, a delivery ignores `bodyTooLarge`: a 2xx is a success even when its
// body was cut or is not UTF-8. Any other status keeps its body beside the error.
asio::awaitable<WebhookExecutor::WebhookResult> WebhookExecutor::deliver(const Webhook& webhook, std::optional<std::string> body,
                                                                       platform::Clock::MonotonicTime start) {
  auto answer = co_await exchange(webhook, std::move(body));
  WebhookResult result;
  result.webhookId = webhook.id;
  result.duration = secondsSince(start);
  if (answer.error) {
    result.error = answer.error;
    co_return result;
  }
  result.statusCode = answer.status;
  if (isValidUTF8(answer.body)) result.responseBody = std::move(answer.body);
  result.success = isWebhookSuccessStatus(*answer.status);
  if (!result.success) result.error = webhookStatusError(*answer.status);
  co_return result;
}

namespace {

// Fields whose flag is off stay unset and are left out of the JSON. An empty input with its flag
// on is still sent; an absent context name is not.
WebhookPayload webhookPayload(const Webhook& w, std::string modeName, std::string input, std::string output,
                              std::optional<std::string> contextName, platform::Date now) {
  WebhookPayload p;
  if (w.includeInput) p.input = std::move(input);
  if (w.includeOutput) p.output = std::move(output);
  if (w.includeModeName) p.powerModeName = std::move(modeName);
  if (w.includeContext) p.contextName = std::move(contextName);
  if (w.includeTimestamp) p.timestamp = platform::formatISO8601(now);
  return p;
}

// The body, or the encoder's reason it cannot be written (text that is not UTF-8).
std::pair<std::optional<std::string>, std::optional<std::string>> encodedWebhookPayload(const WebhookPayload& p) {
  try {
    // Exactly one half of the pair is set, so `deliverEncoded` can treat a missing body as an
    // encoding failure.
    return {p.encoded(), std::nullopt};
  } catch (const std::exception& e) {
    return {std::nullopt, std::string(e.what())};
  }
}

}  // namespace

asio::awaitable<WebhookExecutor::WebhookResult> WebhookExecutor::sendWebhook(Webhook webhook, std::string powerModeName,
                                                                           std::string input, std::string output,
                                                                           std::optional<std::string> contextName) {
  auto self = shared_from_this();
  // Two clock readings serve two ends: this monotonic one measures the duration, encoding
  // included, while the wall time below goes into the payload.
  auto start = clock_.monotonicNow();
  auto [body, encodingError] = encodedWebhookPayload(
      webhookPayload(webhook, std::move(powerModeName), std::move(input), std::move(output), std::move(contextName), clock_.now()));
  // Awaited here because the callees hold references to `webhook`, which lives in this coroutine's
  // frame.
  co_return co_await deliverEncoded(webhook, std::move(body), std::move(encodingError), start);
}

asio::awaitable<WebhookExecutor::WebhookResult> WebhookExecutor::deliverEncoded(const Webhook& webhook,
                                                                              std::optional<std::string> body,
                                                                              std::optional<std::string> encodingError,
                                                                              platform::Clock::MonotonicTime start) {
  // Nothing is sent in this case, so the result has no status code.
  if (!body) {
    WebhookResult failed;
    failed.webhookId = webhook.id;
    failed.error = std::move(encodingError);
    failed.duration = secondsSince(start);
    co_return failed;
  }
  co_return co_await deliver(webhook, std::move(body), start);
}

asio::awaitable<WebhookExecutor::WebhookResult> WebhookExecutor::testWebhook(Webhook webhook) {
  auto self = shared_from_this();
  auto start = clock_.monotonicNow();
  // A context source is tested with a bare GET but judged as a delivery, so an oversized answer
  // passes here and fails in `fetchContextSource`.
  if (webhook.type == WebhookType::contextSource) co_return co_await deliver(webhook, std::nullopt, start);
  auto [body, encodingError] =
      encodedWebhookPayload(webhookPayload(webhook, kTestPowerModeName, kTestInput, kTestOutput, kTestContextName, clock_.now()));
  co_return co_await deliverEncoded(webhook, std::move(body), std::move(encodingError), start);
}

asio::awaitable<std::vector<WebhookExecutor::ContextSourceResult>> WebhookExecutor::fetchContextSources(PowerMode mode) {
  auto self = shared_from_this();
  auto hooks = settings_.webhooksOfType(mode, WebhookType::contextSource);  // read once
  if (hooks.empty()) co_return std::vector<ContextSourceResult>{};
  // The inner lambda copies the webhook and the executor's pointer, so a child depends on nothing
  // in this frame.
  auto results = co_await runWebhookChildren<ContextSourceResult>(hooks, [self](const Webhook& hook) {
    return [self, hook]() { return self->fetchContextSource(hook); };
  });
  // Judged by the error alone: a source that answered 2xx with unreadable text is recorded as
  // "Success".
  for (const auto& r : results) settings_.recordWebhookTrigger(r.webhookId, r.error ? "Failed: " + *r.error : "Success");
  co_return results;
}

asio::awaitable<std::vector<WebhookExecutor::WebhookResult>> WebhookExecutor::deliverAll(WebhookType type, PowerMode mode,
                                                                                       std::string input, std::string output,
                                                                                       std::optional<std::string> contextName) {
  auto self = shared_from_this();
  auto hooks = settings_.webhooksOfType(mode, type);  // read once
  if (hooks.empty()) co_return std::vector<WebhookResult>{};
  // The reference capture is used only while the children are being made, with this coroutine
  // suspended. Each child owns copies of the texts, since `sendWebhook` consumes its arguments.
  auto results = co_await runWebhookChildren<WebhookResult>(hooks, [&](const Webhook& hook) {
    return [self, hook, name = mode.name, input, output, contextName]() {
      return self->sendWebhook(hook, name, input, output, contextName);
    };
  });
  for (const auto& r : results)
    settings_.recordWebhookTrigger(r.webhookId, r.success ? std::string("Success") : "Failed: " + r.error.value_or("Unknown"));
  co_return results;
}

asio::awaitable<std::vector<WebhookExecutor::WebhookResult>> WebhookExecutor::executeOutputDestinations(
    PowerMode mode, std::string input, std::string output, std::optional<std::string> contextName) {
  co_return co_await deliverAll(WebhookType::outputDestination, std::move(mode), std::move(input), std::move(output),
                                std::move(contextName));
}

asio::awaitable<std::vector<WebhookExecutor::WebhookResult>> WebhookExecutor::executeAutomationTriggers(
    PowerMode mode, std::string input, std::string output, std::optional<std::string> contextName) {
  co_return co_await deliverAll(WebhookType::automationTrigger, std::move(mode), std::move(input), std::move(output),
                                std::move(contextName));
}

}  // namespace orvale
