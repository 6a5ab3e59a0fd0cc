#pragma once
// The words the user took from the prediction row in this keyboard process and when, so
// that typing their first letters offers them again and recent ones rank higher. Nothing is
// kept on disk. Keys are the recorded text in lower case with punctuation trimmed from both
// ends, at least two characters long; an entry counts for 300 s and the map holds at most 100.

#include "platform/Actor.h"
#include "platform/Clock.h"
#include "platform/Mutex.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace orvale::keyboard {

class SessionRecencyTracker : public platform::Actor {
public:
  static constexpr std::size_t maxTrackedWords = 100;
  static constexpr double recencyWindow = 300.0;  // seconds

  SessionRecencyTracker(platform::Clock& clock, platform::asio::any_io_executor executor);
  static SessionRecencyTracker& shared();

  platform::asio::awaitable<void> record(std::string word);
  // Recent words that start with the prefix (lower-cased) and are longer than it, most recent first.
  platform::asio::awaitable<std::vector<std::string>> completions(std::string prefix, std::size_t limit);
  // From 2.0 for a word recorded just now, falling linearly to 1.0 at the end of the window.
  platform::asio::awaitable<double> recencyBoost(std::string word);
  // recencyBoost(for:) of each word in one call.
  platform::asio::awaitable<std::vector<double>> recencyBoosts(std::vector<std::string> words);

  // completions and recencyBoosts at once on the calling thread, under the tracker's lock: the
  // prediction row's refresh reads every source in one go instead of hopping to each.
  std::vector<std::string> completionsNow(std::string_view prefix, std::size_t limit) const;
  std::vector<double> recencyBoostsNow(const std::vector<std::string>& words) const;

  // How many words the map holds, expired ones included until the next prune.
  platform::asio::awaitable<std::size_t> trackedCount();

private:
  static std::string key(std::string_view word);
  double elapsed(platform::Clock::WallTime at) const;
  double boostNow(std::string_view word) const ORVALE_REQUIRES(mutex_);
  void prune() ORVALE_REQUIRES(mutex_);

  platform::Clock& clock_;
  mutable platform::Mutex mutex_;  // the map is read off the tracker's strand too (the *Now calls)
  std::map<std::string, platform::Clock::WallTime, std::less<>> recentWords_ ORVALE_GUARDED_BY(mutex_);
};

}  // namespace orvale::keyboard
