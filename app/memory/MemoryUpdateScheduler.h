#pragma once
// The scheduler of the AI-memory rewrites, as the app scene drives it: on every activation it
// looks at the global memory, then every context's and every Power Mode's memory that is
// switched on, decides for each whether a rewrite is due, runs the due ones one after another
// through a language model and answers one result per memory it looked at.
//
// Due rule: a memory never rewritten is due; one rewritten less than 12 hours ago is not yet;
// between 12 and 24 hours only when a dictation is waiting for it; after 24 hours always. A
// last update more than 12 hours in the future (a clock set back) counts as none. Only a
// rewrite moves the last update: a look that found nothing to learn from stamps nothing.
//
// A rewrite sends at most kMaxRecordsPerSynthesis of the newest waiting dictations and at most
// kMaxMessageCharacters of their text; the rest wait for the next one. A rewrite that fails is
// not tried again for that memory for a while (5 minutes, doubling up to 6 hours; kept in
// memory only), so frequent activations do not repeat the same failing paid request. A reply
// is stored only while the memory is still the text that was sent with it: a memory changed
// meanwhile (by the user, another device or "Clear All") is kept, and the reply dropped.
// With privacy mode on, only an on-device provider may be asked.
//
// Main thread only; the provider call is the only suspension. Nothing here logs a memory, a
// dictation or a prompt.

#include "app/dictation/ProviderEndpoints.h"
#include "app/persistence/MemoryTier.h"
#include "core/models/ConversationContext.h"
#include "core/models/PowerMode.h"
#include "platform/Clock.h"
#include "platform/Published.h"
#include "platform/UUID.h"

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvale {

class CoreDataManager;
class ProviderFactory;
class SharedSettings;

// What the look at one memory gave.
struct ScheduledMemoryUpdateResult {
  enum class SkipReason { noNewRecords, tooSoon, memoryDisabled };

  MemoryTier tier = MemoryTier::global;
  std::optional<platform::UUID> tierId;  // none for the global memory
  int recordsProcessed = 0;
  int previousMemoryLength = 0;  // characters
  int newMemoryLength = 0;       // characters
  bool success = false;
  std::exception_ptr error;  // the failure, as thrown (the provider's own error passes unchanged)
  std::optional<SkipReason> skippedReason;

  // The error takes no part.
  bool operator==(const ScheduledMemoryUpdateResult& o) const {
    return tier == o.tier && tierId == o.tierId && recordsProcessed == o.recordsProcessed &&
           previousMemoryLength == o.previousMemoryLength && newMemoryLength == o.newMemoryLength && success == o.success &&
           skippedReason == o.skippedReason;
  }
};

class MemoryUpdateScheduler : public platform::ObservableObject {
public:
  class MemoryError : public std::exception {
  public:
    enum class Kind { noProviderAvailable, generationFailed };
    explicit MemoryError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    // "No AI provider available for memory generation", "Failed to generate memory".
    const char* what() const noexcept override;
    bool operator==(const MemoryError& o) const { return kind_ == o.kind_; }

  private:
    Kind kind_;
  };

  static constexpr double kTooSoonSeconds = 43200;        // 12 hours
  static constexpr double kAlwaysDueSeconds = 86400;      // 24 hours
  static constexpr std::int64_t kMinimumLimit = 500;      // characters
  static constexpr std::int64_t kMaximumLimit = 2000;     // characters
  static constexpr std::size_t kMaxRecordsPerSynthesis = 50;
  static constexpr std::size_t kMaxMessageCharacters = 16000;
  static constexpr double kFirstRetryDelaySeconds = 5 * 60;
  static constexpr double kMaxRetryDelaySeconds = 6 * 60 * 60;

  struct Dependencies {
    SharedSettings* settings = nullptr;      // read and written by every run
    CoreDataManager* history = nullptr;      // the dictation history, newest first
    ProviderEndpoints endpoints;             // where the language-model provider is reached
    platform::Clock* clock = nullptr;        // the system clock when none
  };

  explicit MemoryUpdateScheduler(Dependencies deps);
  // A scheduler with nothing to schedule (no history): every run answers an empty list. For
  // stand-ins that override the run.
  explicit MemoryUpdateScheduler(SharedSettings* settings = nullptr);
  ~MemoryUpdateScheduler() override;

  platform::Published<bool> isUpdating{this, false};
  platform::Published<std::vector<ScheduledMemoryUpdateResult>> lastUpdateResults{this, {}};

  // Looks at every memory that is switched on, in order (global, contexts, Power Modes with
  // the archived ones), and rewrites the due ones; one result per memory looked at. An empty
  // list at once, `lastUpdateResults` untouched, while a run is under way. Throws nothing.
  virtual boost::asio::awaitable<std::vector<ScheduledMemoryUpdateResult>> checkAndRunScheduledUpdates();

  // The due check of one memory, handing over to its rewrite when due.
  boost::asio::awaitable<ScheduledMemoryUpdateResult> checkGlobalMemoryUpdate();
  boost::asio::awaitable<ScheduledMemoryUpdateResult> checkContextMemoryUpdate(ConversationContext context);
  boost::asio::awaitable<ScheduledMemoryUpdateResult> checkPowerModeMemoryUpdate(PowerMode powerMode);

  // One rewrite: the waiting dictations, the request, then memory, stamp and marks stored.
  boost::asio::awaitable<ScheduledMemoryUpdateResult> runGlobalMemorySynthesis();
  boost::asio::awaitable<ScheduledMemoryUpdateResult> runContextMemorySynthesis(ConversationContext context);
  boost::asio::awaitable<ScheduledMemoryUpdateResult> runPowerModeMemorySynthesis(PowerMode powerMode);

  // The limit a stored one means: clamped to 500…2000.
  static std::int64_t effectiveLimit(std::int64_t stored);

protected:
  SharedSettings* settings() const { return deps_.settings; }

private:
  struct Target;
  platform::Clock& clock() const;
  Target targetOf(MemoryTier tier, const ConversationContext* context, const PowerMode* powerMode) const;
  boost::asio::awaitable<ScheduledMemoryUpdateResult> check(Target target);
  boost::asio::awaitable<ScheduledMemoryUpdateResult> synthesize(Target target);
  bool inBackOff(const Target& target) const;
  void noteFailure(const Target& target);

  Dependencies deps_;
  std::unique_ptr<ProviderFactory> providers_;
  struct BackOff {
    int failures = 0;
    platform::Clock::MonotonicTime retryAt{};
  };
  std::map<std::pair<MemoryTier, std::optional<platform::UUID>>, BackOff> backOff_;
};

}  // namespace orvale
