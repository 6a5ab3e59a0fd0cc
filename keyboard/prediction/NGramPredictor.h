#pragma once
// The keyboard's statistical word model: per language, counts of words, word pairs and word
// triples, started from the built-in seeds and grown with what the user types. It answers
// which words are likely to follow the words before the cursor and which known words complete
// the word being typed. The counts learned from the user are also kept apart and stored as
// JSON data under "learnedNGrams" in the app-group suite, written 2 s after a burst of
// learning; the seeds are never stored.
//
// Only English is built at start-up; every other language on its first use. A code without
// seeds of its own (for example "nl") gets its own entry holding the English seeds.

#include "keyboard/prediction/AppGroupDefaults.h"
#include "keyboard/prediction/NGramData.h"
#include "platform/Actor.h"
#include "platform/Clock.h"
#include "platform/Mutex.h"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::keyboard {

class KeyboardLogWriter;

class NGramPredictor : public platform::Actor {
public:
  static constexpr platform::Clock::Duration kSaveDelay = std::chrono::seconds(2);

  NGramPredictor(std::shared_ptr<AppGroupDefaults> defaults, KeyboardLogWriter& log, platform::Clock& clock,
                 platform::asio::any_io_executor executor);
  // A delayed save that wakes after this finds the predictor gone and writes nothing.
  ~NGramPredictor();
  NGramPredictor(const NGramPredictor&) = delete;
  NGramPredictor& operator=(const NGramPredictor&) = delete;

  // The process's predictor: the process's container, shared log and clock, on the shared pool.
  // Its unsaved counts are written when the process exits.
  static NGramPredictor& shared();
  // The shared predictor when it has been created, else nullptr (flushing at the end).
  static NGramPredictor* sharedIfCreated();

  // Makes sure a language is loaded: its seeds plus what was learned under its code.
  platform::asio::awaitable<void> loadLanguage(std::string language);
  // Counts the words of a typed text (at least two countable words) and schedules a save.
  platform::asio::awaitable<void> learn(std::string text, std::string language);
  // The history records (by id) whose texts were handed to learn() so far: stored with the
  // counts they gave, right after them, so a keyboard ended before the save learns those
  // records again next time rather than never.
  platform::asio::awaitable<void> rememberLearnedHistory(std::vector<std::string> ids);
  // The likeliest next words after `words` (oldest first; the last two matter), best first.
  // No language means "en".
  platform::asio::awaitable<std::vector<std::string>> predictNextWords(std::vector<std::string> words,
                                                                       std::size_t limit,
                                                                       std::optional<std::string> language);
  // Known words that start with `prefix`, ranked by count, favouring the next-word candidates
  // of `previousWords` and short completions. An empty prefix gives the next words.
  platform::asio::awaitable<std::vector<std::string>> predictCompletions(std::string prefix,
                                                                         std::vector<std::string> previousWords,
                                                                         std::size_t limit,
                                                                         std::optional<std::string> language);

  // The same two answers at once on the calling thread, under the predictor's lock: the
  // prediction row's refresh reads every source in one go instead of hopping to each.
  std::vector<std::string> nextWordsNow(const std::vector<std::string>& words, std::size_t limit,
                                        const std::optional<std::string>& language);
  std::vector<std::string> completionsNow(std::string_view prefix, const std::vector<std::string>& previousWords,
                                          std::size_t limit, const std::optional<std::string>& language);

  // Writes learned counts that wait for their delayed save now. Safe from any thread, also once
  // the loop no longer runs: the keyboard calls it when it is sent to the background or ends, so
  // the last two seconds of learning are not lost.
  void flush() noexcept;

  // Copies of a language's working model (seeds plus learned) and learned store.
  std::optional<NGramData> workingModel(std::string_view language) const;
  std::optional<NGramData> learnedModel(std::string_view language) const;

  // The countable words of a text: lower case, split at everything that is neither a letter
  // nor the ASCII apostrophe, pieces of at least two characters.
  static std::vector<std::string> tokenize(std::string_view text);

private:
  // Everything below runs with mutex_ held.
  void initialize() ORVALE_REQUIRES(mutex_);
  void loadLanguageLocked(const std::string& language) ORVALE_REQUIRES(mutex_);
  void loadBuiltInNGrams(const std::string& language) ORVALE_REQUIRES(mutex_);
  void loadLearnedNGrams() ORVALE_REQUIRES(mutex_);
  void saveLearnedNGrams() ORVALE_REQUIRES(mutex_);
  void scheduleSave() ORVALE_REQUIRES(mutex_);
  void learnLocked(std::string_view text, const std::string& language) ORVALE_REQUIRES(mutex_);
  const NGramData* resolveModel(const std::optional<std::string>& language) ORVALE_REQUIRES(mutex_);
  std::vector<std::string> nextWords(const std::vector<std::string>& words, std::size_t limit,
                                     const std::optional<std::string>& language) ORVALE_REQUIRES(mutex_);
  std::vector<std::string> completions(std::string_view prefix, const std::vector<std::string>& previousWords,
                                       std::size_t limit, const std::optional<std::string>& language)
      ORVALE_REQUIRES(mutex_);
  std::size_t learnedPatternCount() const ORVALE_REQUIRES(mutex_);
  struct Lifetime;
  static platform::asio::awaitable<void> saveAfterDelay(std::shared_ptr<Lifetime> lifetime, platform::Clock& clock,
                                                        std::uint64_t generation);
  void log(std::string message, bool error = false) const;

  std::shared_ptr<AppGroupDefaults> defaults_;
  KeyboardLogWriter& log_;
  platform::Clock& clock_;

  mutable platform::Mutex mutex_;
  std::map<std::string, NGramData, std::less<>> ngramsByLanguage_ ORVALE_GUARDED_BY(mutex_);
  std::map<std::string, NGramData, std::less<>> learnedNgramsByLanguage_ ORVALE_GUARDED_BY(mutex_);
  // Written after the next save's counts.
  std::optional<std::vector<std::string>> pendingHistoryIds_ ORVALE_GUARDED_BY(mutex_);
  bool isInitialized_ ORVALE_GUARDED_BY(mutex_) = false;
  bool hasPendingChanges_ ORVALE_GUARDED_BY(mutex_) = false;
  // Each scheduled save carries the generation it was made in; a later learning call or a
  // flush moves the generation on, so only the newest delayed save writes.
  std::uint64_t saveGeneration_ ORVALE_GUARDED_BY(mutex_) = 0;
  std::shared_ptr<platform::asio::cancellation_signal> pendingSave_ ORVALE_GUARDED_BY(mutex_);
  std::shared_ptr<Lifetime> lifetime_;
};

}  // namespace orvale::keyboard
