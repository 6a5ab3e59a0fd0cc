/*
 * Keeps a running health record per provider and decides from it whether a call may go out.
 * Callers ask canUse first and then report the outcome through recordSuccess or recordFailure,
 * which is what moves a circuit between closed, open and half-open. The work of these methods runs
 * through isolated() on the actor's strand, so the three maps need no lock. The half-open state
 * lives outside the health record and is not part of its JSON.
 */
#include "app/dictation/ProviderHealthTracker.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

Json ProviderHealthTracker::ProviderHealth::toJSON() const {
  return ObjectWriter()
      .set("consecutiveFailures", consecutiveFailures)
      .set("totalFailures", totalFailures)
      .set("totalSuccesses", totalSuccesses)
      .set("lastFailure", lastFailure)
      .set("lastSuccess", lastSuccess)
      .set("lastError", lastError)
      .set("isCircuitOpen", isCircuitOpen)
      .set("circuitOpenedAt", circuitOpenedAt)
      .take();
}

// A missing or wrongly typed required key throws a DecodingError, while an absent optional key
// leaves its field empty.
ProviderHealthTracker::ProviderHealth ProviderHealthTracker::ProviderHealth::fromJSON(const Json& j) {
  ObjectReader r(j);
  ProviderHealth h;
  h.consecutiveFailures = r.required<std::int64_t>("consecutiveFailures");
  h.totalFailures = r.required<std::int64_t>("totalFailures");
  h.totalSuccesses = r.required<std::int64_t>("totalSuccesses");
  h.lastFailure = r.optional<platform::Date>("lastFailure");
  h.lastSuccess = r.optional<platform::Date>("lastSuccess");
  h.lastError = r.optional<std::string>("lastError");
  h.isCircuitOpen = r.required<bool>("isCircuitOpen");
  h.circuitOpenedAt = r.optional<platform::Date>("circuitOpenedAt");
  return h;
}

// The clock is held by reference and has to outlive the tracker.
ProviderHealthTracker::ProviderHealthTracker(platform::Clock& clock, boost::asio::any_io_executor executor,
                                             int failureThreshold, double cooldownPeriod, double halfOpenDelay)
    : Actor(std::move(executor)),
      clock_(clock),
      failureThreshold_(failureThreshold),
      cooldownPeriod_(cooldownPeriod),
      halfOpenDelay_(halfOpenDelay) {}

boost::asio::awaitable<void> ProviderHealthTracker::recordSuccess(AIProvider provider) {
  co_await isolated([this, provider]() -> boost::asio::awaitable<void> {
    assertOnStrand();
    // The first report about a provider creates its record here, with all counters at zero.
    auto& h = healthStatus_[provider];
    h.consecutiveFailures = 0;
    h.totalSuccesses += 1;
    h.lastSuccess = clock_.now();
    h.isCircuitOpen = false;
    h.circuitOpenedAt = std::nullopt;
    // Both half-open entries go with the open flag; if the provider stayed in this set, canUse
    // would go on rationing calls to a healthy provider.
    halfOpenProviders_.erase(provider);
    trialStartedAt_.erase(provider);
    co_return;
  });
}

boost::asio::awaitable<void> ProviderHealthTracker::recordFailure(AIProvider provider, std::string error) {
  co_await isolated([this, provider, error = std::move(error)]() -> boost::asio::awaitable<void> {
    assertOnStrand();
    auto& h = healthStatus_[provider];
    // Read once, so lastFailure and circuitOpenedAt carry the same time when this failure opens
    // the circuit.
    const auto now = clock_.now();
    h.consecutiveFailures += 1;
    h.totalFailures += 1;
    h.lastFailure = now;
    h.lastError = error;
    // A failed trial reopens the circuit at once; otherwise it opens at the threshold.
    const bool trialFailed = halfOpenProviders_.erase(provider) > 0;
    trialStartedAt_.erase(provider);
    // With a threshold of 3, the third failure in a row opens the circuit. A failure reported
    // while it is already open passes this test too and restarts the cooldown from now.
    if (trialFailed || h.consecutiveFailures >= failureThreshold_) {
      h.isCircuitOpen = true;
      h.circuitOpenedAt = now;
    }
    co_return;
  });
}

boost::asio::awaitable<bool> ProviderHealthTracker::canUse(AIProvider provider) {
  co_return co_await isolated([this, provider]() -> boost::asio::awaitable<bool> {
    assertOnStrand();
    // Uses find, not [], so that merely asking does not create a record; a provider without one is
    // usable.
    auto it = healthStatus_.find(provider);
    if (it == healthStatus_.end()) co_return true;
    auto& h = it->second;
    const auto now = clock_.now();
    auto elapsed = [&](platform::Date since) { return std::chrono::duration<double>(now - since).count(); };
    // Must come before the isCircuitOpen check: the flag is already false during a trial, so the
    // other order would let every call through.
    if (halfOpenProviders_.contains(provider)) {
      // One trial at a time; a trial that reported nothing for halfOpenDelay makes room for another.
      auto trial = trialStartedAt_.find(provider);
      if (trial != trialStartedAt_.end() && elapsed(trial->second) < halfOpenDelay_) co_return false;
      // The new trial gets its own full waiting time.
      trialStartedAt_[provider] = now;
      co_return true;
    }
    if (!h.isCircuitOpen) co_return true;
    // With a cooldown of 60 seconds, 59 is refused and exactly 60 starts the trial.
    if (h.circuitOpenedAt && elapsed(*h.circuitOpenedAt) >= cooldownPeriod_) {
      // From here health() reports the circuit as not open although only a trial is running; the
      // failure count is kept until a success clears it.
      h.isCircuitOpen = false;
      halfOpenProviders_.insert(provider);
      trialStartedAt_[provider] = now;
      co_return true;
    }
    co_return false;
  });
}

boost::asio::awaitable<std::optional<ProviderHealthTracker::ProviderHealth>> ProviderHealthTracker::health(
    AIProvider provider) {
  co_return co_await isolated([this, provider]() -> boost::asio::awaitable<std::optional<ProviderHealth>> {
    assertOnStrand();
    auto it = healthStatus_.find(provider);
    if (it == healthStatus_.end()) co_return std::nullopt;
    // Hands back a copy, so the caller can read it off the strand while later reports change the
    // record.
    co_return it->second;
  });
}

}  // namespace orvale
