#include "keyboard/prediction/MultiLanguageSpellChecker.h"

#include "keyboard/prediction/SpellingLanguageRules.h"

#include "keyboard/KeyboardLogWriter.h"
#include "platform/Bundle.h"
#include "platform/store/Containers.h"
#include "platform/Mutex.h"
#include "platform/text/Text.h"
#include "platform/spelling/TextChecker.h"
#include "platform/spelling/TextCheckerLexicon.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <unordered_set>

namespace orvale::keyboard {

namespace text = platform::text;

namespace {

constexpr std::size_t kMinCharacters = 2;
constexpr std::size_t kMaxCharacters = 50;
// Longer words never reach the platform checker.
constexpr std::size_t kMaxPlatformUnits = 1000;
// How many of the platform checker's guesses a correction looks through: one first, then up
// to ten.
constexpr std::size_t kFirstPlatformGuesses = 1;
constexpr std::size_t kMaxPlatformGuesses = 10;
constexpr std::size_t kDiacriticsCapacity = 20'000;
constexpr const char* kCascadeCategory = "SpellDebug";
constexpr const char* kDiacriticsCategory = "SpellCheck";
// A lower-case German word becomes a noun only as a slip this cheap that keeps its length: two
// letters swapped or an accent ("wetl" -> "Welt"); any other slip more often meant a lower-case
// word ("hnen" is "ihnen", not "Hünen").
constexpr double kLowerCaseNounSlip = 0.5;
// A name with capitals inside this long or longer is put right by the checker's first
// guesses, to one no dearer than one slip (a neighbouring key for its first letter included).
constexpr std::size_t kCapitalsSlipLetters = 4;
constexpr std::size_t kCapitalsGuesses = 4;
constexpr double kCapitalsSlipCost = 1.4;
// The shortest abbreviation in capitals put right when one key is off.
constexpr std::size_t kCapitalsKeySlipLetters = 4;
// Under this many letters, a word is corrected to one more than an edit away only when the
// slips cost less than this together.
constexpr std::size_t kFarSlipLetters = 8;
constexpr double kFarSlipCost = 1.5;
// The shortest word a prefix is taken to be put before: a shorter rest is too often a slip of
// another word that begins with the same letters.
constexpr std::size_t kPrefixedWordLetters = 6;
constexpr std::size_t kPrefixedWordLettersAfterTwo = 8;  // after "re", "ri", "dé"
// The shortest English word taken as a term when it has a capital inside a sentence.
constexpr std::size_t kEnglishTermLetters = 3;

// English as other countries write it: a word that one of their dictionaries takes as typed
// ("neighbourhood", "colour", "realise", "kerb") is spelt right in American English too.
constexpr std::string_view kOtherEnglish[] = {"en_GB", "en_CA", "en_AU"};

bool hasForbiddenCharacter(std::string_view word) {
  return word.find_first_of("/@:") != std::string_view::npos;
}

// The filters every word passes before any lookup: 2 to 50 characters and no slash, at sign
// or colon (paths, addresses, times and links are left alone).
bool passesFilters(std::string_view word, std::string_view lowerWord) {
  const std::size_t count = text::characterCount(lowerWord);
  return !word.empty() && count >= kMinCharacters && count <= kMaxCharacters && !hasForbiddenCharacter(word);
}

std::string seconds(std::chrono::steady_clock::time_point since) {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - since;
  return text::formatFixed(elapsed.count(), 3) + "s";
}

std::string wordChars(std::string_view word) { return std::to_string(text::characterCount(word)) + " chars"; }

bool isUpperCaseLetter(std::string_view character) {
  const std::u32string scalars = text::toScalars(character);
  return !scalars.empty() && u_isupper(static_cast<UChar32>(scalars.front()));
}

bool isNewlineAt(std::string_view s, std::size_t i, std::size_t& length) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == '\n' || c == '\v' || c == '\f') {
    length = 1;
    return true;
  }
  if (c == '\r') {
    length = (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    return true;
  }
  if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) {  // U+0085
    length = 2;
    return true;
  }
  if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {  // U+2028/9
    length = 3;
    return true;
  }
  return false;
}

// A word spelt with a capital first letter and nothing else in capitals ("Welt", not "WLAN").
bool isNounSpelling(std::string_view word, std::string_view lowerWord) {
  const std::string_view first = text::prefix(word, 1);
  return isUpperCaseLetter(first) && word.substr(first.size()) == lowerWord.substr(text::prefix(lowerWord, 1).size());
}

// Whether a guess one slip from a typed word has its capitals where they were typed: each
// letter the two share in the same case, whichever letter the slip left out, added or changed
// ("MySQ" -> "MySQL", "LibreOtfice" -> "LibreOffice"; not "GnuPG" -> "GNUPG").
bool capitalsKept(std::string_view typed, std::string_view guess) {
  const std::vector<std::string_view> a = text::characters(typed), b = text::characters(guess);
  const auto caseOf = [](std::string_view c) { return isUpperCaseLetter(c); };
  // The longer with its letter `skip` left out is the shorter, letter for letter and case for case.
  const auto sameCase = [&](const std::vector<std::string_view>& longer, std::size_t skip,
                            const std::vector<std::string_view>& shorter) {
    for (std::size_t i = 0, j = 0; j < shorter.size(); ++i, ++j) {
      if (i == skip) ++i;
      if (text::lowercased(longer[i]) != text::lowercased(shorter[j]) || caseOf(longer[i]) != caseOf(shorter[j]))
        return false;
    }
    return true;
  };
  if (a.size() == b.size()) {
    // A letter changed or two swapped: the others keep their case.
    for (std::size_t i = 0; i < a.size(); ++i)
      if (text::lowercased(a[i]) == text::lowercased(b[i]) && caseOf(a[i]) != caseOf(b[i])) return false;
    return true;
  }
  const auto& longer = a.size() > b.size() ? a : b;
  const auto& shorter = a.size() > b.size() ? b : a;
  if (longer.size() != shorter.size() + 1) return false;
  // A capital typed is never the letter too many: the shift was pressed for it ("CHangelog",
  // "AppleShare").
  for (std::size_t k = 0; k < longer.size(); ++k)
    if ((&longer == &b || !caseOf(longer[k])) && sameCase(longer, k, shorter)) return true;
  return false;
}

