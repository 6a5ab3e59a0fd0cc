#pragma once
// The text checker: which languages can be checked, the first misspelled word of a text,
// guesses for a misspelled word and completions of a partial one. Ranges and offsets count
// UTF-16 code units, as the phone platform's checker does.
//
// HunspellTextChecker judges spelling with Hunspell and finds guesses and completions in a
// lexicon of its own per language (TextCheckerLexicon; for Korean, whose forms are too many
// to list, the words one slip of a key away: HangulWordForms): Hunspell's suggestion search takes
// milliseconds per word, too slow for a key press. A language's dictionary loads on the pool
// (tens to hundreds of milliseconds); until it has, the checker reports nothing misspelled
// and no guesses rather than make a key wait.

#include "platform/MainLoop.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {

struct TextRange {
  static constexpr std::size_t notFound = std::numeric_limits<std::size_t>::max();
  std::size_t location = notFound;
  std::size_t length = 0;

  bool found() const { return location != notFound; }
  bool operator==(const TextRange&) const = default;
};

// The length of a UTF-8 text in UTF-16 code units (an ill-formed byte counts as one unit).
std::size_t utf16Length(std::string_view utf8);

// The language of `available` to check `code` in: the code itself when available, else the
// first available language with the same two-letter prefix ("ar_EG" -> "ar_SA"); nothing
// when there is none.
std::optional<std::string> resolveLanguage(const std::vector<std::string>& available, std::string_view code);

class TextChecker {
public:
  virtual ~TextChecker() = default;

  // The languages it can check ("ar_EG", "en_US", "pl_PL", ...), sorted.
  virtual std::vector<std::string> availableLanguages() = 0;
  // The first misspelled word of `text` inside `range`, from `startingAt` on (and, with
  // `wrap`, then from the start of the range); not found when there is none.
  virtual TextRange rangeOfMisspelledWord(std::string_view text, TextRange range, std::size_t startingAt, bool wrap,
                                          std::string_view language) = 0;
  // Replacements for the word at `range`, best first; at most `limit`, possibly none. A
  // smaller limit gives the first words of a larger one's answer: checking each candidate
  // costs time on a key press, so callers ask for no more than they keep.
  virtual std::vector<std::string> guesses(TextRange range, std::string_view text, std::string_view language,
                                           std::size_t limit) = 0;
  // Whole words that the partial word at `range` begins, most likely first; at most `limit`
  // (the first of a larger limit's answer), possibly none.
  virtual std::vector<std::string> completions(TextRange range, std::string_view text, std::string_view language,
                                               std::size_t limit) = 0;
  // Asks for the language to be made ready in the background; checking it before then
  // reports nothing. Checkers that need no loading ignore it.
  virtual void prepare(std::string_view /*language*/) {}

  enum class Readiness {
    ready,        // checking the language answers now
    loading,      // not yet: until then nothing is misspelled (asking starts the load)
    unavailable,  // never: there is no such dictionary, or it failed to load
  };
  // Whether the answers above mean anything for the language yet. Checkers that need no
  // loading are always ready.
  virtual Readiness readiness(std::string_view /*language*/) { return Readiness::ready; }

  // Asks for the language to be made ready to judge words alone (no guesses, no completions),
  // as a second opinion beside another language's dictionary; it costs far less memory.
  virtual void prepareChecking(std::string_view language) { prepare(language); }
  // Whether the language's dictionary takes the word as typed; nothing until it can say (asking
  // starts a load for judging words alone, unless one is under way for every use).
  virtual std::optional<bool> accepts(std::string_view word, std::string_view language);
};

class HunspellTextChecker final : public TextChecker {
public:
  // The most it confirms, whatever the limit asked, and the fewest it keeps (the prediction
  // row's two).
  static constexpr std::size_t kMaxGuesses = 10;
  static constexpr std::size_t kFewestKept = 2;
  static constexpr std::size_t kMaxCompletions = 16;
  // The most word forms a dictionary's lexicon holds, and one stem gives: the forms of a
  // richly inflected language run to millions, more than a keyboard may hold in memory (a
  // stem whose own form is counted may add a quarter more of its forms).
  static constexpr std::size_t kMaxForms = 800'000;
  static constexpr std::size_t kMaxFormsPerStem = 400;
  static constexpr std::string_view kSystemFolder = "/usr/share/hunspell";

  // The frequency table of a language's two-letter code ("en"), when there is one.
  using FrequencyTableLocator = std::function<std::optional<std::filesystem::path>(std::string_view code)>;

