#pragma once
// What the keyboard's autocorrect did and what the user refused: the corrections of the last
// 30 seconds (so the prediction row can offer the typed word back), the personal dictionary
// of words autocorrect leaves alone, and the ignored corrections (a typed word and a
// correction never to apply to it). The last two live in the app-group defaults, where every
// keyboard process sees them; the recent corrections only in memory.
//
// Changes go through UserDefaults::update, so two keyboard processes adding words at once
// keep both additions. The synchronous checks read the suite on every call, so they see
// what any process saved.

#include "platform/Actor.h"
#include "platform/Clock.h"
#include "platform/Mutex.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {
class UserDefaults;
}

namespace orvale::keyboard {

class KeyboardLogWriter;

struct AutocorrectEntry {
  std::string originalWord;   // as typed
  std::string correctedWord;  // what replaced it
  platform::Clock::WallTime timestamp;
  std::int64_t position = 0;  // characters before the cursor when it was made

  bool operator==(const AutocorrectEntry&) const = default;
};

// What autocorrect leaves alone, as the suite held it at one moment: the personal dictionary
// (lower case) and the refused corrections (lower-case typed word to lower-case correction).
struct AutocorrectExclusions {
  std::set<std::string> personalDictionary;
  std::map<std::string, std::string> ignoredCorrections;

  bool isInPersonalDictionary(std::string_view word) const;
  bool isIgnored(std::string_view original, std::string_view corrected) const;
};

class AutocorrectHistoryService : public platform::Actor {
public:
  static constexpr std::size_t maxRecentCorrections = 10;
  static constexpr auto recentWindow = std::chrono::seconds(30);

  // `suite` may be null (the defaults could not be opened): the service then works from
  // memory and stores nothing. Loads the stored words and pairs before it returns.
  AutocorrectHistoryService(std::shared_ptr<platform::UserDefaults> suite, platform::Clock& clock,
                            KeyboardLogWriter& log, platform::asio::any_io_executor executor);

  // The keyboard's instance: the app-group suite, the system clock, the main loop.
  static AutocorrectHistoryService& shared();
  // The app-group suite of this process, opened once; null when it cannot be opened.
  static platform::UserDefaults* processSuite();

  platform::asio::awaitable<void> recordCorrection(std::string original, std::string corrected, std::int64_t position);
  // The typed word of the newest correction under 30 s old that produced `word` (ignoring
  // case); nothing when there is none.
  platform::asio::awaitable<std::optional<std::string>> originalWord(std::string word);
  // The same at once on the calling thread: the prediction row's refresh asks it without a hop.
  std::optional<std::string> originalWordNow(std::string_view word) const;
  platform::asio::awaitable<void> addToPersonalDictionary(std::string word);
  platform::asio::awaitable<void> ignoreCorrection(std::string original, std::string corrected);

  // The recent corrections, oldest first; `change` runs on the service, between its other
  // operations (the typing surface drops the one it undid).
  platform::asio::awaitable<std::vector<AutocorrectEntry>> recentCorrections();
  platform::asio::awaitable<void> changeRecentCorrections(std::function<void(std::vector<AutocorrectEntry>&)> change);
  platform::asio::awaitable<std::set<std::string>> personalDictionary();
  platform::asio::awaitable<std::map<std::string, std::string>> ignoredCorrections();

  // Synchronous checks for the key handler, against what is stored now.
  static bool isInPersonalDictionary(std::string_view word);
  static bool isIgnored(std::string_view original, std::string_view corrected);
  static bool isInPersonalDictionary(const platform::UserDefaults* suite, std::string_view word);
  static bool isIgnored(const platform::UserDefaults* suite, std::string_view original, std::string_view corrected);
  // Both lists as `suite` holds them now (empty for a null or unreadable suite); a key reads
  // them through KeyboardSettingsCache, which loads them again only when the suite changed.
  static AutocorrectExclusions storedExclusions(const platform::UserDefaults* suite);

private:
  void load();
  void log(std::string message);

  std::shared_ptr<platform::UserDefaults> suite_;
  platform::Clock& clock_;
  KeyboardLogWriter& log_;
  mutable platform::Mutex recentMutex_;  // recentCorrections_ is also read off the service's strand
  std::vector<AutocorrectEntry> recentCorrections_ ORVALE_GUARDED_BY(recentMutex_);
  std::set<std::string> personalDictionary_;
  std::map<std::string, std::string> ignoredCorrections_;
};

}  // namespace orvale::keyboard
