#pragma once
// The keyboard's spelling corrections. A word just finished by a space goes through a fixed
// cascade: length and character filters, the language's never-corrected words and its shipped
// list of informal words ("ok", "lol", "thx"), its table of frequent typos, the Polish
// diacritics list ("pl" only), then the platform text checker. The same sources give the
// prediction row its correction suggestions for the word being typed. Results come back in the
// case the user typed, except that a word the dictionary spells with capitals keeps them. No
// per-user state lives here: the personal dictionary and refused corrections are the caller's
// (AutocorrectHistoryService).
//
// Words are taken as people write them: a word of English typed among another language's
// words ("hardware", "device", "mirror") is left alone when it is one of English's frequent
// words (unless the language writes it with a letter doubled: German "Programm"), and a word
// with a capital inside a sentence is a name (in German, a noun) that only a word the
// dictionary writes with a capital may replace.
//
// A typo row whose typed form is itself a word of the language ("que", "schon") is dropped once
// the language's dictionary can say so; until the dictionary has loaded no row applies.
//
// Keyboard language codes ("en", "pl", "arz", ...) reach the platform checker only through
// checkerLanguageCode(). The diacritics list, the platform's languages and the checker are
// read once per process and then only read, so the key handler and the prediction engine may
// call from different threads.

#include "platform/Mutex.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orvale::platform {
class TextChecker;
struct TextRange;
}

namespace orvale::keyboard {

class KeyboardLogWriter;

class MultiLanguageSpellChecker {
public:
  // Where the Polish diacritics list is; nothing when the keyboard ships none.
  using ResourceLocator = std::function<std::optional<std::filesystem::path>()>;
  // Where a keyboard language's list of informal words is; nothing for a language without one.
  using LanguageResourceLocator = std::function<std::optional<std::filesystem::path>(std::string_view language)>;

  // `wordCounts` finds a language's table of word counts ("word<TAB>count" lines), of which
  // only English's is read: its frequent words are left alone in the other languages.
  MultiLanguageSpellChecker(platform::TextChecker& checker, ResourceLocator polishDiacritics, KeyboardLogWriter& log,
                            LanguageResourceLocator informalWords = {}, LanguageResourceLocator wordCounts = {});
  // How often an English word must be counted, and how long it must be, to be left alone in
  // another language (the counts hold short bits of English such as "mt" or "ml" that are
  // more often a slip of the language's own word): a word of four letters must be frequent,
  // a longer one need only be counted a few times ("arrays", "repository": technical English
  // is rare in the counts, and a slip of the language's own words is seldom English).
  static constexpr std::uint32_t kFrequentEnglishCount = 30;
  static constexpr std::size_t kFrequentEnglishLetters = 4;
  static constexpr std::uint32_t kCountedEnglishCount = 5;
  static constexpr std::size_t kCountedEnglishLetters = 5;
  // A shorter word only when it is one of English's commonest ("of", "all", "get").
  static constexpr std::uint32_t kCommonEnglishCount = 100'000;
  MultiLanguageSpellChecker(const MultiLanguageSpellChecker&) = delete;
  MultiLanguageSpellChecker& operator=(const MultiLanguageSpellChecker&) = delete;

  // The process's checker: the Hunspell text checker, "Dictionaries/pl_diacritics.txt" and
  // "keyboard/informal/<code>.txt" of the resources, and the keyboard's log.
  static MultiLanguageSpellChecker& shared();

  // Where a finished word stands: a capital that begins a sentence says nothing of the word,
  // one inside a sentence marks a name.
  enum class Place { sentenceStart, inSentence };
  // The replacement for a word just completed, already in the typed word's case; nothing when
  // it stays as typed. A result equal to the word means the same.
  std::optional<std::string> correction(std::string_view word, std::string_view language,
                                        Place place = Place::sentenceStart);
  // Up to `limit` corrections for the word being typed, best first.
  std::vector<std::string> suggestions(std::string_view word, std::string_view language, std::size_t limit);
  // Starts loading the platform dictionary of a keyboard language in the background, so that
  // its first words are checked once it is ready (until then the platform step finds nothing).
  void prepare(std::string_view language);

  // The platform checker's code for a keyboard language ("arz" -> "ar_EG"); nothing for a
  // language the table lacks. A language may name its country ("pt-BR" or "pt_BR": "pt_BR"),
  // whose dictionary it then takes where one is installed (else the language's own); its
  // tables and word lists are the language's.
  static std::optional<std::string> checkerLanguageCode(std::string_view language);
  // The correction in the typed word's case: all capitals stay all capitals, a capital first
  // letter stays capital, and otherwise the correction is as stored ("im" -> "I'm").
  static std::string matchCase(std::string_view typed, std::string_view correction);
  // An informal list's words: one a line, "#" lines and empty lines skipped.
  static std::unordered_set<std::string> parseWordList(std::string_view text);
  // Whether the lower-cased word is on the language's list of informal words.
  bool isInformal(std::string_view lowerWord, std::string_view language);
  // The diacritics list's entries: "key correction" per line, the correction being everything
  // after the first space; lines without both parts are skipped, a later key wins.
  static std::unordered_map<std::string, std::string> parsePolishDiacritics(std::string_view text);