// The letters with the two at `i` and `i + 1` swapped, each keeping the case it was typed in.
std::string swappedAt(const std::vector<std::string_view>& letters, std::size_t i) {
  std::string out;
  for (std::size_t j = 0; j < letters.size(); ++j) out += letters[j == i ? i + 1 : j == i + 1 ? i : j];
  return out;
}

// Whether two lower-case words differ at most in their letters' marks ("ca", "ça").
bool sameLettersButMarks(std::string_view a, std::string_view b) {
  const auto bare = [](std::string_view s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString d = U_SUCCESS(status) ? nfd->normalize(u, status) : u;
    icu::UnicodeString out;
    for (int32_t i = 0; i < d.length(); ++i)
      if (u_getCombiningClass(d.charAt(i)) == 0) out.append(d.charAt(i));
    return out;
  };
  return bare(a) == bare(b);
}

// The lexicon's slip cost between two lower-case words.
double slipCost(std::string_view typed, std::string_view meant) {
  const auto units = [](std::string_view s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toLower(icu::Locale::getRoot());
    return std::u16string(u.getBuffer(), static_cast<std::size_t>(u.length()));
  };
  return platform::TextCheckerLexicon::correctionCost(units(typed), units(meant));
}

// Edits between two lower-case words (a letter left out, added or changed, two neighbours
// swapped), counted in characters, stopping once past `most`.
std::size_t editsBetween(std::string_view a, std::string_view b, std::size_t most) {
  const std::u32string x = text::toScalars(a), y = text::toScalars(b);
  if ((x.size() > y.size() ? x.size() - y.size() : y.size() - x.size()) > most) return most + 1;
  std::vector<std::vector<std::size_t>> d(x.size() + 1, std::vector<std::size_t>(y.size() + 1));
  for (std::size_t i = 0; i <= x.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= y.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i)
    for (std::size_t j = 1; j <= y.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[x.size()][y.size()];
}

}  // namespace

MultiLanguageSpellChecker::MultiLanguageSpellChecker(platform::TextChecker& checker, ResourceLocator polishDiacritics,
                                                     KeyboardLogWriter& log, LanguageResourceLocator informalWords,
                                                     LanguageResourceLocator wordCounts)
    : checker_(checker), polishDiacriticsFile_(std::move(polishDiacritics)), log_(log),
      wordCountsFile_(std::move(wordCounts)), informalWordsFile_(std::move(informalWords)) {}

MultiLanguageSpellChecker& MultiLanguageSpellChecker::shared() {
  static MultiLanguageSpellChecker checker(
      platform::HunspellTextChecker::shared(),
      [] { return platform::Bundle::main().url("pl_diacritics", "txt", "Dictionaries"); }, KeyboardLogWriter::shared(),
      [](std::string_view language) { return platform::Bundle::main().url(language, "txt", "keyboard/informal"); },
      [](std::string_view language) { return platform::Bundle::main().url(language, "tsv", "keyboard/wordfreq"); });
  return checker;
}

