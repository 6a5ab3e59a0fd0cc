/*
 * Learns from which predictions are taken or passed over and turns that into score multipliers and
 * next-word suggestions. The recording methods run on the strand and change `tables_` under
 * `mutex_`; the `...Now` methods read the same tables straight from the caller's thread, so the
 * lock, not the strand, is what protects them. Stored data is loaded on first use by whichever
 * method comes first. A change marks the tables dirty and schedules one delayed save, which copies
 * them under the lock and writes the copy after releasing it. Methods ending in `Locked` expect
 * the caller to hold `mutex_`.
 */
#include "keyboard/prediction/PredictionFeedback.h"

#include "core/Constants.h"
#include "keyboard/prediction/PredictionStores.h"
#include "keyboard/prediction/WordCase.h"
#include "platform/Mutex.h"
#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"

#include <boost/asio/detached.hpp>

#include <algorithm>
#include <atomic>

namespace orvale::keyboard {

namespace asio = platform::asio;
using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

namespace {

const std::string kFeedbackKey(Constants::Keys::predictionFeedback);

std::atomic<PredictionFeedback*> sharedFeedback{nullptr};

// JSON has no sets, so they are stored as arrays; std::set iterates in order, so equal sets give
// equal arrays. `set` below drops duplicates again on reading.
std::vector<std::string> list(const std::set<std::string>& s) { return {s.begin(), s.end()}; }
std::set<std::string> set(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

// Keeps the `cap` entries with the highest values; among equal values the earlier keys stay.
template <class Map, class Value>
void holdTo(Map& table, std::size_t cap, Value value) {
  if (table.size() <= cap) return;
  // Iterators are sorted instead of entries, so nothing is copied until the survivors are known.
  // They start in key order and the sort is stable, which settles ties: with cap 2, {a:1, b:3,
  // c:1} keeps b and a.
  std::vector<typename Map::const_iterator> entries;
  for (auto it = table.cbegin(); it != table.cend(); ++it) entries.push_back(it);
  std::stable_sort(entries.begin(), entries.end(), [&](auto a, auto b) { return value(a->second) > value(b->second); });
  Map kept;
  for (std::size_t i = 0; i < cap; ++i) kept.insert(*entries[i]);
  table = std::move(kept);
}

}  // namespace

// ---- Stored record ------------------------------------------------------------------

Json PredictionFeedback::FeedbackData::toJSON() const {
  Json acceptedJSON = Json::object();
  for (const auto& [w, a] : accepted)
    acceptedJSON[w] = ObjectWriter().set("count", a.count).set("lastUsed", a.lastUsed).set("contexts", list(a.contexts)).take();
  Json rejectedJSON = Json::object();
  for (const auto& [w, r] : rejected)
    rejectedJSON[w] = ObjectWriter().set("count", r.count).set("alternatives", list(r.alternatives)).take();
  return ObjectWriter()
      .set("accepted", acceptedJSON)
      .set("rejected", rejectedJSON)
      .set("boost", boost)
      .set("contextual", contextual)
      .take();
}

// Builds the result in a local object, so an exception part way through leaves the caller with
// nothing half-read.
PredictionFeedback::FeedbackData PredictionFeedback::FeedbackData::fromJSON(const Json& j) {
  ObjectReader r(j);
  FeedbackData data;
  for (const auto& [w, value] : r.required<std::map<std::string, Json>>("accepted")) {
    ObjectReader a(value);
    data.accepted[w] = {a.required<std::int64_t>("count"), a.required<platform::Date>("lastUsed"),
                        set(a.required<std::vector<std::string>>("contexts"))};
  }
  for (const auto& [w, value] : r.required<std::map<std::string, Json>>("rejected")) {
    ObjectReader a(value);
    data.rejected[w] = {a.required<std::int64_t>("count"), set(a.required<std::vector<std::string>>("alternatives"))};
  }
  data.boost = r.required<std::map<std::string, double>>("boost");
  data.contextual = r.required<std::map<std::string, std::int64_t>>("contextual");
  return data;
}

// ---- Service ------------------------------------------------------------------------

struct PredictionFeedback::Lifetime {
  explicit Lifetime(PredictionFeedback* o) : owner(o) {}
  // Held for the whole of a delayed save, which makes the destructor wait for it. Where both are
  // needed, this mutex is taken before `mutex_`.
  platform::Mutex mutex;
  // Null once the record is destroyed; a delayed save checks it before touching the record.
  PredictionFeedback* owner ORVALE_GUARDED_BY(mutex);
};

PredictionFeedback::PredictionFeedback(std::shared_ptr<AppGroupDefaults> defaults, platform::Clock& clock,
                                       asio::any_io_executor executor)
    : Actor(std::move(executor)), defaults_(std::move(defaults)), clock_(clock),
      lifetime_(std::make_shared<Lifetime>(this)) {}

// Does not flush: changes still waiting for their delayed save are dropped unless `flush` was
// called first.
PredictionFeedback::~PredictionFeedback() {
  platform::MutexLock lock(lifetime_->mutex);  // waits for a save that is writing now
  lifetime_->owner = nullptr;
}

// The initialiser of a function-local static runs once even if several threads arrive together, so
// there is a single instance.
PredictionFeedback& PredictionFeedback::shared() {
  // Never destroyed: the exit flush and late tasks may still use it.
  static PredictionFeedback* instance = [] {
    // On the pool, beside the prediction engine: a refresh's look-ups neither run on the loop
    // that serves keys nor wait for it.
    auto* p = new PredictionFeedback(AppGroupDefaults::forProcess(), platform::Clock::system(),
                                     platform::sharedPool().get_executor());
    sharedFeedback.store(p);
    flushAtExit<PredictionFeedback>();
    return p;
  }();
  return *instance;
}

// Null until `shared()` has first run; unlike it, this never creates the instance.
PredictionFeedback* PredictionFeedback::sharedIfCreated() { return sharedFeedback.load(); }

// The caller must hold `mutex_`. Each method that uses the tables for scoring or recording calls
// this first; later calls return at once.
void PredictionFeedback::loadFeedback() {
  if (isInitialized_) return;
  // Set before reading, so a failed attempt is not repeated on each look-up; the tables then
  // simply start empty.
  isInitialized_ = true;
  auto* suite = defaults_->open();
  if (suite == nullptr) return;
  std::optional<platform::PropertyListValue> stored;
  try {
    stored = suite->objectForKey(kFeedbackKey);
  } catch (const std::exception&) {
    return;
  }
  if (!stored) return;
  try {
    const auto* bytes = std::get_if<platform::Bytes>(&stored->storage());
    // Thrown so that a value of the wrong type takes the same path as unreadable JSON: set aside
    // below, with the tables left empty.
    if (bytes == nullptr) throw platform::json::DecodingError("", "the stored value is not data");
    tables_ = FeedbackData::fromJSON(Json::parse(bytes->begin(), bytes->end()));
  } catch (const std::exception&) {
    AppGroupDefaults::setAside(*suite, kFeedbackKey, *stored);  // start empty; the next save replaces it
  }
}

// Holds the tables to their caps and takes a copy to write: encoding and writing happen after
// the lock is let go, so a prediction never waits for a save.
std::optional<PredictionFeedback::FeedbackData> PredictionFeedback::takeSaveLocked() {
  if (!dirty_) return std::nullopt;
  holdTo(tables_.accepted, maxFeedbackItems, [](const AcceptedPrediction& a) { return a.count; });
  holdTo(tables_.rejected, maxFeedbackItems, [](const RejectedPrediction& r) { return r.count; });
  // Boosts can be negative, so words marked down by rejections are the first to go when this table
  // is over its cap.
  holdTo(tables_.boost, maxFeedbackItems, [](double b) { return b; });
  holdTo(tables_.contextual, maxFeedbackItems, [](std::int64_t n) { return n; });
  // Cleared under the same lock as the copy: a change made while the copy is being written sets it
  // again and is not lost.
  dirty_ = false;
  return tables_;
}

// Call without `mutex_` held: encoding and writing are slow, and the failure path below locks it.
void PredictionFeedback::write(const FeedbackData& data) {
  bool written = false;
  if (auto* suite = defaults_->open()) {
    try {
      suite->set(platform::bytesFromString(data.toJSON().dump()), kFeedbackKey);
      written = true;
    } catch (const std::exception&) {
      // Lost silently; the next change schedules another save.
    }
  }
  if (!written) {
    platform::MutexLock lock(mutex_);
    // The tables still hold the data, so marking them dirty lets a later `flush` or scheduled save
    // write it.
    dirty_ = true;
  }
}

// The caller must hold `mutex_`. The delay runs from the first unsaved change and is not restarted
// by later ones, so steady typing cannot postpone a save forever.
void PredictionFeedback::scheduleSave() {
  dirty_ = true;
  if (savePending_) return;  // the scheduled save includes this change
  savePending_ = true;
  // The coroutine is given the shared lifetime and the clock to work with, since the record may be
  // destroyed while it waits. The clock must outlive that wait.
  asio::co_spawn(strand(), saveAfterDelay(lifetime_, clock_), asio::detached);
}

asio::awaitable<void> PredictionFeedback::saveAfterDelay(std::shared_ptr<Lifetime> lifetime, platform::Clock& clock) {
  try {
    co_await clock.sleepFor(kSaveDelay);
  } catch (const boost::system::system_error&) {
    // A cancelled wait still saves.
  }
  // A record that went away meanwhile (a test's, never the process's) writes nothing.
  platform::MutexLock alive(lifetime->mutex);
  // Read with the lifetime lock held until the coroutine ends, so the destructor cannot finish
  // while `self` is in use.
  PredictionFeedback* self = lifetime->owner;
  if (self == nullptr) co_return;
  std::optional<FeedbackData> data;
  {
    platform::MutexLock lock(self->mutex_);
    data = self->takeSaveLocked();
    // Reset in the same locked block as the copy: an earlier change is in the copy, a later one
    // schedules a save of its own.
    self->savePending_ = false;
  }
  if (data) self->write(*data);
}

// Saves at once on the calling thread and writes nothing if nothing changed. A delayed save still
// pending stays scheduled, but finds the tables no longer dirty unless something changed since.
void PredictionFeedback::flush() noexcept {
  std::optional<FeedbackData> data;
  {
    platform::MutexLock lock(mutex_);
    data = takeSaveLocked();
  }
  if (data) write(*data);
}

// Does not trigger loading, so before the first look-up or recording it returns empty tables.
PredictionFeedback::FeedbackData PredictionFeedback::snapshot() const {
  platform::MutexLock lock(mutex_);
  return tables_;
}

asio::awaitable<void> PredictionFeedback::recordAccepted(std::string word, std::optional<std::string> previousWord) {
  auto op = [this, word = std::move(word), previousWord = std::move(previousWord)]() -> asio::awaitable<void> {
    assertOnStrand();
    // Needed even on the strand, because the `...Now` methods read the tables from other threads.
    // Nothing is awaited while it is held.
    platform::MutexLock lock(mutex_);
    loadFeedback();
    const std::string w = wordKey(word);
    std::optional<std::string> p;
    if (previousWord) p = wordKey(*previousWord);
    auto& accepted = tables_.accepted[w];
    accepted.count += 1;
    accepted.lastUsed = clock_.now();
    // Once the set is full, new previous words are ignored and the early ones stay; the pair count
    // below still grows.
    if (p && accepted.contexts.size() < kMaxContexts) accepted.contexts.insert(*p);
    // A new word starts from 0, so it takes about 20 acceptances to reach the cap of 2.0.
    tables_.boost[w] = std::min(2.0, tables_.boost[w] + 0.1);
    // Pairs are keyed previous word first, as in "thank_you", so that all followers of a word sit
    // together in the sorted map.
    if (p) tables_.contextual[*p + "_" + w] += 1;
    // One acceptance wipes the word's whole rejection count, and with it the penalty in
    // `boostLocked`.
    tables_.rejected.erase(w);
    scheduleSave();
    co_return;
  };
  co_await isolated(std::move(op));
}

asio::awaitable<void> PredictionFeedback::recordRejected(std::vector<std::string> rejected, std::string chosen,
                                                         std::optional<std::string> previousWord) {
  auto op = [this, rejected = std::move(rejected), chosen = std::move(chosen),
                     previousWord = std::move(previousWord)]() -> asio::awaitable<void> {
    assertOnStrand();
    platform::MutexLock lock(mutex_);
    loadFeedback();
    const std::string c = wordKey(chosen);
    for (const auto& word : rejected) {
      const std::string r = wordKey(word);
      // The list may contain the chosen word itself, which must not be penalised for being picked.
      if (r == c) continue;
      auto& entry = tables_.rejected[r];
      entry.count += 1;
      if (entry.alternatives.size() < kMaxContexts) entry.alternatives.insert(c);
      // Only an existing boost is lowered, for example 0.1 to 0.05, and never below -0.5. A word
      // without one is held back by its rejection count alone.
      if (auto it = tables_.boost.find(r); it != tables_.boost.end()) it->second = std::max(-0.5, it->second - 0.05);
    }
    // A single-character choice earns neither a boost nor a pair count, though the rejections
    // above still stand.
    if (platform::text::characterCount(c) >= 2) {
      tables_.boost[c] = std::min(2.0, tables_.boost[c] + 0.15);
      if (previousWord) tables_.contextual[wordKey(*previousWord) + "_" + c] += 1;
    }
    scheduleSave();
    co_return;
  };
  co_await isolated(std::move(op));
}

// Starts at 1.0, which is neutral, and adds the learned boost, up to 0.5 for acceptances and down
// to -0.8 for rejections. A word accepted three times and never rejected gets 1 + 0.3 + 0.15 =
// 1.45. A boost of -0.5 with eight rejections would give -0.3, so the floor of 0.1 keeps the
// factor positive.
double PredictionFeedback::boostLocked(std::string_view word) const {
  const std::string w = wordKey(word);
  double result = 1.0;
  if (auto it = tables_.boost.find(w); it != tables_.boost.end()) result += it->second;
  if (auto it = tables_.accepted.find(w); it != tables_.accepted.end())
    result += std::min(static_cast<double>(it->second.count) * 0.05, 0.5);
  if (auto it = tables_.rejected.find(w); it != tables_.rejected.end())
    result -= std::min(static_cast<double>(it->second.count) * 0.1, 0.8);
  return std::max(result, 0.1);
}

// Each recorded pair adds 0.2: three give 1.6, and from ten on the factor stays at 3.0. An unknown
// pair is neutral.
double PredictionFeedback::contextualBoostLocked(std::string_view word, std::string_view previousWord) const {
  const std::string key = wordKey(previousWord) + "_" + wordKey(word);
  if (auto it = tables_.contextual.find(key); it != tables_.contextual.end())
    return std::min(1.0 + 0.2 * static_cast<double>(it->second), 3.0);
  return 1.0;
}

asio::awaitable<double> PredictionFeedback::boost(std::string word) {
  auto op = [this, word = std::move(word)]() -> asio::awaitable<double> {
    assertOnStrand();
    platform::MutexLock lock(mutex_);
    loadFeedback();
    co_return boostLocked(word);
  };
  co_return co_await isolated(std::move(op));
}

// Returns one entry per word, in the order given. One lock covers the whole list, so the words are
// weighed against the same state of the tables. Without a previous word the pair factor is 1.0.
std::vector<PredictionFeedback::Multipliers> PredictionFeedback::multipliersNow(
    const std::vector<std::string>& words, const std::optional<std::string>& previousWord) {
  platform::MutexLock lock(mutex_);
  loadFeedback();
  std::vector<Multipliers> out;
  out.reserve(words.size());
  for (const auto& w : words) out.push_back({boostLocked(w), previousWord ? contextualBoostLocked(w, *previousWord) : 1.0});
  return out;
}

asio::awaitable<std::vector<PredictionFeedback::Multipliers>> PredictionFeedback::multipliers(
    std::vector<std::string> words, std::optional<std::string> previousWord) {
  auto op = [this, words = std::move(words),
             previousWord = std::move(previousWord)]() -> asio::awaitable<std::vector<Multipliers>> {
    assertOnStrand();
    // Takes no lock here, because `multipliersNow` locks `mutex_` itself.
    co_return multipliersNow(words, previousWord);
  };
  co_return co_await isolated(std::move(op));
}

std::vector<std::string> PredictionFeedback::contextualPredictionsNow(std::string_view previousWord, std::size_t limit) {
  platform::MutexLock lock(mutex_);
  loadFeedback();
  const std::string prefix = wordKey(previousWord) + "_";
  // The views point at keys inside `tables_.contextual`, so they are valid only while the lock is
  // held; the results are copied out below.
  std::vector<std::pair<std::string_view, std::int64_t>> pairs;
  // The map is sorted, so keys sharing the prefix are adjacent and the scan can stop at the first
  // that differs.
  for (auto it = tables_.contextual.lower_bound(prefix); it != tables_.contextual.end() && it->first.starts_with(prefix); ++it)
    pairs.emplace_back(it->first, it->second);
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  // Cut before the keys are split, so keys dropped below can leave fewer than `limit` results.
  if (pairs.size() > limit) pairs.resize(limit);
  std::vector<std::string> out;
  for (const auto& [key, count] : pairs) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Splits on underscores and skips empty pieces. `end` becomes the key's size at the last
    // piece, so `start` then passes it and the loop ends.
    while (start <= key.size()) {
      auto end = key.find('_', start);
      if (end == std::string_view::npos) end = key.size();
      if (end > start) pieces.push_back(key.substr(start, end - start));
      start = end + 1;
    }
    // "thank_you" splits in two and yields its second piece. A word that itself contains an
    // underscore gives more pieces, and an empty previous word gives fewer; both are left out
    // because the pair cannot be told apart reliably.
    if (pieces.size() == 2) out.push_back(capitalizedFirst(pieces[1]));
  }
  return out;
}

asio::awaitable<std::vector<std::string>> PredictionFeedback::contextualPredictions(std::string previousWord,
                                                                                   std::size_t limit) {
  auto op = [this, previousWord = std::move(previousWord), limit]() -> asio::awaitable<std::vector<std::string>> {
    assertOnStrand();
    co_return contextualPredictionsNow(previousWord, limit);
  };
  co_return co_await isolated(std::move(op));
}

asio::awaitable<double> PredictionFeedback::contextualBoost(std::string word, std::string previousWord) {
  auto op = [this, word = std::move(word), previousWord = std::move(previousWord)]() -> asio::awaitable<double> {
    assertOnStrand();
    platform::MutexLock lock(mutex_);
    loadFeedback();
    co_return contextualBoostLocked(word, previousWord);
  };
  co_return co_await isolated(std::move(op));
}

}  // namespace orvale::keyboard