  // The steps of the cascade, for callers that need one alone.
  // The typo table's or (unless `diacritics` is false) the diacritics list's correction of a
  // lower-cased word, as stored.
  std::optional<std::string> priorityCorrection(std::string_view lowerWord, std::string_view language,
                                                bool diacritics = true);
  // The platform checker's first acceptable guess for a misspelled word: a guess that differs
  // from it only in case (the word is known, in other capitals); otherwise a correctly spelled
  // guess that is another word, but never one with capitals of its own for a word typed in
  // lower case (a name or an acronym is offered, not put in its place), save a German noun
  // (only its first letter a capital, one cheap slip away), since German writes every noun so;
  // and for a word with a capital inside a sentence, only a guess with a capital of its own.
  // Of a word of pieces joined by hyphens only the misspelled piece is corrected. Left as typed:
  // a name with a letter its language does not write, and a form the language's rules make of
  // a word the dictionary knows (a Spanish verb with its pronouns, an Arabic word with its
  // pronoun or in the plural, a word with a prefix the language makes words with freely) that
  // the dictionary lacks, and in American English a word as another country spells it
  // ("neighbourhood", "centre") or a name's plural ("Marys"), and inside a sentence a name
  // another language's word counts hold ("Wilde", "Johann" among Spanish words).
  std::optional<std::string> platformCorrection(std::string_view word, std::string_view platformLanguage,
                                                Place place = Place::sentenceStart);
  // The word the dictionary knows that a word of two capitals or more was meant to be, when
  // one slip made it: a letter in lower case among capitals ("USgB" -> "USB"), the first
  // capital twice before lower-case letters ("AArchitekturen" -> "Architekturen"), or in a word
  // of four capitals or more a letter struck twice ("GPLL" -> "GPL"), or in a name of capitals
  // and lower-case letters two lower-case letters swapped ("LbireOffice" -> "LibreOffice") or
  // one typed too many between two others ("LibreOffrice"), or, in such a name four letters
  // long or more, the checker's guess one slip away with its capitals where they were typed
  // ("LibreOtfice"). Nothing else: such a word is mostly an abbreviation or a name the
  // dictionary lacks. `misspelled` is the checker's range for the whole word.
  std::optional<std::string> capitalsSlip(std::string_view word, const platform::TextRange& misspelled,
                                          const std::string& language);
  // Whether the word is an English word (in any case) the counts hold often enough for its
  // length, for a language other than English; after an elided article or preposition
  // ("l'array", "dell'array") the word after the apostrophe is taken. The table is read once,
  // on first use or by prepare().
  bool isFrequentEnglish(std::string_view word, std::string_view language);
  // Whether a word written with a capital inside a sentence of a language other than English
  // or German (whose nouns take capitals) is an English word the counts hold often enough to
  // be a term ("Bug" in "Security Bug Tracker"), at any length from three letters.
  bool isCountedEnglishTerm(std::string_view word, std::string_view language);
  // Whether the word, with its capital as typed, is a name the word counts of a language other
  // than `language` hold: a table keeps a word's capital only where its dictionary writes it so,
  // so a capitalised entry is a name (German's are left out: German writes every noun so).
  bool isNameElsewhere(std::string_view word, std::string_view language);
  // The platform checker's guesses for a misspelled word, unfiltered, at most `limit`.
  std::vector<std::string> guesses(std::string_view word, std::string_view platformLanguage, std::size_t limit);

private:
  // A language the platform checker can check: the code itself, else the first available one
  // with the same two-letter prefix.
  std::optional<std::string> resolvePlatformLanguage(std::string_view code);
  const std::unordered_map<std::string, std::string>& polishDiacritics();
  // The checker's first guess for a word of five letters or more the dictionary lacks, when it
  // is the word with one of its letters doubled ("Program" -> German "Programm"); else nothing.
  std::optional<std::string> doubledLetterWord(std::string_view word, std::string_view language);
  // Whether a dictionary of British, Canadian or Australian English that is installed takes the
  // word as typed (one still loading says nothing).
  bool otherEnglishAccepts(std::string_view word);
  // Whether the keyboard language's dictionary has loaded and takes the word as typed.
  bool isKnownAsTyped(std::string_view word, std::string_view language);
  // The typo rows of the language that apply, or null while its dictionary is still loading.
  using TypoRows = std::unordered_map<std::string_view, std::string_view>;
  const TypoRows* typoRows(std::string_view language);
  void log(std::string message, const char* category);

  platform::TextChecker& checker_;
  ResourceLocator polishDiacriticsFile_;
  KeyboardLogWriter& log_;

  std::once_flag diacriticsLoaded_;
  std::unordered_map<std::string, std::string> polishDiacritics_;
  std::once_flag languagesRead_;
  std::vector<std::string> availableLanguages_;

  LanguageResourceLocator wordCountsFile_;
  std::once_flag englishRead_;
  std::unordered_map<std::string, std::uint32_t> englishCounts_;  // lower case, the counted words only
  std::once_flag namesRead_;
  // The names other languages count, with the languages whose tables hold each, one bit each in
  // the order of kNameLanguages.
  std::unordered_map<std::string, std::uint8_t> countedNames_;

  LanguageResourceLocator informalWordsFile_;
  platform::Mutex listsMutex_;  // guards the two caches below, filled once per language
  std::unordered_map<std::string, std::unordered_set<std::string>> informalWords_ ORVALE_GUARDED_BY(listsMutex_);
  std::unordered_map<std::string, TypoRows> typoRows_ ORVALE_GUARDED_BY(listsMutex_);
};

}  // namespace orvale::keyboard
