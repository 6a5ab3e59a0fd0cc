/*
 * Remembers recent corrections in memory and keeps the personal dictionary and the refused
 * corrections in the app-group defaults. Loading fills the in-memory copies; each later change
 * runs on the service's strand, merges into the stored value through update, and then takes the
 * merged result back into memory. Recent corrections are also guarded by a mutex, because
 * originalWordNow reads them on the caller's thread. The static checks bypass the instance and
 * decode the suite afresh. Store exceptions are caught at each of these places, so a failing suite
 * costs persistence but not the operation.
 */
#include "keyboard/prediction/AutocorrectHistoryService.h"

#include "core/Constants.h"
#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/prediction/AppGroupDefaults.h"
#include "platform/store/Containers.h"
#include "platform/Mutex.h"
#include "platform/text/Text.h"
#include "platform/store/UserDefaults.h"
#include "platform/json/JSONCoding.h"

#include <algorithm>

namespace orvale::keyboard {

namespace asio = platform::asio;
namespace text = platform::text;

namespace {

const std::string& wordsKey() {
  static const std::string key(Constants::Keys::personalDictionaryWords);
  return key;
}
const std::string& ignoredKey() {
  static const std::string key(Constants::Keys::ignoredCorrections);
  return key;
}

// The stored words: every string of the list (a damaged list keeps the words it still holds).
std::set<std::string> storedWords(const std::optional<platform::PropertyListValue>& value) {
  std::set<std::string> words;
  // A missing value and a value that is not a list both give an empty set; damagedWords is what
  // tells them apart.
  if (const auto* list = value ? value->asArray() : nullptr)
    for (const auto& e : *list)
      if (const auto* w = e.asString()) words.insert(*w);
  return words;
}

// Whether a stored list is damaged: not a list, or holding something other than words.
bool damagedWords(const std::optional<platform::PropertyListValue>& value) {
  // Nothing stored yet is the normal first run, not damage, so nothing is set aside for it.
  if (!value) return false;
  const auto* list = value->asArray();
  return list == nullptr || std::any_of(list->begin(), list->end(), [](const auto& e) { return e.asString() == nullptr; });
}

// The stored pairs (those whose correction is a string), or nothing when the value is not a
// JSON object.
std::optional<std::map<std::string, std::string>> storedPairs(const std::optional<platform::PropertyListValue>& value) {
  // Callers need "not an object" kept apart from "an object with no pairs": damagedPairs reports
  // the first as damage and accepts the second.
  if (!value || !value->asData()) return std::nullopt;
  const auto j = platform::json::tryParseJSON(platform::stringFromBytes(*value->asData()));
  if (!j || !j->is_object()) return std::nullopt;
  std::map<std::string, std::string> pairs;
  for (const auto& [key, v] : j->items())
    if (v.is_string()) pairs.emplace(key, v.get<std::string>());
  return pairs;
}

// Damage is either a value that does not decode to an object or an object that lost entries on the
// way. For {"teh": "the", "adn": 3} the object has 2 members and storedPairs keeps 1, so the sizes
// differ.
bool damagedPairs(const std::optional<platform::PropertyListValue>& value) {
  if (!value) return false;
  const auto pairs = storedPairs(value);
  if (!pairs) return true;
  // The dereferences here and below rely on storedPairs having just parsed these same bytes into
  // an object; keep this after the check on pairs.
  const auto j = platform::json::tryParseJSON(platform::stringFromBytes(*value->asData()));
  return j->size() != pairs->size();
}

platform::PropertyListValue encodePairs(const std::map<std::string, std::string>& pairs) {
  // Starting from an explicit object makes even an empty map encode as an object, the one JSON
  // form storedPairs accepts.
  platform::json::Json j = platform::json::Json::object();
  for (const auto& [key, value] : pairs) j[key] = value;
  return platform::PropertyListValue(platform::bytesFromString(platform::json::dumpJSON(j)));
}

// Log lines carry the length of a word in place of the word, so what the user typed stays out of
// the log. "teh" is logged as "3 chars".
std::string historyChars(std::string_view word) { return std::to_string(text::characterCount(word)) + " chars"; }

}  // namespace

AutocorrectHistoryService::AutocorrectHistoryService(std::shared_ptr<platform::UserDefaults> suite,
                                                     platform::Clock& clock, KeyboardLogWriter& log,
                                                     asio::any_io_executor executor)
    : Actor(std::move(executor)), suite_(std::move(suite)), clock_(clock), log_(log) {
  // Runs directly on the constructing thread, without isolated: no other caller can hold the
  // object yet, so the strand-bound members need no protection here.
  load();
}

// The static makes one attempt per process, and concurrent first callers wait for it. The returned
// pointer is borrowed; the static keeps ownership, so callers must not delete it.
platform::UserDefaults* AutocorrectHistoryService::processSuite() {
  static const std::shared_ptr<platform::UserDefaults> suite = []() -> std::shared_ptr<platform::UserDefaults> {
    try {
      return std::make_shared<platform::UserDefaults>(
          platform::UserDefaults::suite(platform::ContainerPaths::shared(), Constants::appGroupIdentifier));
    } catch (...) {
      // The null is remembered as well: after a failed opening this process does not try again,
      // and the static checks answer false from then on.
      return nullptr;
    }
  }();
  return suite.get();
}

AutocorrectHistoryService& AutocorrectHistoryService::shared() {
  // The suite is the process's own, which lives as long as the process.
  static AutocorrectHistoryService service(
      processSuite() ? std::shared_ptr<platform::UserDefaults>(processSuite(), [](platform::UserDefaults*) {}) : nullptr,
      platform::Clock::system(), KeyboardLogWriter::shared(), platform::MainLoop::executor());
  return service;
}

void AutocorrectHistoryService::log(std::string message) {
  log_.log(std::move(message), "Autocorrect", LogEntry::LogLevel::info);
}

void AutocorrectHistoryService::load() {
  if (suite_) {
    try {
      // Both values are read before either member is assigned, so an exception from a read leaves
      // both collections empty rather than one of them filled.
      const auto words = suite_->objectForKey(wordsKey());
      const auto pairs = suite_->objectForKey(ignoredKey());
      personalDictionary_ = storedWords(words);
      // Pairs that cannot be decoded become an empty map here; the check further down still sees
      // the raw value and sets it aside.
      ignoredCorrections_ = storedPairs(pairs).value_or(std::map<std::string, std::string>{});
      // A damaged value keeps what it still holds, and is kept aside whole (under the key plus
      // ".unreadable") before the next change writes over it.
      if (damagedWords(words)) {
        AppGroupDefaults::setAside(*suite_, wordsKey(), *words);
        log("Personal dictionary was damaged: kept " + std::to_string(personalDictionary_.size()) + " words, set the rest aside");
      }
      if (damagedPairs(pairs)) {
        AppGroupDefaults::setAside(*suite_, ignoredKey(), *pairs);
        log("Ignored corrections were damaged: kept " + std::to_string(ignoredCorrections_.size()) +
            " pairs, set the rest aside");
      }
    } catch (const std::exception&) {
      // An unreadable suite: start empty, as without one.
    }
  }
  log("Loaded personal dictionary: " + std::to_string(personalDictionary_.size()) + " words, " +
      std::to_string(ignoredCorrections_.size()) + " ignored corrections");
}

asio::awaitable<void> AutocorrectHistoryService::recordCorrection(std::string original, std::string corrected,
                                                                  std::int64_t position) {
  // The strings are moved into the lambda because the work may run later on the service's
  // executor, after the caller's arguments would otherwise be gone.
  co_await isolated([this, original = std::move(original), corrected = std::move(corrected),
                     position]() -> asio::awaitable<void> {
    assertOnStrand();
    const auto now = clock_.now();
    // The strand alone is not enough, since originalWordNow takes this mutex from other threads.
    // Nothing is awaited while the lock is held, so the coroutine never suspends with it.
    platform::MutexLock lock(recentMutex_);
    // Measured before the new entry goes in. With 10 entries, the push makes 11 and dropping the
    // front, which is the oldest, brings the list back to 10.
    const bool full = recentCorrections_.size() >= maxRecentCorrections;
    recentCorrections_.push_back(AutocorrectEntry{original, corrected, now, position});
    if (full) recentCorrections_.erase(recentCorrections_.begin());
    // Expired entries are removed when something is recorded, not by a timer, so the list can hold
    // older ones in between and readers must check the age themselves. An entry aged exactly 30 s
    // goes; the one just added has age zero and stays.
    std::erase_if(recentCorrections_, [&](const AutocorrectEntry& e) { return now - e.timestamp >= recentWindow; });
    log("Recorded correction: " + historyChars(original) + " \u2192 " + historyChars(corrected));
    co_return;
  });
}

// Takes the mutex instead of the strand, so it answers without waiting for queued operations. It
// changes nothing and leaves expired entries where they are.
std::optional<std::string> AutocorrectHistoryService::originalWordNow(std::string_view word) const {
  const auto now = clock_.now();
  const std::string wanted = text::lowercased(word);
  platform::MutexLock lock(recentMutex_);
  // Walks from the back because new entries are appended: if "teh" and then "hte" both became
  // "the", the answer is "hte".
  for (auto it = recentCorrections_.rbegin(); it != recentCorrections_.rend(); ++it) {
    if (text::lowercased(it->correctedWord) != wanted) continue;
    // An expired match does not end the search; the loop goes on to the remaining entries and
    // falls out with nothing when none is recent enough.
    if (now - it->timestamp < recentWindow) return it->originalWord;
  }
  return std::nullopt;
}

asio::awaitable<std::optional<std::string>> AutocorrectHistoryService::originalWord(std::string word) {
  co_return co_await isolated([this, word = std::move(word)]() -> asio::awaitable<std::optional<std::string>> {
    assertOnStrand();
    co_return originalWordNow(word);
  });
}

asio::awaitable<void> AutocorrectHistoryService::addToPersonalDictionary(std::string word) {
  co_await isolated([this, word = std::move(word)]() -> asio::awaitable<void> {
    assertOnStrand();
    const std::string lower = text::lowercased(word);
    // Goes into memory before the store is tried, so the word counts for this process even without
    // a suite or when the update throws.
    personalDictionary_.insert(lower);
    if (suite_) {
      try {
        // Another keyboard process may have added words since this one loaded: add to what
        // is stored rather than write this process's set over it.
        const auto stored = suite_->update(wordsKey(), [&](std::optional<platform::PropertyListValue> old) {
          // Rebuilding the list through a set drops duplicates and entries that are not strings,
          // and writes the words back in sorted order.
          std::set<std::string> words = storedWords(old);
          words.insert(lower);
          platform::PropertyListValue::Array array;
          for (const auto& w : words) array.emplace_back(w);
          return std::optional<platform::PropertyListValue>(std::move(array));
        });
        // Memory takes on the whole stored result, which brings in words other processes added
        // since this one loaded.
        personalDictionary_ = storedWords(stored);
      } catch (const std::exception&) {
        // Kept in memory; the next change tries to store it again.
      }
    }
    log("Added " + historyChars(word) + " to personal dictionary");
    co_return;
  });
}

asio::awaitable<void> AutocorrectHistoryService::ignoreCorrection(std::string original, std::string corrected) {
  co_await isolated([this, original = std::move(original), corrected = std::move(corrected)]() -> asio::awaitable<void> {
    assertOnStrand();
    // Both sides are lowered before storing because isIgnored lowers its arguments and then
    // compares exactly.
    const std::string key = text::lowercased(original);
    const std::string value = text::lowercased(corrected);
    // A typed word has room for one refused correction: refusing "would" for "wrold" after "world"
    // leaves just "would".
    ignoredCorrections_[key] = value;
    if (suite_) {
      try {
        const auto stored = suite_->update(ignoredKey(), [&](std::optional<platform::PropertyListValue> old) {
          // Undecodable stored data counts as no pairs and is replaced.
          auto pairs = storedPairs(old).value_or(std::map<std::string, std::string>{});
          pairs[key] = value;
          return std::optional<platform::PropertyListValue>(encodePairs(pairs));
        });
        // Should the returned value not decode, the in-memory map, which already has the new pair,
        // is kept.
        ignoredCorrections_ = storedPairs(stored).value_or(ignoredCorrections_);
      } catch (const std::exception&) {
        // Kept in memory; the next change tries to store it again.
      }
    }
    log("Ignoring correction: " + historyChars(original) + " should not become " + historyChars(corrected));
    co_return;
  });
}

asio::awaitable<std::vector<AutocorrectEntry>> AutocorrectHistoryService::recentCorrections() {
  co_return co_await isolated(
      [this]() -> asio::awaitable<std::vector<AutocorrectEntry>> {
        assertOnStrand();
        platform::MutexLock lock(recentMutex_);
        // Copied while the lock is held, so the caller gets a snapshot that later recordings do
        // not touch.
        co_return recentCorrections_;
      });
}

// The callback edits the list in place with recentMutex_ held. It must not call originalWordNow,
// which would lock the same mutex again, and should be short, since readers on other threads wait
// for it.
asio::awaitable<void> AutocorrectHistoryService::changeRecentCorrections(
    std::function<void(std::vector<AutocorrectEntry>&)> change) {
  co_await isolated([this, change = std::move(change)]() -> asio::awaitable<void> {
    assertOnStrand();
    platform::MutexLock lock(recentMutex_);
    if (change) change(recentCorrections_);
    // The callback may have added entries, so the limit is applied again from the front: of 12
    // entries the 2 oldest go.
    if (recentCorrections_.size() > maxRecentCorrections)
      recentCorrections_.erase(recentCorrections_.begin(),
                               recentCorrections_.end() - static_cast<std::ptrdiff_t>(maxRecentCorrections));
    co_return;
  });
}

asio::awaitable<std::set<std::string>> AutocorrectHistoryService::personalDictionary() {
  co_return co_await isolated([this]() -> asio::awaitable<std::set<std::string>> {
    assertOnStrand();
    co_return personalDictionary_;
  });
}

asio::awaitable<std::map<std::string, std::string>> AutocorrectHistoryService::ignoredCorrections() {
  co_return co_await isolated(
      [this]() -> asio::awaitable<std::map<std::string, std::string>> {
        assertOnStrand();
        co_return ignoredCorrections_;
      });
}

bool AutocorrectHistoryService::isInPersonalDictionary(std::string_view word) {
  return isInPersonalDictionary(processSuite(), word);
}

bool AutocorrectHistoryService::isIgnored(std::string_view original, std::string_view corrected) {
  return isIgnored(processSuite(), original, corrected);
}

bool AutocorrectExclusions::isInPersonalDictionary(std::string_view word) const {
  // The query is lowered but the set is not, so this relies on the words having been stored in
  // lower case; a stored "Foo" would match no query.
  return personalDictionary.contains(text::lowercased(word));
}

bool AutocorrectExclusions::isIgnored(std::string_view original, std::string_view corrected) const {
  const auto it = ignoredCorrections.find(text::lowercased(original));
  // Both halves must match: with "teh" to "the" refused, "teh" to "then" is still allowed.
  return it != ignoredCorrections.end() && it->second == text::lowercased(corrected);
}

// Reads both lists in one go so that a caller can keep the result and test many words without
// decoding the suite for each. It sets nothing aside and leaves the suite unchanged.
AutocorrectExclusions AutocorrectHistoryService::storedExclusions(const platform::UserDefaults* suite) {
  AutocorrectExclusions stored;
  if (!suite) return stored;
  // Each list on its own: one that cannot be read leaves the other.
  try {
    stored.personalDictionary = storedWords(suite->objectForKey(wordsKey()));
  } catch (const std::exception&) {
  }
  try {
    stored.ignoredCorrections = storedPairs(suite->objectForKey(ignoredKey())).value_or(std::map<std::string, std::string>{});
  } catch (const std::exception&) {
  }
  return stored;
}

bool AutocorrectHistoryService::isInPersonalDictionary(const platform::UserDefaults* suite, std::string_view word) {
  if (!suite) return false;
  try {
    // Decodes the whole stored list for a single lookup. Wrapping it in AutocorrectExclusions
    // keeps the case rule in one place, shared with callers that hold a snapshot.
    return AutocorrectExclusions{storedWords(suite->objectForKey(wordsKey())), {}}.isInPersonalDictionary(word);
  } catch (const std::exception&) {
    // Failure reads as "not in the dictionary", so the key handler gets an answer instead of an
    // exception.
    return false;
  }
}

bool AutocorrectHistoryService::isIgnored(const platform::UserDefaults* suite, std::string_view original,
                                          std::string_view corrected) {
  if (!suite) return false;
  try {
    auto pairs = storedPairs(suite->objectForKey(ignoredKey()));
    // Stored data that does not decode refuses nothing. The map is moved into the temporary to
    // spare a copy.
    return pairs && AutocorrectExclusions{{}, std::move(*pairs)}.isIgnored(original, corrected);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace orvale::keyboard