bool MultiLanguageSpellChecker::isFrequentEnglish(std::string_view word, std::string_view language) {
  if (SpellingLanguageRules::baseLanguage(language) == "en" || !wordCountsFile_) return false;
  std::call_once(englishRead_, [this] {
    const auto file = wordCountsFile_("en");
    const auto bytes = file ? platform::readFileBytes(*file) : std::nullopt;
    if (!bytes) return;
    const std::string_view table(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    for (std::size_t start = 0; start < table.size();) {
      std::size_t end = table.find('\n', start);
      if (end == std::string_view::npos) end = table.size();
      std::string_view line = table.substr(start, end - start);
      start = end + 1;
      const std::size_t tab = line.find('\t');
      if (line.starts_with('#') || tab == std::string_view::npos || tab == 0) continue;
      std::string_view number = line.substr(tab + 1);
      while (!number.empty() && (number.back() == '\r' || number.back() == ' ')) number.remove_suffix(1);
      std::uint32_t count = 0;
      const auto [ptr, err] = std::from_chars(number.data(), number.data() + number.size(), count);
      if (err == std::errc() && ptr == number.data() + number.size() &&
          count >= std::min(kFrequentEnglishCount, kCountedEnglishCount)) {
        std::uint32_t& kept = englishCounts_[text::lowercased(line.substr(0, tab))];
        kept = std::max(kept, count);
      }
    }
    log("Loaded " + std::to_string(englishCounts_.size()) + " counted English words", kDiacriticsCategory);
  });
  // "dell'array": the word after an elided article or preposition, a long one ("qu'on" and
  // "all'so" are no English).
  bool elided = false;
  for (const std::string_view apostrophe : {"'", "\u2019"})
    if (const std::size_t at = word.rfind(apostrophe); at != std::string_view::npos) {
      word = word.substr(at + apostrophe.size());
      elided = true;
    }
  const std::size_t letters = text::characterCount(word);
  if (letters < (elided ? kCountedEnglishLetters : 2)) return false;
  const auto it = englishCounts_.find(text::lowercased(word));
  if (it == englishCounts_.end()) return false;
  if (letters >= kCountedEnglishLetters) return it->second >= kCountedEnglishCount;
  return it->second >= (letters >= kFrequentEnglishLetters ? kFrequentEnglishCount : kCommonEnglishCount);
}

bool MultiLanguageSpellChecker::isCountedEnglishTerm(std::string_view word, std::string_view language) {
  if (SpellingLanguageRules::baseLanguage(language) == "en" || SpellingLanguageRules::baseLanguage(language) == "de" ||
      text::characterCount(word) < kEnglishTermLetters)
    return false;
  isFrequentEnglish("", language);  // reads the table
  const auto it = englishCounts_.find(text::lowercased(word));
  return it != englishCounts_.end() && it->second >= kFrequentEnglishCount;
}

bool MultiLanguageSpellChecker::isNameElsewhere(std::string_view word, std::string_view language) {
  // The tables whose capitalised words are names: each holds only words its dictionary takes,
  // so a name counted once is a name that dictionary knows.
  static constexpr std::string_view kNameLanguages[] = {"en", "es", "fr", "it", "pt", "pl", "ru"};
  if (!wordCountsFile_) return false;
  std::call_once(namesRead_, [this] {
    for (std::size_t i = 0; i < std::size(kNameLanguages); ++i) {
      const auto file = wordCountsFile_(kNameLanguages[i]);
      const auto bytes = file ? platform::readFileBytes(*file) : std::nullopt;
      if (!bytes) continue;
      const std::string_view table(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      for (std::size_t start = 0; start < table.size();) {
        std::size_t end = table.find('\n', start);
        if (end == std::string_view::npos) end = table.size();
        std::string_view line = table.substr(start, end - start);
        start = end + 1;
        const std::size_t tab = line.find('\t');
        if (line.starts_with('#') || tab == std::string_view::npos || tab == 0) continue;
        const std::string_view name = line.substr(0, tab);
        if (!isUpperCaseLetter(text::prefix(name, 1))) continue;
        countedNames_[std::string(name)] |= static_cast<std::uint8_t>(1u << i);
      }
    }
    log("Loaded " + std::to_string(countedNames_.size()) + " counted names", kDiacriticsCategory);
  });
  const auto it = countedNames_.find(std::string(word));
  if (it == countedNames_.end()) return false;
  std::uint8_t own = 0;
  for (std::size_t i = 0; i < std::size(kNameLanguages); ++i)
    if (kNameLanguages[i] == SpellingLanguageRules::baseLanguage(language).substr(0, 2)) own = static_cast<std::uint8_t>(1u << i);
  return (it->second & ~own) != 0;
}

void MultiLanguageSpellChecker::log(std::string message, const char* category) {
  log_.log(std::move(message), category, LogEntry::LogLevel::info);
}

std::optional<std::string> MultiLanguageSpellChecker::checkerLanguageCode(std::string_view language) {
  const auto& codes = SpellingLanguageRules::checkerLanguageCodes();
  auto it = codes.find(SpellingLanguageRules::baseLanguage(language));
  if (it == codes.end()) return std::nullopt;
  // A country named after the language ("pt-BR") is the dictionary's country, where the table
  // has the language in letters of its own ("zh_Hans", "ar_EG": kept).
  const std::string_view country = language.size() > it->first.size() ? language.substr(it->first.size() + 1) : "";
  if (country.size() == 2 && std::all_of(country.begin(), country.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) &&
      it->second.size() == 5)
    return std::string(it->first) + "_" + std::string(country);
  return std::string(it->second);
}

std::string MultiLanguageSpellChecker::matchCase(std::string_view typed, std::string_view correction) {
  if (typed.empty() || correction.empty()) return std::string(correction);
  if (text::uppercased(typed) == typed && text::lowercased(typed) != typed) return text::uppercased(correction);
  if (isUpperCaseLetter(text::prefix(typed, 1))) {
    const std::string_view first = text::prefix(correction, 1);
    return text::uppercased(first) + std::string(correction.substr(first.size()));
  }
  // A lower-case word takes the correction as it is written, so a stored capital survives
  // ("im" -> "I'm", "strasse" -> "Straße").
  return std::string(correction);
}

std::unordered_map<std::string, std::string> MultiLanguageSpellChecker::parsePolishDiacritics(std::string_view text) {
  std::unordered_map<std::string, std::string> map;
  map.reserve(kDiacriticsCapacity);
  std::size_t start = 0;
  const auto take = [&](std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0 || space + 1 >= line.size()) return;
    map.insert_or_assign(std::string(line.substr(0, space)), std::string(line.substr(space + 1)));
  };
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 0;
    if (isNewlineAt(text, i, length)) {
      take(text.substr(start, i - start));
      i += length;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) take(text.substr(start));
  return map;
}

std::unordered_set<std::string> MultiLanguageSpellChecker::parseWordList(std::string_view text) {
  std::unordered_set<std::string> words;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty() && !line.starts_with('#')) words.insert(text::lowercased(line));
    start = end + 1;
  }
  return words;
}

