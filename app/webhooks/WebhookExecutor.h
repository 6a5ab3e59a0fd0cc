#pragma once
// The only code that talks HTTP to the user's webhooks: context sources fetched before a Power
// Mode run, output destinations and automation triggers sent its result afterwards, and the
// editor's test send. Nothing is thrown and nothing is logged: every outcome, a transport
// failure included, is a result record, and neither the token, the URL's path, the payload nor
// the response reaches a log line.
//
// An executor is held in a shared_ptr (`make`); a running batch and each of its children keep
// it alive, so a caller may drop its reference mid-batch. Everything but the HTTP exchanges
// runs on the awaiting coroutine's executor (the main loop).

#include "core/models/PowerMode.h"
#include "core/models/Webhook.h"
#include "core/networking/URLSession.h"
#include "platform/Clock.h"
#include "platform/UUID.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class SharedSettings;

// How long one exchange may take.
struct WebhookTimeouts {
  // No byte moving for this long ends an exchange.
  static constexpr platform::Clock::Duration kIdle = std::chrono::seconds(30);
  // No exchange lasts longer than this, however its bytes trickle.
  static constexpr platform::Clock::Duration kTotal = std::chrono::seconds(60);
  platform::Clock::Duration idle = kIdle;
  platform::Clock::Duration total = kTotal;
};

class WebhookExecutor : public std::enable_shared_from_this<WebhookExecutor> {
public:
  // One fetched context source.
  struct ContextSourceResult {
    platform::UUID webhookId;
    std::string webhookName;
    std::optional<std::string> content;  // 2xx with a UTF-8 body only
    std::optional<std::string> error;
    bool operator==(const ContextSourceResult&) const = default;
  };

  // One delivery or test send.
  struct WebhookResult {
    platform::UUID webhookId;
    bool success = false;
    std::optional<int> statusCode;            // whenever an HTTP response arrived
    std::optional<std::string> responseBody;  // whenever one arrived and its body is UTF-8
    std::optional<std::string> error;
    double duration = 0;  // seconds, from before the request was built
    bool operator==(const WebhookResult&) const = default;
  };

  static constexpr platform::Clock::Duration kIdleTimeout = WebhookTimeouts::kIdle;
  static constexpr platform::Clock::Duration kTotalTimeout = WebhookTimeouts::kTotal;
  // A context source's body becomes prompt text, and a delivery's answer is only shown: neither
  // is read beyond this.
  static constexpr std::size_t kMaximumBodyBytes = 1024 * 1024;
  using Timeouts = WebhookTimeouts;

  // Each executor has its own session. The total time-out runs on `clock`.
  static std::shared_ptr<WebhookExecutor> make(SharedSettings& settings, platform::Clock& clock = platform::Clock::system(),
                                               Timeouts timeouts = {});

  // The mode's enabled context sources, all at once; results in completion order. Each
  // outcome is recorded on its stored webhook once the last one has finished.
  asio::awaitable<std::vector<ContextSourceResult>> fetchContextSources(PowerMode mode);
  // The same for the mode's output destinations and automation triggers, posting the result.
  asio::awaitable<std::vector<WebhookResult>> executeOutputDestinations(PowerMode mode, std::string input,
                                                                        std::string output,
                                                                        std::optional<std::string> contextName);
  asio::awaitable<std::vector<WebhookResult>> executeAutomationTriggers(PowerMode mode, std::string input,
                                                                        std::string output,
                                                                        std::optional<std::string> contextName);
  // One send of `webhook` with sample texts, enabled or not, stored or not; records nothing.
  asio::awaitable<WebhookResult> testWebhook(Webhook webhook);

  // One context-source exchange, and one delivery.
  asio::awaitable<ContextSourceResult> fetchContextSource(Webhook webhook);
  asio::awaitable<WebhookResult> sendWebhook(Webhook webhook, std::string powerModeName, std::string input,
                                             std::string output, std::optional<std::string> contextName);

  // The sample texts of a test send.
  static constexpr const char* kTestInput = "This is a test input from Orvale";
  static constexpr const char* kTestOutput = "This is a test output from Orvale webhook test";
  static constexpr const char* kTestPowerModeName = "Test Power Mode";
  static constexpr const char* kTestContextName = "Test Context";

private:
  // Only `make` builds one: the operations keep their executor alive through shared_from_this.
  struct MadeByMake {
    explicit MadeByMake() = default;
  };

public:
  WebhookExecutor(MadeByMake, SharedSettings& settings, platform::Clock& clock, Timeouts timeouts);

private:
  struct Exchange;
  asio::awaitable<Exchange> exchange(const Webhook& webhook, std::optional<std::string> body);
  asio::awaitable<std::vector<WebhookResult>> deliverAll(WebhookType type, PowerMode mode, std::string input,
                                                         std::string output, std::optional<std::string> contextName);
  asio::awaitable<WebhookResult> deliver(const Webhook& webhook, std::optional<std::string> body,
                                         platform::Clock::MonotonicTime start);
  // Sends an encoded payload, or answers with the encoder's error when there is no body.
  asio::awaitable<WebhookResult> deliverEncoded(const Webhook& webhook, std::optional<std::string> body,
                                                std::optional<std::string> encodingError,
                                                platform::Clock::MonotonicTime start);
  double secondsSince(platform::Clock::MonotonicTime start) const;

  SharedSettings& settings_;
  platform::Clock& clock_;
  Timeouts timeouts_;
  URLSession session_;
};

}  // namespace orvale
