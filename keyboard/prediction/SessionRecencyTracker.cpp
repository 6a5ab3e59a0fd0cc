/*
 * Remembers when each word was last recorded, in an ordered map under mutex_, and turns that age
 * into completions for a prefix and a score factor that fades to 1. The coroutines hop to the
 * actor's strand, while the Now versions work on the calling thread. Old entries are removed only
 * when the map outgrows its limit, so completions and boosts check the age themselves.
 */
#include "keyboard/prediction/SessionRecencyTracker.h"

#include "keyboard/prediction/WordCase.h"
#include "platform/Mutex.h"
#include "platform/text/Text.h"

#include <algorithm>

namespace orvale::keyboard {

namespace asio = platform::asio;

SessionRecencyTracker::SessionRecencyTracker(platform::Clock& clock, asio::any_io_executor executor)
    : Actor(std::move(executor)), clock_(clock) {}

SessionRecencyTracker& SessionRecencyTracker::shared() {
  // On the pool, beside the prediction engine: a refresh's look-ups neither run on the loop that
  // serves keys nor wait for it.
  static SessionRecencyTracker instance(platform::Clock::system(), platform::sharedPool().get_executor());
  return instance;
}

std::string SessionRecencyTracker::key(std::string_view word) {
  const std::string lowered = wordKey(word);
  return std::string(platform::text::trimPunctuation(lowered));
}

double SessionRecencyTracker::elapsed(platform::Clock::WallTime at) const {
  return std::chrono::duration<double>(clock_.now() - at).count();
}

// Drops expired words first and cuts by age only if that was not enough. record calls this as soon
// as the map is one over maxTrackedWords, so the cut then removes just the oldest word. Needs
// mutex_ held.
void SessionRecencyTracker::prune() {
  std::erase_if(recentWords_, [&](const auto& entry) { return elapsed(entry.second) >= recencyWindow; });
  if (recentWords_.size() <= maxTrackedWords) return;
  std::vector<std::pair<std::string, platform::Clock::WallTime>> entries(recentWords_.begin(), recentWords_.end());
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  entries.resize(maxTrackedWords);
  recentWords_ = {entries.begin(), entries.end()};
}

asio::awaitable<void> SessionRecencyTracker::record(std::string word) {
  auto op = [this, word = std::move(word)]() -> asio::awaitable<void> {
    assertOnStrand();
    auto k = key(word);
    // Counted after trimming, so a lone letter followed by a punctuation mark is dropped too.
    if (platform::text::characterCount(k) < 2) co_return;
    platform::MutexLock lock(mutex_);
    recentWords_[std::move(k)] = clock_.now();
    if (recentWords_.size() > maxTrackedWords) prune();
  };
  co_await isolated(std::move(op));
}

std::vector<std::string> SessionRecencyTracker::completionsNow(std::string_view prefix, std::size_t limit) const {
  const std::string lowered = wordKey(prefix);
  platform::MutexLock lock(mutex_);
  // The views point at the map's own keys, so the lock has to stay held until the words are copied
  // into out.
  std::vector<std::pair<std::string_view, platform::Clock::WallTime>> matches;
  // Keys sharing a prefix stand together in the ordered map, so the walk can stop at the first one
  // that does not match.
  for (auto it = recentWords_.lower_bound(lowered); it != recentWords_.end() && it->first.starts_with(lowered); ++it) {
    if (it->first != lowered && elapsed(it->second) < recencyWindow) matches.emplace_back(it->first, it->second);
  }
  std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < matches.size() && i < limit; ++i) out.emplace_back(matches[i].first);
  return out;
}

asio::awaitable<std::vector<std::string>> SessionRecencyTracker::completions(std::string prefix, std::size_t limit) {
  auto op = [this, prefix = std::move(prefix), limit]() -> asio::awaitable<std::vector<std::string>> {
    assertOnStrand();
    co_return completionsNow(prefix, limit);
  };
  co_return co_await isolated(std::move(op));
}

// Falls in a straight line from 2 at the moment of recording to 1 at the end of recencyWindow: a
// quarter of the way through gives 2 - 0.25 = 1.75. Reads the map without locking, so callers hold
// mutex_.
double SessionRecencyTracker::boostNow(std::string_view word) const {
  auto it = recentWords_.find(key(word));
  if (it == recentWords_.end()) return 1.0;
  const double e = elapsed(it->second);
  if (e >= recencyWindow) return 1.0;
  return std::max(2.0 - e / recencyWindow, 1.0);
}

asio::awaitable<double> SessionRecencyTracker::recencyBoost(std::string word) {
  auto op = [this, word = std::move(word)]() -> asio::awaitable<double> {
    assertOnStrand();
    platform::MutexLock lock(mutex_);
    co_return boostNow(word);
  };
  co_return co_await isolated(std::move(op));
}

// One lock covers the whole list, so no record lands between two words; the factor at index i
// belongs to words[i].
std::vector<double> SessionRecencyTracker::recencyBoostsNow(const std::vector<std::string>& words) const {
  platform::MutexLock lock(mutex_);
  std::vector<double> out;
  out.reserve(words.size());
  for (const auto& w : words) out.push_back(boostNow(w));
  return out;
}

asio::awaitable<std::vector<double>> SessionRecencyTracker::recencyBoosts(std::vector<std::string> words) {
  auto op = [this, words = std::move(words)]() -> asio::awaitable<std::vector<double>> {
    assertOnStrand();
    co_return recencyBoostsNow(words);
  };
  co_return co_await isolated(std::move(op));
}

// Includes expired words that no prune has removed yet.
asio::awaitable<std::size_t> SessionRecencyTracker::trackedCount() {
  auto op = [this]() -> asio::awaitable<std::size_t> {
    assertOnStrand();
    platform::MutexLock lock(mutex_);
    co_return recentWords_.size();
  };
  co_return co_await isolated(std::move(op));
}

}  // namespace orvale::keyboard
