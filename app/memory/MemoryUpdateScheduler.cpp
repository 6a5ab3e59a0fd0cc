/*
 * Rewrites stored memories from waiting dictations with the help of a language model. A scheduled
 * run takes the global memory, then the contexts, then the Power Modes, one at a time, and
 * collects a result for each that is switched on. Each memory is first copied into a Target; check
 * decides whether it is due, and synthesize gathers the dictations, sends the request and stores
 * the reply. The run methods for a single memory go straight to synthesize. Back-off entries are
 * shared by both ways in, whereas the isUpdating flag guards only the scheduled run.
 */
#include "app/memory/MemoryUpdateScheduler.h"

#include "app/dictation/ProviderFactory.h"
#include "app/memory/MemorySynthesisPrompt.h"
#include "app/persistence/CoreDataManager.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "core/models/AIProvider.h"
#include "platform/text/Text.h"

#include <algorithm>

namespace orvale {

using platform::UUID;
using MemoryResult = ScheduledMemoryUpdateResult;

const char* MemoryUpdateScheduler::MemoryError::what() const noexcept {
  switch (kind_) {
    case Kind::noProviderAvailable: return "No AI provider available for memory generation";
    case Kind::generationFailed: return "Failed to generate memory";
  }
  return "Failed to generate memory";
}

// One memory as the run sees it: which one, its text and limit as read, the name and purpose
// its prompt carries, and the choices the rewrite walks first (a Power Mode's own provider, a
// context's override).
struct MemoryUpdateScheduler::Target {
  MemoryTier tier = MemoryTier::global;
  // Empty for the global memory and set for the other two tiers, which is why the code
  // dereferences it without a test once the tier is known.
  std::optional<UUID> id;
  // The text as it was when the target was made. It is sent to the model and later compared with
  // the stored text before anything is overwritten.
  std::optional<std::string> memory;
  // As stored, possibly out of range; it is clamped only when the prompt is built.
  std::int64_t limit = 2000;
  std::optional<std::string> name, purpose;
  std::optional<ProviderSelection> ownProvider;
  std::optional<ConversationContext> context;
};

namespace {

// Counts characters rather than bytes, so the lengths in a result are in the same unit as the
// limit. An absent memory counts as 0.
int memoryCharacters(const std::optional<std::string>& memory) {
  return memory ? static_cast<int>(platform::text::characterCount(*memory)) : 0;
}

// A result that synthesised nothing: the memory's length on both sides.
MemoryResult unchangedMemoryResult(MemoryTier tier, const std::optional<UUID>& id, int length, bool success,
                             std::optional<MemoryResult::SkipReason> reason, std::exception_ptr error = nullptr) {
  // A skip is passed in as a success with a reason, a failure as no success with an error, so
  // callers can tell the two apart.
  MemoryResult r;
  r.tier = tier;
  r.tierId = id;
  r.previousMemoryLength = r.newMemoryLength = length;
  r.success = success;
  r.error = std::move(error);
  r.skippedReason = reason;
  return r;
}

}  // namespace

MemoryUpdateScheduler::MemoryUpdateScheduler(Dependencies deps) : deps_(std::move(deps)) {
  if (deps_.settings) providers_ = std::make_unique<ProviderFactory>(*deps_.settings, deps_.endpoints);
}

MemoryUpdateScheduler::MemoryUpdateScheduler(SharedSettings* settings) { deps_.settings = settings; }

MemoryUpdateScheduler::~MemoryUpdateScheduler() = default;

platform::Clock& MemoryUpdateScheduler::clock() const { return deps_.clock ? *deps_.clock : platform::Clock::system(); }

// A limit outside the range is moved to the nearer end for the request; the stored value is not
// changed.
std::int64_t MemoryUpdateScheduler::effectiveLimit(std::int64_t stored) { return std::clamp(stored, kMinimumLimit, kMaximumLimit); }

// Callers pass at most one of the two pointers, and neither means the global memory. The fields
// are copied, so the target does not depend on the caller's objects while a request is out.
MemoryUpdateScheduler::Target MemoryUpdateScheduler::targetOf(MemoryTier tier, const ConversationContext* context,
                                                              const PowerMode* powerMode) const {
  Target t;
  t.tier = tier;
  if (context) {
    t.id = context->id;
    t.memory = context->contextMemory;
    t.limit = context->memoryLimit;
    t.name = context->name;
    t.purpose = context->description;
    t.context = *context;
  } else if (powerMode) {
    t.id = powerMode->id;
    t.memory = powerMode->memory;
    t.limit = powerMode->memoryLimit;
    t.name = powerMode->name;
    t.purpose = powerMode->instruction;
    t.ownProvider = powerMode->providerOverride;
  } else {
    t.memory = deps_.settings->memory().globalMemory.get();
    t.limit = deps_.settings->memory().globalMemoryLimit.get();
  }
  return t;
}

boost::asio::awaitable<std::vector<MemoryResult>> MemoryUpdateScheduler::checkAndRunScheduledUpdates() {
  // A call made while a run is suspended returns an empty list and leaves lastUpdateResults as it
  // was. The flag is set before the first co_await, so no other work on the same loop can get in
  // between the test and the setting.
  if (isUpdating.get() || !deps_.settings || !deps_.history) co_return std::vector<MemoryResult>{};
  isUpdating = true;
  std::vector<MemoryResult> results;
  try {
    if (deps_.settings->memory().globalMemoryEnabled.get()) results.push_back(co_await checkGlobalMemoryUpdate());
    // A local copy, because the loop suspends at each memory and the settings may change
    // meanwhile. The Power Modes are read only after the contexts are done, so they reflect
    // changes made up to then.
    const auto contexts = deps_.settings->contexts.get();
    for (const auto& c : contexts)
      if (c.useContextMemory) results.push_back(co_await checkContextMemoryUpdate(c));
    const auto powerModes = deps_.settings->powerModes.get();
    for (const auto& p : powerModes)
      if (p.memoryEnabled) results.push_back(co_await checkPowerModeMemoryUpdate(p));
  } catch (...) {
    // Each memory's failure is its result; anything else ends the run with what it has.
  }
  // Reached after an exception too. If the flag were left set, later runs would all return at once
  // with nothing.
  lastUpdateResults = results;
  isUpdating = false;
  co_return results;
}

boost::asio::awaitable<MemoryResult> MemoryUpdateScheduler::checkGlobalMemoryUpdate() {
  return check(targetOf(MemoryTier::global, nullptr, nullptr));
}
// Not a coroutine itself: the target is built during the call and handed by value to check. The
// parameter's address is therefore used only while the parameter still exists.
boost::asio::awaitable<MemoryResult> MemoryUpdateScheduler::checkContextMemoryUpdate(ConversationContext context) {
  return check(targetOf(MemoryTier::context, &context, nullptr));
}
boost::asio::awaitable<MemoryResult> MemoryUpdateScheduler::checkPowerModeMemoryUpdate(PowerMode powerMode) {
  return check(targetOf(MemoryTier::powerMode, nullptr, &powerMode));
}
// The three run methods skip the back-off and the last-update test, but still need waiting
// dictations. Their outcome counts for the schedule: a failure lengthens the back-off and a
// success clears it.
boost::asio::awaitable<MemoryResult> MemoryUpdateScheduler::runGlobalMemorySynthesis() {
  return synthesize(targetOf(MemoryTier::global, nullptr, nullptr));
}
boost::asio::awaitable<MemoryResult> MemoryUpdateScheduler::runContextMemorySynthesis(ConversationContext context) {
  return synthesize(targetOf(MemoryTier::context, &context, nullptr));
}
boost::asio::awaitable<MemoryResult> MemoryUpdateScheduler::runPowerModeMemorySynthesis(PowerMode powerMode) {
  return synthesize(targetOf(MemoryTier::powerMode, nullptr, &powerMode));
}

bool MemoryUpdateScheduler::inBackOff(const Target& t) const {
  auto it = backOff_.find({t.tier, t.id});
  // Measured on the monotonic clock, so setting the wall clock neither ends nor prolongs a wait.
  // At retryAt itself the memory may be tried again.
  return it != backOff_.end() && clock().monotonicNow() < it->second.retryAt;
}

void MemoryUpdateScheduler::noteFailure(const Target& t) {
  auto& entry = backOff_[{t.tier, t.id}];
  // The delay doubles with each failure up to the maximum: with 0, 1 and 2 earlier failures it is
  // 1, 2 and 4 times the first delay. The exponent stops at 20, which keeps the shift within range
  // however long the failures go on.
  const double delay = std::min(kFirstRetryDelaySeconds * static_cast<double>(1LL << std::min(entry.failures, 20)),
                                kMaxRetryDelaySeconds);
  ++entry.failures;
  entry.retryAt = clock().monotonicNow() + platform::seconds(delay);
}

boost::asio::awaitable<MemoryResult> MemoryUpdateScheduler::check(Target t) {
  // At start the history may still be on its way: waited for without holding the loop.
  if (deps_.history != nullptr) co_await deps_.history->untilHistoryIsIn();
  auto& s = *deps_.settings;
  const int length = memoryCharacters(t.memory);
  // A memory in back-off is reported as a skip, not as another failure, and its retry time stays
  // as it is.
  if (inBackOff(t)) co_return unchangedMemoryResult(t.tier, t.id, length, true, MemoryResult::SkipReason::tooSoon);

  std::optional<platform::Date> last;
  if (t.tier == MemoryTier::global) {
    last = s.memory().lastGlobalMemoryUpdate.get();
  } else {
    const auto& table = t.tier == MemoryTier::context ? s.memory().lastContextMemoryUpdates.get() : s.memory().lastPowerModeMemoryUpdates.get();
    // No entry means the memory was never updated; last then stays empty and the time tests below
    // are passed over.
    if (auto it = table.find(*t.id); it != table.end()) last = it->second;
  }
  if (last) {
    // Negative when the stamp lies in the future. Up to kTooSoonSeconds either way the memory is
    // skipped, and from there to kAlwaysDueSeconds it needs a waiting dictation. Older ones go on
    // to synthesize, which still stops when nothing is waiting.
    const double elapsed = std::chrono::duration<double>(clock().now() - *last).count();
    // A stamp far in the future comes from a clock set back: it would hold the memory for good.
    if (elapsed < -kTooSoonSeconds) last.reset();
    else if (elapsed < kTooSoonSeconds)
      co_return unchangedMemoryResult(t.tier, t.id, length, true, MemoryResult::SkipReason::tooSoon);
    else if (elapsed < kAlwaysDueSeconds) {
      const auto contextId = t.tier == MemoryTier::context ? t.id : std::nullopt;
      const auto powerModeId = t.tier == MemoryTier::powerMode ? t.id : std::nullopt;
      bool pending = false;
      // One record settles the question, so the callback returns false to end the walk at the
      // first.
      deps_.history->forEachPendingForMemory(t.tier, contextId, powerModeId, [&](const TranscriptionRecord&) {
        pending = true;
        return false;
      });
      if (!pending) co_return unchangedMemoryResult(t.tier, t.id, length, true, MemoryResult::SkipReason::noNewRecords);
    }
  }
  co_return co_await synthesize(std::move(t));
}

boost::asio::awaitable<MemoryResult> MemoryUpdateScheduler::synthesize(Target t) {
  // Waited for here as well, because the run methods arrive without going through check.
  if (deps_.history != nullptr) co_await deps_.history->untilHistoryIsIn();
  auto& s = *deps_.settings;
  const int previous = memoryCharacters(t.memory);
  const auto contextId = t.tier == MemoryTier::context ? t.id : std::nullopt;
  const auto powerModeId = t.tier == MemoryTier::powerMode ? t.id : std::nullopt;

  // Called only after a new text is stored. A failed attempt leaves the last-update time alone and
  // is held back by the back-off instead.
  auto stamp = [&] {
    switch (t.tier) {
      case MemoryTier::global: s.memory().lastGlobalMemoryUpdate = std::optional<platform::Date>(clock().now()); break;
      case MemoryTier::context: s.memory().recordContextMemoryUpdate(*t.id); break;
      case MemoryTier::powerMode: s.memory().recordPowerModeMemoryUpdate(*t.id); break;
    }
  };

  // The newest waiting dictations, within the request's bounds.
  std::vector<std::string> messages;
  // Kept in step with messages. Only these records are marked as used at the end, so dictations
  // beyond the bounds stay waiting for a later rewrite.
  std::vector<UUID> ids;
  std::size_t budget = kMaxMessageCharacters;
  deps_.history->forEachPendingForMemory(t.tier, contextId, powerModeId, [&](const TranscriptionRecord& r) {
    if (ids.size() == kMaxRecordsPerSynthesis) return false;
    const std::size_t n = platform::text::characterCount(r.text);
    // The walk stops at the first message that does not fit, even if a later, shorter one would.
    // With 100 characters left, a message of 120 ends it and one of exactly 100 is still taken.
    if (n > budget) {
      if (ids.empty()) {  // one message longer than the whole bound goes alone, cut
        messages.emplace_back(platform::text::prefix(r.text, budget));
        ids.push_back(r.id);
      }
      return false;
    }
    budget -= n;
    messages.push_back(r.text);
    ids.push_back(r.id);
    return true;
  });
  // Nothing to learn from: no stamp, so the first dictations are not held back 12 hours by a
  // rewrite that never happened.
  if (ids.empty()) {
    // With nothing waiting, an earlier failure no longer matters, and the next dictation need not
    // sit out its delay.
    backOff_.erase({t.tier, t.id});
    co_return unchangedMemoryResult(t.tier, t.id, previous, true, MemoryResult::SkipReason::noNewRecords);
  }

  auto failed = [&](std::exception_ptr error) { return unchangedMemoryResult(t.tier, t.id, previous, false, std::nullopt, std::move(error)); };
  // The Power Mode task's choices, the memory's own Power Mode or context first; a choice passed
  // over is logged by the factory.
  std::shared_ptr<FormattingProvider> provider =
      providers_->chooseFormattingProvider(ProviderUsageCategory::powerMode, t.ownProvider, t.context).service;
  // Privacy mode keeps dictations on this machine, as the dictation path does.
  if (provider && s.forcePrivacyMode.get() && !isLocalProvider(provider->providerId())) provider.reset();
  // Covers both no provider at all and one dropped for privacy mode; the caller sees the same
  // error for either.
  if (!provider) {
    noteFailure(t);
    co_return failed(std::make_exception_ptr(MemoryError(MemoryError::Kind::noProviderAvailable)));
  }

  MemorySynthesisPrompt prompt;
  prompt.existingMemory = t.memory;
  prompt.messages = std::move(messages);
  prompt.tier = t.tier;
  // The clamped value serves twice, in the prompt's instruction and as the cut on the reply, so
  // the two agree.
  prompt.limit = effectiveLimit(t.limit);
  if (t.tier == MemoryTier::context) {
    prompt.contextName = t.name;
    prompt.contextDescription = t.purpose;
  } else if (t.tier == MemoryTier::powerMode) {
    prompt.powerModeName = t.name;
    prompt.powerModeInstruction = t.purpose;
  }

  std::string reply;
  std::exception_ptr error;
  // An exception from the provider is turned into this memory's result, so a scheduled run goes on
  // to the next memory instead of ending in its own catch.
  try {
    reply = co_await provider->format(prompt.userMessage(), FormattingMode::raw, prompt.systemPrompt(), std::nullopt);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    noteFailure(t);
    co_return failed(error);
  }
  // The model is only asked to keep to the limit; this cut enforces it. Trimming comes first so
  // that leading blanks do not use up the allowance. With a limit of 500, a trimmed reply of 620
  // characters keeps its first 500.
  std::string text(platform::text::prefix(platform::text::trimWhitespaceAndNewlines(reply), static_cast<std::size_t>(prompt.limit)));
  if (text.empty()) {  // storing it would erase the memory
    noteFailure(t);
    co_return failed(std::make_exception_ptr(MemoryError(MemoryError::Kind::generationFailed)));
  }

  // Stored only over the text that was sent: a memory changed while the request was out wins.
  std::optional<std::optional<std::string>> now;
  // The outer optional stays empty when the context or Power Mode was deleted during the request;
  // an empty inner one means it exists without a memory. With a single layer, a deleted entry that
  // had no memory would look unchanged.
  switch (t.tier) {
    case MemoryTier::global: now = s.memory().globalMemory.get(); break;
    case MemoryTier::context:
      for (const auto& c : s.contexts.get())
        if (c.id == *t.id) now = c.contextMemory;
      break;
    case MemoryTier::powerMode:
      for (const auto& p : s.powerModes.get())
        if (p.id == *t.id) now = p.memory;
      break;
  }
  // No back-off is noted here, since the provider did its part. The dictations stay unmarked and
  // the stamp is untouched, so the next check can start afresh from the changed text.
  if (!now || *now != t.memory) co_return failed(std::make_exception_ptr(MemoryError(MemoryError::Kind::generationFailed)));

  // There is no co_await from the comparison to the end of the bookkeeping. Adding one would let
  // other work on the loop change the memory after it was compared.
  switch (t.tier) {
    case MemoryTier::global: s.memory().globalMemory = std::optional<std::string>(text); break;
    case MemoryTier::context: s.memory().updateContextMemory(*t.id, text); break;
    case MemoryTier::powerMode: s.memory().updatePowerModeMemory(*t.id, text); break;
  }
  stamp();
  // Marked only now that the text is stored. Marking them before the request would lose these
  // dictations to the memory whenever the request failed.
  s.memory().markRecordsUsedForMemory(ids, t.tier);
  backOff_.erase({t.tier, t.id});

  MemoryResult r;
  r.tier = t.tier;
  r.tierId = t.id;
  r.recordsProcessed = static_cast<int>(ids.size());
  r.previousMemoryLength = previous;
  r.newMemoryLength = memoryCharacters(text);
  r.success = true;
  co_return r;
}

}  // namespace orvale
