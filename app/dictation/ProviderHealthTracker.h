#pragma once
// A circuit breaker per provider: after `failureThreshold` failures in a row the provider's
// circuit opens and it is not used; after `cooldownPeriod` the circuit is half-open and one
// trial call is let through (another after `halfOpenDelay` when the trial reports nothing);
// a success closes the circuit, a failure opens it again.

#include "core/models/AIProvider.h"
#include "platform/Actor.h"
#include "platform/Clock.h"
#include "platform/text/Dates.h"
#include "platform/json/JSONFwd.h"

#include <boost/asio/awaitable.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>

namespace orvale {

class ProviderHealthTracker : public platform::Actor {
public:
  struct ProviderHealth {
    std::int64_t consecutiveFailures = 0;
    std::int64_t totalFailures = 0;
    std::int64_t totalSuccesses = 0;
    std::optional<platform::Date> lastFailure;
    std::optional<platform::Date> lastSuccess;
    std::optional<std::string> lastError;
    bool isCircuitOpen = false;
    std::optional<platform::Date> circuitOpenedAt;

    bool operator==(const ProviderHealth&) const = default;
    // Absent optional fields write no key; the counters and the flag are required on reading.
    platform::json::Json toJSON() const;
    static ProviderHealth fromJSON(const platform::json::Json& j);
  };

  static constexpr int kFailureThreshold = 3;
  static constexpr double kCooldownPeriod = 60;  // seconds
  static constexpr double kHalfOpenDelay = 10;   // seconds

  ProviderHealthTracker(platform::Clock& clock, boost::asio::any_io_executor executor, int failureThreshold = kFailureThreshold,
                        double cooldownPeriod = kCooldownPeriod, double halfOpenDelay = kHalfOpenDelay);

  boost::asio::awaitable<void> recordSuccess(AIProvider provider);
  boost::asio::awaitable<void> recordFailure(AIProvider provider, std::string error);
  // Whether a call may go to the provider now; in the half-open state this lets one trial
  // through, and another only after `halfOpenDelay` without a result.
  boost::asio::awaitable<bool> canUse(AIProvider provider);
  boost::asio::awaitable<std::optional<ProviderHealth>> health(AIProvider provider);

private:
  platform::Clock& clock_;
  const int failureThreshold_;
  const double cooldownPeriod_;
  const double halfOpenDelay_;
  std::map<AIProvider, ProviderHealth> healthStatus_;
  std::set<AIProvider> halfOpenProviders_;
  std::map<AIProvider, platform::Date> trialStartedAt_;
};

}  // namespace orvale
