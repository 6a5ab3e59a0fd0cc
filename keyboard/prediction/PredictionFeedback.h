#pragma once
// What the user did with the prediction row: a tapped word is counted as accepted, gains
// personal boost and is linked to the word before it; the other words on show are counted as
// passed over in its favour and lose a little of their boost. The engine turns this into a
// score multiplier per word, next-word suggestions after a word and a multiplier for a pair
// seen before. The record is stored as JSON data under "predictionFeedback" in the app-group
// suite 2 s after a change (one pending save at a time); each table is held to the 500
// entries with the highest counts when it is saved.

#include "keyboard/prediction/AppGroupDefaults.h"
#include "platform/Actor.h"
#include "platform/Clock.h"
#include "platform/text/Dates.h"
#include "platform/Mutex.h"
#include "platform/json/JSONFwd.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::keyboard {

class PredictionFeedback : public platform::Actor {
public:
  static constexpr std::size_t maxFeedbackItems = 500;
  // The most previous words kept per accepted word (and words taken instead per passed-over
  // one): recorded, never read, so the first ones seen are enough; without a bound one common
  // word gathers hundreds and every save encodes them all.
  static constexpr std::size_t kMaxContexts = 16;
  static constexpr platform::Clock::Duration kSaveDelay = std::chrono::seconds(2);

  struct AcceptedPrediction {
    std::int64_t count = 0;
    platform::Date lastUsed;
    std::set<std::string> contexts;
    bool operator==(const AcceptedPrediction&) const = default;
  };
  struct RejectedPrediction {
    std::int64_t count = 0;
    std::set<std::string> alternatives;
    bool operator==(const RejectedPrediction&) const = default;
  };
  // The stored record; every member is required when it is read back.
  struct FeedbackData {
    std::map<std::string, AcceptedPrediction> accepted;
    std::map<std::string, RejectedPrediction> rejected;
    std::map<std::string, double> boost;
    std::map<std::string, std::int64_t> contextual;
    bool operator==(const FeedbackData&) const = default;
    platform::json::Json toJSON() const;
    static FeedbackData fromJSON(const platform::json::Json& j);
  };

  PredictionFeedback(std::shared_ptr<AppGroupDefaults> defaults, platform::Clock& clock,
                     platform::asio::any_io_executor executor);
  // A delayed save that wakes after this finds the record gone and writes nothing.
  ~PredictionFeedback();
  PredictionFeedback(const PredictionFeedback&) = delete;
  PredictionFeedback& operator=(const PredictionFeedback&) = delete;
  // The process's record, on the shared pool; an unsaved change is written when the process exits.
  static PredictionFeedback& shared();
  static PredictionFeedback* sharedIfCreated();

  platform::asio::awaitable<void> recordAccepted(std::string word, std::optional<std::string> previousWord);
  platform::asio::awaitable<void> recordRejected(std::vector<std::string> rejected, std::string chosen,
                                                 std::optional<std::string> previousWord);
  // 1 + personal boost + acceptances × 0.05 (at most 0.5) − rejections × 0.1 (at most 0.8),
  // never below 0.1.
  platform::asio::awaitable<double> boost(std::string word);
  // The words that followed `previousWord` most often, capitalised.
  platform::asio::awaitable<std::vector<std::string>> contextualPredictions(std::string previousWord, std::size_t limit);
  // 1 + 0.2 per time the pair was seen, at most 3.
  platform::asio::awaitable<double> contextualBoost(std::string word, std::string previousWord);
  // boost(for:) and contextualBoost(for:after:) of each word in one call (the pair factor 1
  // without a previous word): what the engine multiplies a whole candidate list by.
  struct Multipliers {
    double boost = 1.0;
    double contextual = 1.0;
  };
  platform::asio::awaitable<std::vector<Multipliers>> multipliers(std::vector<std::string> words,
                                                                  std::optional<std::string> previousWord);

  // multipliers and contextualPredictions at once on the calling thread, under the record's
  // lock: the prediction row's refresh reads every source in one go instead of hopping to each.
  std::vector<Multipliers> multipliersNow(const std::vector<std::string>& words, const std::optional<std::string>& previousWord);
  std::vector<std::string> contextualPredictionsNow(std::string_view previousWord, std::size_t limit);

  // Writes a change that waits for its delayed save now. Safe from any thread, also once the
  // loop no longer runs (the keyboard going to the background or ending).
  void flush() noexcept;
  // A copy of the tables as they stand (tests).
  FeedbackData snapshot() const;

private:
  // With mutex_ held.
  void loadFeedback() ORVALE_REQUIRES(mutex_);
  double boostLocked(std::string_view word) const ORVALE_REQUIRES(mutex_);
  double contextualBoostLocked(std::string_view word, std::string_view previousWord) const ORVALE_REQUIRES(mutex_);
  std::optional<FeedbackData> takeSaveLocked() ORVALE_REQUIRES(mutex_);
  void scheduleSave() ORVALE_REQUIRES(mutex_);
  // Without mutex_: encodes and stores a copy of the tables.
  void write(const FeedbackData& data) ORVALE_EXCLUDES(mutex_);
  struct Lifetime;
  static platform::asio::awaitable<void> saveAfterDelay(std::shared_ptr<Lifetime> lifetime, platform::Clock& clock);

  std::shared_ptr<AppGroupDefaults> defaults_;
  platform::Clock& clock_;
  mutable platform::Mutex mutex_;
  FeedbackData tables_ ORVALE_GUARDED_BY(mutex_);
  bool isInitialized_ ORVALE_GUARDED_BY(mutex_) = false;
  bool savePending_ ORVALE_GUARDED_BY(mutex_) = false;
  bool dirty_ ORVALE_GUARDED_BY(mutex_) = false;  // changed since the last write
  std::shared_ptr<Lifetime> lifetime_;
};

}  // namespace orvale::keyboard