bool MultiLanguageSpellChecker::isInformal(std::string_view lowerWord, std::string_view code) {
  const std::string_view language = SpellingLanguageRules::baseLanguage(code);
  platform::MutexLock lock(listsMutex_);
  auto it = informalWords_.find(std::string(language));
  if (it == informalWords_.end()) {
    std::unordered_set<std::string> words;
    // A language code that is not a plain name finds no file (and no other resource).
    if (const auto file = informalWordsFile_ ? informalWordsFile_(language) : std::nullopt) {
      if (const auto bytes = platform::readFileBytes(*file)) {
        words = parseWordList(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        log("Loaded " + std::to_string(words.size()) + " informal words (lang=" + std::string(language) + ")",
            kDiacriticsCategory);
      } else {
        log("Failed to load informal words (lang=" + std::string(language) + "): the file could not be read",
            kDiacriticsCategory);
      }
    }
    it = informalWords_.emplace(std::string(language), std::move(words)).first;
  }
  return it->second.contains(std::string(lowerWord));
}

const MultiLanguageSpellChecker::TypoRows* MultiLanguageSpellChecker::typoRows(std::string_view language) {
  const auto& typos = SpellingLanguageRules::priorityTypos();
  const auto table = typos.find(SpellingLanguageRules::baseLanguage(language));
  if (table == typos.end()) return nullptr;
  {
    platform::MutexLock lock(listsMutex_);
    if (auto it = typoRows_.find(std::string(language)); it != typoRows_.end()) return &it->second;
  }
  // A row whose typed form is a correct word would rewrite that word ("que" -> "qué"): only
  // the dictionary can tell, so no row applies until it has loaded. A language the checker
  // cannot check keeps every row.
  TypoRows rows;
  const auto code = checkerLanguageCode(language);
  const auto platformLanguage = code ? resolvePlatformLanguage(*code) : std::nullopt;
  const auto readiness = platformLanguage ? checker_.readiness(*platformLanguage) : platform::TextChecker::Readiness::unavailable;
  if (readiness == platform::TextChecker::Readiness::loading) return nullptr;
  for (const auto& [typed, corrected] : table->second) {
    if (readiness == platform::TextChecker::Readiness::ready) {
      const platform::TextRange all{0, platform::utf16Length(typed)};
      if (!checker_.rangeOfMisspelledWord(typed, all, 0, false, *platformLanguage).found()) continue;
    }
    rows.emplace(typed, corrected);
  }
  platform::MutexLock lock(listsMutex_);
  return &typoRows_.try_emplace(std::string(language), std::move(rows)).first->second;
}

const std::unordered_map<std::string, std::string>& MultiLanguageSpellChecker::polishDiacritics() {
  std::call_once(diacriticsLoaded_, [this] {
    const auto file = polishDiacriticsFile_ ? polishDiacriticsFile_() : std::nullopt;
    if (!file) {
      log("Polish diacritics dictionary not found", kDiacriticsCategory);
      return;
    }
    const auto bytes = platform::readFileBytes(*file);
    if (!bytes) {
      log("Failed to load Polish diacritics: the file could not be read", kDiacriticsCategory);
      return;
    }
    const std::string_view contents(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (text::fromScalars(text::toScalars(contents)) != contents) {
      log("Failed to load Polish diacritics: the file is not UTF-8 text", kDiacriticsCategory);
      return;
    }
    polishDiacritics_ = parsePolishDiacritics(contents);
    log("Loaded " + std::to_string(polishDiacritics_.size()) + " Polish diacritics corrections", kDiacriticsCategory);
  });
  return polishDiacritics_;
}

std::optional<std::string> MultiLanguageSpellChecker::priorityCorrection(std::string_view lowerWord,
                                                                         std::string_view language, bool diacritics) {
  if (const TypoRows* rows = typoRows(language)) {
    if (auto hit = rows->find(lowerWord); hit != rows->end()) return std::string(hit->second);
  }
  if (SpellingLanguageRules::baseLanguage(language) == "pl" && diacritics) {
    const auto& diacritics = polishDiacritics();
    if (auto hit = diacritics.find(std::string(lowerWord)); hit != diacritics.end()) return hit->second;
  }
  return std::nullopt;
}

std::optional<std::string> MultiLanguageSpellChecker::doubledLetterWord(std::string_view word, std::string_view language) {
  if (text::characterCount(word) < kCountedEnglishLetters) return std::nullopt;
  const auto code = checkerLanguageCode(language);
  // Only a language written in Latin letters spells an English word so.
  if (!code || !SpellingLanguageRules::markedLetters(*code)) return std::nullopt;
  const auto platformLanguage = resolvePlatformLanguage(*code);
  if (!platformLanguage || checker_.readiness(*platformLanguage) != platform::TextChecker::Readiness::ready) return std::nullopt;
  const auto misspelled = checker_.rangeOfMisspelledWord(word, {0, platform::utf16Length(word)}, 0, false, *platformLanguage);
  if (misspelled != platform::TextRange{0, platform::utf16Length(word)}) return std::nullopt;
  // The checker's first guess, when it is the word with one letter doubled.
  const auto found = checker_.guesses(misspelled, word, *platformLanguage, kFirstPlatformGuesses);
  if (found.empty()) return std::nullopt;
  const std::string lowerWord = text::lowercased(word);
  const std::vector<std::string_view> typed = text::characters(lowerWord);
  const std::string lowerGuess = text::lowercased(found.front());
  const std::vector<std::string_view> guess = text::characters(lowerGuess);
  if (guess.size() != typed.size() + 1) return std::nullopt;
  std::size_t i = 0;
  while (i < typed.size() && typed[i] == guess[i]) ++i;
  const bool doubled = i > 0 && guess[i] == guess[i - 1] &&
                       std::equal(typed.begin() + static_cast<std::ptrdiff_t>(i), typed.end(),
                                  guess.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  if (!doubled) return std::nullopt;
  return found.front();
}

bool MultiLanguageSpellChecker::isKnownAsTyped(std::string_view word, std::string_view language) {
  const auto code = checkerLanguageCode(language);
  const auto platformLanguage = code ? resolvePlatformLanguage(*code) : std::nullopt;
  if (!platformLanguage || checker_.readiness(*platformLanguage) != platform::TextChecker::Readiness::ready) return false;
  return !checker_.rangeOfMisspelledWord(word, {0, platform::utf16Length(word)}, 0, false, *platformLanguage).found();
}

std::optional<std::string> MultiLanguageSpellChecker::resolvePlatformLanguage(std::string_view code) {
  std::call_once(languagesRead_, [this] { availableLanguages_ = checker_.availableLanguages(); });
  return platform::resolveLanguage(availableLanguages_, code);
}

std::optional<std::string> MultiLanguageSpellChecker::platformCorrection(std::string_view word,
                                                                         std::string_view platformLanguage, Place place) {
  if (word.empty()) return {};
  const auto language = resolvePlatformLanguage(platformLanguage);
  if (!language) return std::nullopt;
  const std::size_t units = platform::utf16Length(word);
  if (units == 0 || units > kMaxPlatformUnits) return std::nullopt;
  const platform::TextRange all{0, units};
  const auto misspelled = checker_.rangeOfMisspelledWord(word, all, 0, false, *language);
  if (!misspelled.found()) return std::nullopt;
  if (misspelled != all) {
    // One piece of a word of several ("transformá-lx", "guarda-chuvx"): the piece is corrected
    // and the other words kept as typed, never dropped. Marks alone around a word
    // ("'linstallation") are no words of their own: the guess is for all of it.
    const icu::UnicodeString whole = icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
    const auto utf8 = [&](std::size_t from, std::size_t length) {
      std::string out;
      whole.tempSubString(static_cast<int32_t>(from), static_cast<int32_t>(length)).toUTF8String(out);
      return out;
    };
    const std::string before = utf8(0, misspelled.location);
    const std::string piece = utf8(misspelled.location, misspelled.length);
    const std::string after = utf8(misspelled.location + misspelled.length, units);
    const auto hasLetter = [](std::string_view part) {
      const std::u32string scalars = text::toScalars(part);
      return std::any_of(scalars.begin(), scalars.end(), [](char32_t c) { return text::isLetter(c); });
    };
    if (piece.empty() || piece.size() == word.size()) return std::nullopt;
    if (hasLetter(before) || hasLetter(after)) {
      // The piece is a word of its own: an English one stays, as it would alone ("RAID-Volumes").
      if (isFrequentEnglish(piece, std::string_view(*language).substr(0, 2))) return std::nullopt;
      // With another piece the language does not know either, the word is no compound of its
      // own: a package or a command ("debian-archive-keyring", "firefox-esr") or another
      // language's, typed as it is written.
      const auto misspeltPieceIn = [&](std::string_view part) {
        constexpr std::string_view hyphen = "\u2010";
        for (std::size_t start = 0; start < part.size();) {
          std::size_t cut = part.find('-', start), length = 1;
          if (const std::size_t at = part.find(hyphen, start); at < cut) {
            cut = at;
            length = hyphen.size();
          }
          const std::string_view other = part.substr(start, cut == std::string_view::npos ? cut : cut - start);
          if (hasLetter(other) &&
              checker_.rangeOfMisspelledWord(other, {0, platform::utf16Length(other)}, 0, false, *language).found())
            return true;
          if (cut == std::string_view::npos) break;
          start = cut + length;
        }
        return false;
      };
      if (misspeltPieceIn(before) || misspeltPieceIn(after)) return std::nullopt;
      const auto corrected = platformCorrection(piece, platformLanguage, before.empty() ? place : Place::inSentence);
      if (!corrected) return std::nullopt;
      return before + *corrected + after;
    }
  }
  const std::string lowerWord = text::lowercased(word);
  const bool typedInLowerCase = lowerWord == word;
  const bool nounsTakeCapitals = language->starts_with("de");
  // A capital inside a sentence marks a name (or a German noun): "Debian" never becomes
  // "Debían", "Stable" never "Sable".
  const bool capitalInSentence = place == Place::inSentence && isUpperCaseLetter(text::prefix(word, 1));
  // A word with two capitals or more ("LVM", "PVs", "GnuPG") is an abbreviation or a name the
  // dictionary does not know: no other word takes its place, save the word it is with one
  // slip undone.
  std::size_t capitals = 0;
  for (std::size_t i = 0; i < word.size() && capitals < 2;) {
    const std::size_t next = text::characterOffsetAfter(word, i, 1);
    capitals += isUpperCaseLetter(word.substr(i, next - i));
    i = next;
  }
  if (capitals >= 2) return capitalsSlip(word, misspelled, *language);
  // A name inside a sentence that another language counts is that language's name, not a slip
  // of one this dictionary knows ("Wilde" is no "Wide", "Johann" no "Joan" in Spanish).
  // German writes every noun with a capital, so there the capital marks no name: the rule
  // changed more slips of nouns than it kept names.
  if (capitalInSentence && !nounsTakeCapitals && isNameElsewhere(word, *language)) return std::nullopt;
  // A name whose first two letters were swapped, the shift going with its key ("oGto" ->
  // "Goto", "иУльяма" -> "Уильяма").
  if (capitals == 1) {
    const std::vector<std::string_view> letters = text::characters(word);
    if (letters.size() >= 3 && !isUpperCaseLetter(letters[0]) && isUpperCaseLetter(letters[1])) {
      const std::string swapped = swappedAt(letters, 0);
      if (!checker_.rangeOfMisspelledWord(swapped, {0, platform::utf16Length(swapped)}, 0, false, *language).found())
        return swapped;
    }
  }
  // A name with a letter its language does not write ("Sébastien" among Polish words) is
  // another language's name, typed as it is written there.
  if (!typedInLowerCase && SpellingLanguageRules::hasForeignLetter(lowerWord, *language)) return std::nullopt;
  if (language->starts_with("ar"))
    for (const std::string& form : SpellingLanguageRules::arabicFormsOf(word))
      if (!checker_.rangeOfMisspelledWord(form, {0, platform::utf16Length(form)}, 0, false, *language).found())
        return std::nullopt;
  // A word made with one of the language's prefixes from a word the dictionary knows.
  if (const auto* prefixes = SpellingLanguageRules::wordPrefixes(*language))
    for (const std::string_view prefix : *prefixes)
      if (lowerWord.starts_with(prefix) &&
          text::characterCount(lowerWord.substr(prefix.size())) >=
              (text::characterCount(prefix) <= 2 ? kPrefixedWordLettersAfterTwo : kPrefixedWordLetters)) {
        const std::string rest = lowerWord.substr(prefix.size());
        if (!checker_.rangeOfMisspelledWord(rest, {0, platform::utf16Length(rest)}, 0, false, *language).found())
          return std::nullopt;
      }
  if (language->starts_with("es"))
    if (const auto verb = SpellingLanguageRules::spanishVerbBeforePronouns(lowerWord);
        verb && !checker_.rangeOfMisspelledWord(*verb, {0, platform::utf16Length(*verb)}, 0, false, *language).found())
      return std::nullopt;
  // A name's plural or a possessive without its apostrophe ("the two Marys") inside an English
  // sentence is the name.
  if (language->starts_with("en") && capitalInSentence && lowerWord.size() > 3 && lowerWord.ends_with('s')) {
    const std::string name(word.substr(0, word.size() - 1));
    if (!checker_.rangeOfMisspelledWord(name, {0, platform::utf16Length(name)}, 0, false, *language).found())
      return std::nullopt;
  }
  // The American dictionary serves every English: a word that another country's dictionary
  // takes, or that it knows as another country spells it ("neighbourhood", "judgement",
  // "centre"), is spelt right.
  if (*language == "en_US" && otherEnglishAccepts(word)) return std::nullopt;
  if (language->starts_with("en_US"))
    for (const std::string& form : SpellingLanguageRules::americanSpellings(lowerWord))
      if (!checker_.rangeOfMisspelledWord(form, {0, platform::utf16Length(form)}, 0, false, *language).found())
        return std::nullopt;
  // "pt" serves both norms of the language, the dictionary one: a word it knows in the
  // other norm is spelt right.
  if (language->starts_with("pt"))
    for (const std::string& form : SpellingLanguageRules::portugueseNormForms(lowerWord))
      if (!checker_.rangeOfMisspelledWord(form, {0, platform::utf16Length(form)}, 0, false, *language).found())
        return std::nullopt;
  // Every guess costs the checker a dictionary look-up, and a farther search when the nearer
  // words are too few, on the space key. The first guess nearly always serves, so only it is
  // asked for; the rest only when it does not (it may be a name).
  std::size_t asked = kFirstPlatformGuesses;
  std::size_t tried = 0;
  std::optional<std::string> fallback;  // an abbreviation for a word typed with a capital
  while (true) {
    const auto found = checker_.guesses(misspelled, word, *language, asked);
    for (; tried < found.size(); ++tried) {
      const std::string& guess = found[tried];
      if (guess.empty()) continue;
      const std::string lowerGuess = text::lowercased(guess);
      // The typed word itself in the dictionary's capitals ("sarah" -> "Sarah", "ok" -> "OK"):
      // the word is known, and no other word may take its place.
      if (lowerGuess == lowerWord) return guess;
      // "haha" never becomes "Hahn"; but German writes its nouns with a capital, so there a
      // noun typed in lower case ("wetl") becomes the noun ("Welt").
      const bool lowerCaseNoun = nounsTakeCapitals && isNounSpelling(guess, lowerGuess) &&
                                 text::characterCount(lowerGuess) == text::characterCount(lowerWord) &&
                                 slipCost(lowerWord, lowerGuess) <= kLowerCaseNounSlip;
      // Nor is the word whose capital first letter was left out, the rest typed as it is
      // written ("odul" -> "Modul", "thernet" -> "Ethernet").
      const std::string_view guessFirst = text::prefix(guess, 1);
      const bool capitalLeftOut = isUpperCaseLetter(guessFirst) && std::string_view(guess).substr(guessFirst.size()) == word;
      if (typedInLowerCase && lowerGuess != guess && !lowerCaseNoun && !capitalLeftOut) continue;
      if (capitalInSentence && !isUpperCaseLetter(text::prefix(guess, 1))) continue;
      const platform::TextRange guessRange{0, platform::utf16Length(guess)};
      if (checker_.rangeOfMisspelledWord(guess, guessRange, 0, false, *language).found()) continue;
      // A name inside a Polish sentence is declined: one the dictionary knows with another
      // ending is the name in another case, or another name, never the one the sentence needs
      // ("Falconu" is no "Falcone", "Linuks" no "Linuksa").
      if (capitalInSentence && language->starts_with("pl") && SpellingLanguageRules::differOnlyInPolishEnding(lowerWord, lowerGuess))
        return std::nullopt;
      // A short word two slips or more from the nearest word, neither of them cheap, is more
      // often a name, a command or a word of another language than a slip ("tzdata",
      // "systemd", "mdadm"): it stays as typed. So is a name inside a sentence that far from a
      // name the dictionary knows ("Firewire" is no "Freire"; a German noun is no name), and
      // a long word outside English, whose dictionaries lack many a long word made by the
      // language's rules ("virtualización" is no "vitalización"). English long words keep
      // their far guesses: real misspellings of them are often two slips away. Korean's
      // syllables are no letters: a slip of one key may change two.
      const bool farGuessKept = language->starts_with("en") || language->starts_with("ko");
      if ((text::characterCount(lowerWord) < kFarSlipLetters || (capitalInSentence && !nounsTakeCapitals) ||
           !farGuessKept) &&
          slipCost(lowerWord, lowerGuess) >= kFarSlipCost && editsBetween(lowerWord, lowerGuess, 1) > 1)
        return std::nullopt;
      // A word the dictionary spells in more than one case ("UNIX", "Unix") is put in the
      // spelling that keeps the case typed ("Uhnix" -> "Unix").
      std::string result = guess;
      if (const std::string typedCase = typedInLowerCase ? std::string() : matchCase(word, lowerGuess);
          !typedInLowerCase && typedCase != matchCase(word, guess) &&
          !checker_.rangeOfMisspelledWord(typedCase, {0, platform::utf16Length(typedCase)}, 0, false, *language).found())
        result = typedCase;
      // A word with only its first letter a capital is a name or begins a sentence: an
      // abbreviation in capitals takes its place only when no later guess keeps its case
      // ("Боис" is "Борис", not "БИОС"; "Nsaa" is "NASA").
      if (!typedInLowerCase && text::characterCount(result) >= 2 && text::uppercased(result) == result &&
          std::string_view(word).substr(text::prefix(word, 1).size()) == lowerWord.substr(text::prefix(lowerWord, 1).size())) {
        if (!fallback) fallback = result;
        continue;
      }
      return result;
    }
    if (found.size() < asked || asked >= kMaxPlatformGuesses) return fallback;
    asked = kMaxPlatformGuesses;
  }
}

std::optional<std::string> MultiLanguageSpellChecker::capitalsSlip(std::string_view word,
                                                                   const platform::TextRange& misspelled,
                                                                   const std::string& language) {
  const std::vector<std::string_view> letters = text::characters(word);
  std::vector<std::size_t> lower;
  for (std::size_t i = 0; i < letters.size(); ++i)
    if (!isUpperCaseLetter(letters[i])) lower.push_back(i);
  std::string form;
  if (lower.size() == 1 && lower.front() > 0 && lower.front() + 1 < letters.size() && letters.size() >= 3) {
    // One letter in lower case inside capitals ("USgB", "URfL"): typed between two shifted ones.
    for (std::size_t i = 0; i < letters.size(); ++i)
      if (i != lower.front()) form += letters[i];
  } else if (letters.size() >= 3 && letters[0] == letters[1] && lower.size() == letters.size() - 2) {
    // The first capital twice, the rest in lower case ("AArchitekturen"): the shifted key
    // struck twice.
    form = word.substr(letters[0].size());
  }
  const auto known = [&](const std::string& candidate) {
    return !checker_.rangeOfMisspelledWord(candidate, {0, platform::utf16Length(candidate)}, 0, false, language).found();
  };
  if (form.empty() && lower.empty() && letters.size() >= 4) {
    const auto joined = [&](std::size_t from, std::size_t to) {
      std::string out;
      for (std::size_t i = from; i < to; ++i) out += letters[i];
      return out;
    };
    for (std::size_t i = 0; i + 1 < letters.size(); ++i) {
      // A letter of an abbreviation struck twice ("UUSB", "GPLL"; a longer run, "AAAA", is meant).
      const bool twice = letters[i] == letters[i + 1] && (i == 0 || letters[i - 1] != letters[i]) &&
                         (i + 2 == letters.size() || letters[i + 2] != letters[i]);
      // Not two swapped: abbreviations the dictionary lacks too often swap to one it has
      // ("SATA" -> "ASTA", "APT" -> "PAT").
      if (twice)
        if (std::string candidate = joined(0, i) + joined(i + 1, letters.size()); known(candidate)) return candidate;
    }
  }
  if (form.empty() && lower.empty() && letters.size() >= kCapitalsKeySlipLetters)
    // Or one key off an abbreviation the dictionary writes in capitals, the key beside the one
    // meant ("HTTO" -> "HTTP", "CMOW" -> "CMOS"): a finger's slip, where a letter far off or
    // two swapped are as often another abbreviation ("UEFI" is no "UEFA"). A shorter one is
    // too often a real abbreviation the dictionary lacks.
    for (const std::string& guess : checker_.guesses(misspelled, word, language, kCapitalsGuesses)) {
      if (text::uppercased(guess) != guess) continue;
      const std::u32string typed = text::toScalars(word), meant = text::toScalars(guess);
      if (typed.size() != meant.size()) continue;
      std::size_t differ = 0, at = 0;
      for (std::size_t i = 0; i < typed.size(); ++i)
        if (typed[i] != meant[i]) ++differ, at = i;
      if (differ == 1 && platform::TextCheckerLexicon::neighbouringKeys(typed[at], meant[at]) && known(guess)) return guess;
    }
  if (form.empty() && !lower.empty() && lower.size() + 1 < letters.size()) {
    // A name in capitals and lower case ("LibreOffice") with two of its lower-case letters
    // swapped ("LbireOffice").
    for (std::size_t k = 0; k + 1 < lower.size(); ++k) {
      const std::size_t i = lower[k];
      const auto isLetter = [&](std::size_t j) {
        const std::u32string scalars = text::toScalars(letters[j]);
        return !scalars.empty() && text::isLetter(scalars.front());
      };
      if (lower[k + 1] != i + 1 || letters[i] == letters[i + 1] || !isLetter(i) || !isLetter(i + 1)) continue;
      if (std::string candidate = swappedAt(letters, i); known(candidate)) return candidate;
    }
    // Or with a letter in lower case and one in capitals swapped, each keeping the case it was
    // typed in ("yMSQL" -> "MySQL": the shift went with its key).
    for (std::size_t i = 0; i + 1 < letters.size(); ++i) {
      if (isUpperCaseLetter(letters[i]) == isUpperCaseLetter(letters[i + 1])) continue;
      if (text::lowercased(letters[i]) == text::lowercased(letters[i + 1])) continue;
      if (std::string candidate = swappedAt(letters, i); known(candidate)) return candidate;
    }
    // Or with a lower-case letter typed too many between two others ("LibreOffrice"); never
    // the last ones, an ending typed on purpose ("PVs", "URLs").
    for (std::size_t k = 1; k + 1 < lower.size(); ++k) {
      const std::size_t i = lower[k];
      if (lower[k - 1] != i - 1 || lower[k + 1] != i + 1 || letters[i] == letters[i - 1]) continue;
      std::string candidate;
      for (std::size_t j = 0; j < letters.size(); ++j)
        if (j != i) candidate += letters[j];
      if (known(candidate)) return candidate;
    }
  }
  if (!form.empty() && known(form)) return form;
  // Or a name of capitals and lower case the dictionary knows one slip away, with its capitals
  // where they were typed ("LibreOtfice", "GjuPG", "MySQ"), unless a lower-case ending was
  // typed after them ("SSDs", "PCIe"). A word in capitals alone keeps to the slips above: an
  // abbreviation the dictionary lacks is typed far more often than one slipped, and one slip
  // of it is too often another ("UEFI" is no "UEFA", "TCP" no "TPC").
  const bool endingTyped = word.find('\'') != std::string_view::npos || word.find("\u2019") != std::string_view::npos ||
                           (!lower.empty() && lower.back() + 1 == letters.size() &&
                            isUpperCaseLetter(letters[letters.size() - 2]));
  if (lower.empty() || endingTyped || letters.size() < kCapitalsSlipLetters) return std::nullopt;
  const std::string lowerWord = text::lowercased(word);
  for (const std::string& guess : checker_.guesses(misspelled, word, language, kCapitalsGuesses)) {
    const std::string lowerGuess = text::lowercased(guess);
    if (capitalsKept(word, guess) && editsBetween(lowerWord, lowerGuess, 1) == 1 &&
        slipCost(lowerWord, lowerGuess) <= kCapitalsSlipCost && known(guess))
      return guess;
  }
  return std::nullopt;
}

std::vector<std::string> MultiLanguageSpellChecker::guesses(std::string_view word, std::string_view platformLanguage,
                                                            std::size_t limit) {
  if (word.empty()) return {};
  const auto language = resolvePlatformLanguage(platformLanguage);
  if (!language) return {};
  const platform::TextRange all{0, platform::utf16Length(word)};
  const auto misspelled = checker_.rangeOfMisspelledWord(word, all, 0, false, *language);
  if (!misspelled.found()) return {};
  auto found = checker_.guesses(misspelled, word, *language, limit);
  if (found.size() > limit) found.resize(limit);
  return found;
}

std::optional<std::string> MultiLanguageSpellChecker::correction(std::string_view word, std::string_view language,
                                                                 Place place) {
  const auto started = std::chrono::steady_clock::now();
  // Typed words never reach the log: only their length does.
  log("SpellCheck START: " + wordChars(word) + " lang=" + std::string(language), kCascadeCategory);
  if (word.empty()) return std::nullopt;
  const std::string lowerWord = text::lowercased(word);
  if (!passesFilters(word, lowerWord)) return std::nullopt;
  if (SpellingLanguageRules::isIgnored(lowerWord, language) || isInformal(lowerWord, language)) {
    log("SpellCheck: " + wordChars(word) + " in ignore list", kCascadeCategory);
    return std::nullopt;
  }

  log("SpellCheck: checking priority corrections...", kCascadeCategory);
  // A word in capitals is an abbreviation: no Polish word typed without its marks ("LAN" is
  // no "LAŃ", "IDE" no "IDĘ", at a sentence's start too).
  const bool inCapitals = text::characterCount(word) >= 2 && text::uppercased(word) == word && word != lowerWord;
  if (auto corrected = priorityCorrection(lowerWord, language, !inCapitals)) {
    // A word the dictionary knows as typed, with its capital, is meant so: a name inside a
    // sentence ("Perla" is no "perlą") and at a sentence's start too, where a known name or
    // word is far likelier typed than another with its marks left out ("Sun" is no "Suń",
    // "Sara" no "Sarà"). The rows of words it knows in lower case are gone already.
    if (word != lowerWord && isKnownAsTyped(word, language)) return std::nullopt;
    log("SpellCheck: priority correction found (" + wordChars(*corrected) + ") in " + seconds(started), kCascadeCategory);
    return matchCase(word, *corrected);
  }

  // Inside a sentence a capital marks a name or a term: an English word there is one
  // ("Security Bug Tracker"), even one too short to be taken as English elsewhere.
  const bool englishTerm = place == Place::inSentence && word != lowerWord && isCountedEnglishTerm(word, language);
  if (englishTerm || isFrequentEnglish(word, language)) {
    // ... unless it is the language's own word with a letter doubled ("Program" is German's
    // "Programm"): one the language spells so is meant, the commonest slip of all undone.
    if (auto doubled = doubledLetterWord(word, language)) return matchCase(word, *doubled);
    log("SpellCheck: " + wordChars(word) + " is a frequent English word", kCascadeCategory);
    return std::nullopt;
  }

  log("SpellCheck: checking UITextChecker...", kCascadeCategory);
  const auto platformStarted = std::chrono::steady_clock::now();
  if (auto code = checkerLanguageCode(language)) {
    auto corrected = platformCorrection(word, *code, place);
    // A word of two letters the dictionary lacks is an abbreviation ("ca", "tb") far more often
    // than a slip: only its accents are put right ("ca" is no "da", nor "c"). Not in a script
    // without capitals (Arabic, Hangul), which writes no such abbreviations and many words of two.
    if (corrected && text::characterCount(lowerWord) == 2 && text::uppercased(lowerWord) != lowerWord &&
        !sameLettersButMarks(lowerWord, text::lowercased(*corrected)))
      corrected.reset();
    if (corrected) {
      log("SpellCheck: UITextChecker found (" + wordChars(*corrected) + ") in " + seconds(platformStarted),
          kCascadeCategory);
      return matchCase(word, *corrected);
    }
  }
  log("SpellCheck: UITextChecker done in " + seconds(platformStarted), kCascadeCategory);
  log("SpellCheck END: no correction, total " + seconds(started), kCascadeCategory);
  return std::nullopt;
}

std::vector<std::string> MultiLanguageSpellChecker::suggestions(std::string_view word, std::string_view language,
                                                                std::size_t limit) {
  if (word.empty()) return {};
  const std::string lowerWord = text::lowercased(word);
  if (!passesFilters(word, lowerWord) || SpellingLanguageRules::isIgnored(lowerWord, language) || isInformal(lowerWord, language)) return {};
  std::vector<std::string> list;
  if (auto corrected = priorityCorrection(lowerWord, language)) list.push_back(matchCase(word, *corrected));
  if (auto code = checkerLanguageCode(language)) {
    for (const auto& guess : guesses(word, *code, limit)) {
      if (guess.empty()) continue;
      std::string matched = matchCase(word, guess);
      if (text::lowercased(matched) == lowerWord) {
        // The word in other capitals ("sarah" -> "Sarah"): it is known, so no other word is
        // offered after it.
        if (matched != word && std::find(list.begin(), list.end(), matched) == list.end())
          list.push_back(std::move(matched));
        break;
      }
      if (std::find(list.begin(), list.end(), matched) != list.end()) continue;
      list.push_back(std::move(matched));
    }
  }
  if (list.size() > limit) list.resize(limit);
  return list;
}

void MultiLanguageSpellChecker::prepare(std::string_view language) {
  isFrequentEnglish("", language);  // reads the English table now, not on a key press
  isNameElsewhere("", language);     // and the names
  const auto code = checkerLanguageCode(language);
  if (!code) return;
  const auto resolved = resolvePlatformLanguage(*code);
  if (!resolved) return;
  checker_.prepare(*resolved);
  if (*resolved == "en_US")
    for (const std::string_view other : kOtherEnglish)
      if (std::find(availableLanguages_.begin(), availableLanguages_.end(), other) != availableLanguages_.end()) checker_.prepareChecking(other);
}

bool MultiLanguageSpellChecker::otherEnglishAccepts(std::string_view word) {
  resolvePlatformLanguage("en_US");  // reads the available languages
  for (const std::string_view other : kOtherEnglish)
    if (std::find(availableLanguages_.begin(), availableLanguages_.end(), other) != availableLanguages_.end() &&
        checker_.accepts(word, other).value_or(false))
      return true;
  return false;
}

}  // namespace orvale::keyboard