  // How many word forms a lexicon holds, and one stem gives. The keyboard keeps the most it
  // may; a smaller budget loads faster (a stem's first form alone: the stems and the counted
  // words), for uses that need the dictionary but not the guesses' inflected forms.
  struct FormBudget {
    std::size_t forms = kMaxForms;
    std::size_t perStem = kMaxFormsPerStem;
    static FormBudget stemsOnly();
  };

  // Dictionaries are the .aff/.dic pairs in `dictionaryFolder`; loading runs on `loader`.
  HunspellTextChecker(std::filesystem::path dictionaryFolder, FrequencyTableLocator frequencies,
                      asio::any_io_executor loader);
  HunspellTextChecker(std::filesystem::path dictionaryFolder, FrequencyTableLocator frequencies,
                      asio::any_io_executor loader, FormBudget budget);
  ~HunspellTextChecker() override;
  HunspellTextChecker(const HunspellTextChecker&) = delete;
  HunspellTextChecker& operator=(const HunspellTextChecker&) = delete;

  // The process's checker: $ORVALE_HUNSPELL_PATH or the system folder, the frequency tables
  // in the resources' keyboard/wordfreq, loading on the shared pool.
  static HunspellTextChecker& shared();
  static std::filesystem::path defaultDictionaryFolder();

  std::vector<std::string> availableLanguages() override;
  TextRange rangeOfMisspelledWord(std::string_view text, TextRange range, std::size_t startingAt, bool wrap,
                                  std::string_view language) override;
  std::vector<std::string> guesses(TextRange range, std::string_view text, std::string_view language,
                                   std::size_t limit) override;
  std::vector<std::string> completions(TextRange range, std::string_view text, std::string_view language,
                                       std::size_t limit) override;
  void prepare(std::string_view language) override;
  Readiness readiness(std::string_view language) override;
  void prepareChecking(std::string_view language) override;
  std::optional<bool> accepts(std::string_view word, std::string_view language) override;

  // Loads the language on the calling thread, or waits for the load under way. False when
  // there is no such dictionary or it failed to load.
  bool load(std::string_view language);
  bool isLoaded(std::string_view language);
  // Whether Hunspell accepts the word; false until the language is loaded.
  bool isCorrect(std::string_view word, std::string_view language);
  // Whether the lexicon holds the word in some case (a Hangul word: whether the dictionary's
  // stems and endings make it), so that a guess may be it; false until the language is loaded.
  bool isListed(std::string_view word, std::string_view language);
  // For a process that is ending: a load under way gives up within a few thousand lines (the
  // language is then unavailable), so the pool it runs on need not wait for it; no load
  // starts after.
  void stopLoading();

  struct Statistics {
    std::chrono::milliseconds loadTime{0};
    std::size_t words = 0;   // distinct words (lower case) in the lexicon
    std::size_t forms = 0;   // word forms the dictionary's stems and affixes gave
    std::size_t lexiconBytes = 0;
  };
  // What the loaded language cost; nothing before it has loaded.
  std::optional<Statistics> statistics(std::string_view language);

private:
  // Everything a load on the pool works on: the load holds it, so a checker that goes away
  // while a dictionary loads leaves the load harmless.
  struct Dictionary;
  struct Impl;
  // What the dictionary takes of a long word's slips that keep its letters, when the lexicon
  // finds nothing near it.
  static std::vector<std::string> compoundGuesses(Dictionary& dictionary, std::string_view word);
  // Whether the search key is a listed word or up to `parts` listed words one after another.
  static bool listedParts(Dictionary& dictionary, std::u16string_view key, int parts);
  // A Hangul word's guesses: the dictionary's words one slip of a key away, cheapest first.
  static std::vector<std::string> hangulGuesses(Dictionary& dictionary, std::string_view word);
  // The lexicon's guesses for a word of a dictionary whose forms leave out a prefix, beside the
  // guesses for the word with the prefix it begins with taken off (or one a slip from it), the
  // prefix put back; the likelier slips first, at most `limit`.
  static std::vector<std::string> detachedGuesses(Dictionary& dictionary, std::string_view word, std::size_t limit);
  // Whether the word is a prefix the lexicon's forms leave out before a word it lists, and the
  // dictionary takes it.
  static bool listedAfterPrefix(Dictionary& dictionary, std::u16string_view key, std::string_view word);
  std::shared_ptr<Impl> impl_;
};

}  // namespace orvale::platform
