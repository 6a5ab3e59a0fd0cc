#include "platform/spelling/TextChecker.h"

#include "platform/Bundle.h"
#include "platform/Mutex.h"
#include "platform/spelling/HangulKeys.h"
#include "platform/spelling/HangulWordForms.h"
#include "platform/spelling/TextCheckerAffixes.h"
#include "platform/spelling/TextCheckerLexicon.h"

#include <hunspell.hxx>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace orvale::platform {

namespace fs = std::filesystem;

std::size_t utf16Length(std::string_view utf8) {
  return static_cast<std::size_t>(
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size()))).length());
}

std::optional<bool> TextChecker::accepts(std::string_view word, std::string_view language) {
  if (readiness(language) != Readiness::ready) return std::nullopt;
  return !rangeOfMisspelledWord(word, TextRange{0, utf16Length(word)}, 0, false, language).found();
}

std::optional<std::string> resolveLanguage(const std::vector<std::string>& available, std::string_view code) {
  if (code.empty()) return std::nullopt;
  if (std::find(available.begin(), available.end(), code) != available.end()) return std::string(code);
  const std::string_view prefix = code.substr(0, std::min<std::size_t>(2, code.size()));
  for (const auto& language : available)
    if (language.starts_with(prefix)) return language;
  return std::nullopt;
}

namespace {

// libhunspell keeps one process-wide character table for UTF-8 dictionaries, made by the first
// dictionary and freed by the last with a plain counter: two made or destroyed at the same time
// on two threads race over it (a second table made and one lost, or the table freed under a
// dictionary still using it). Dictionaries are therefore made and destroyed one at a time; their
// words are still looked up in parallel.
Mutex& hunspellLifetimeMutex() {
  static Mutex mutex;
  return mutex;
}

std::optional<std::string> readWholeFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

// The SET line of an affix file names the encoding of both files; ISO8859-1 when absent. A
// file may begin with a byte-order mark (Brazil's Portuguese does): it is no part of the line.
std::string affixEncoding(std::string_view aff) {
  std::size_t pos = aff.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (pos < aff.size()) {
    std::size_t end = aff.find('\n', pos);
    if (end == std::string_view::npos) end = aff.size();
    std::string_view line = aff.substr(pos, end - pos);
    if (line.size() > 4 && line.substr(0, 3) == "SET" && (line[3] == ' ' || line[3] == '\t')) {
      line.remove_prefix(4);
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
      return std::string(line);
    }
    pos = end + 1;
  }
  return "ISO8859-1";
}

bool isUtf8(std::string_view encoding) { return encoding == "UTF-8" || encoding == "utf-8" || encoding == "UTF8"; }

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

icu::UnicodeString fromUtf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// "en_US" -> "en", "ko" -> "ko".
std::string_view languageCode(std::string_view language) { return language.substr(0, language.find('_')); }

// Made and destroyed under the one lock that keeps libhunspell's shared table whole.
struct HunspellDeleter {
  void operator()(Hunspell* hunspell) const {
    MutexLock lock(hunspellLifetimeMutex());
    delete hunspell;
  }
};
using HunspellHandle = std::unique_ptr<Hunspell, HunspellDeleter>;

HunspellHandle makeHunspell(const fs::path& aff, const fs::path& dic) {
  MutexLock lock(hunspellLifetimeMutex());
  return HunspellHandle(new Hunspell(aff.c_str(), dic.c_str()));
}

}  // namespace

struct HunspellTextChecker::Dictionary {
  Mutex mutex;  // Hunspell, the converter and the word breaker are not thread-safe
  HunspellHandle hunspell ORVALE_GUARDED_BY(mutex);
  bool compounds = false;  // the dictionary makes words of other words (German compounds)
  // English: real misspellings of its long words are often two slips away, however near a word
  // one slip away is.
  bool englishWords = false;
  UConverter* converter ORVALE_GUARDED_BY(mutex) = nullptr;  // nothing for UTF-8 dictionaries
  std::unique_ptr<icu::BreakIterator> words ORVALE_GUARDED_BY(mutex);
  TextCheckerLexicon lexicon;  // read-only once built
  // The prefixes the lexicon's forms leave out (TextCheckerAffixes::detachedPrefixes), each as
  // the search keys of what it strips and what it puts before a word, and as UTF-8.
  struct Detached {
    std::u16string strip, affix;
    std::string stripUtf8, affixUtf8;
  };
  std::vector<Detached> detached;  // read-only once built
  HangulWordForms hangul;      // a Hangul dictionary's stems and endings; read-only once built
  Statistics statistics;

  // The guesses of the words asked for lately, by search key. Hunspell and the lexicon never
  // change once loaded, so a word asked for again (by the prediction row's refresh on the
  // pool, then by the space that ends it) is answered without a second search of the lexicon.
  struct Remembered {
    std::size_t limit = 0;
    std::vector<std::string> words;  // fewer than `limit`: every guess there is
  };
  static constexpr std::size_t kRememberedWords = 64;
  Mutex rememberedMutex;
  std::unordered_map<std::u16string, Remembered> remembered ORVALE_GUARDED_BY(rememberedMutex);

  // What a search with `limit` would answer, when one as large (or one that found every guess)
  // was remembered.
  std::optional<std::vector<std::string>> rememberedGuesses(const std::u16string& key, std::size_t limit) {
    MutexLock lock(rememberedMutex);
    const auto it = remembered.find(key);
    if (it == remembered.end()) return std::nullopt;
    const Remembered& r = it->second;
    if (r.limit < limit && r.words.size() >= r.limit) return std::nullopt;
    // A smaller limit's answer is the first words of a larger one's.
    return std::vector<std::string>(r.words.begin(), r.words.begin() + static_cast<std::ptrdiff_t>(std::min(limit, r.words.size())));
  }
  void remember(std::u16string key, std::size_t limit, const std::vector<std::string>& words) {
    MutexLock lock(rememberedMutex);
    if (remembered.size() >= kRememberedWords && !remembered.contains(key)) remembered.clear();
    Remembered& r = remembered[std::move(key)];
    if (limit >= r.limit) r = Remembered{limit, words};
  }

  ~Dictionary() {
    if (converter) ucnv_close(converter);
  }

  // The word in the dictionary's encoding; nothing when it has no such characters.
  std::optional<std::string> encoded(std::string_view utf8) ORVALE_REQUIRES(mutex) {
    if (!converter) return std::string(utf8);
    icu::UnicodeString text = fromUtf8(utf8);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(converter);
    std::string out(static_cast<std::size_t>(text.length()) * 4 + 4, '\0');
    const int32_t n = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()), text.getBuffer(),
                                      text.length(), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }

  // Hunspell's verdicts on the words asked lately: one correction asks of the same word several
  // times (the cascade's steps, a guess found by the lexicon and then confirmed as a word of its
  // own), and a verdict takes Hunspell microseconds (tens for a long compound), a look-up here
  // a fraction of one.
  static constexpr std::size_t kVerdicts = 4096;
  std::unordered_map<std::string, bool> verdicts ORVALE_GUARDED_BY(mutex);

  bool spellLocked(std::string_view utf8) ORVALE_REQUIRES(mutex) {
    if (const auto it = verdicts.find(std::string(utf8)); it != verdicts.end()) return it->second;
    auto word = encoded(utf8);
    const bool correct = word && !word->empty() && hunspell->spell(*word);
    if (verdicts.size() >= kVerdicts) verdicts.clear();
    verdicts.emplace(utf8, correct);
    return correct;
  }

  bool spell(std::string_view utf8) {
    MutexLock lock(mutex);
    return spellLocked(utf8);
  }
};

struct HunspellTextChecker::Impl : std::enable_shared_from_this<Impl> {
  struct Slot {
    enum class State { idle, loading, ready, failed };
    std::string language;
    bool checkingOnly = false;  // judges words alone: Hunspell without the lexicon
    State state = State::idle;
    std::shared_ptr<Dictionary> dictionary;
  };

  fs::path folder;
  FrequencyTableLocator frequencies;
  FormBudget budget;
  asio::any_io_executor loader;
  std::atomic<bool> stopped{false};

  // Guards the members below and each slot's state and dictionary (a slot's own members, which
  // the analysis cannot name this mutex for).
  Mutex mutex;
  std::condition_variable loadFinished;
  std::optional<std::vector<std::string>> languages ORVALE_GUARDED_BY(mutex);
  std::map<std::string, std::shared_ptr<Slot>, std::less<>> slots ORVALE_GUARDED_BY(mutex);
  // The languages loaded to judge words alone, beside another language's dictionary.
  std::map<std::string, std::shared_ptr<Slot>, std::less<>> checkingSlots ORVALE_GUARDED_BY(mutex);
  // Languages whose files are the same (ar_EG and ar_SA are one Arabic dictionary) share it
  // (a dictionary loaded for every use only).
  std::map<fs::path, std::weak_ptr<Dictionary>> byFile ORVALE_GUARDED_BY(mutex);

  std::vector<std::string> availableLanguages();
  std::shared_ptr<Slot> slotFor(std::string_view language, bool checkingOnly = false);
  void startLoading(const std::shared_ptr<Slot>& slot);
  void runLoad(const std::shared_ptr<Slot>& slot);
  bool load(std::string_view language);
  // The loaded dictionary, or nothing (and the load started) when it is not ready.
  std::shared_ptr<Dictionary> ready(std::string_view language);
  // A dictionary that judges the language's words: the one loaded for every use when it is
  // ready, else the one loaded to judge words alone (its load started when none is under way).
  std::shared_ptr<Dictionary> readyForChecking(std::string_view language);
  std::shared_ptr<Dictionary> loadDictionary(const std::string& language, bool checkingOnly);
};

HunspellTextChecker::FormBudget HunspellTextChecker::FormBudget::stemsOnly() { return FormBudget{kMaxForms, 1}; }

HunspellTextChecker::HunspellTextChecker(fs::path dictionaryFolder, FrequencyTableLocator frequencies,
                                         asio::any_io_executor loader)
    : HunspellTextChecker(std::move(dictionaryFolder), std::move(frequencies), std::move(loader), FormBudget{}) {}

HunspellTextChecker::HunspellTextChecker(fs::path dictionaryFolder, FrequencyTableLocator frequencies,
                                         asio::any_io_executor loader, FormBudget budget)
    : impl_(std::make_shared<Impl>()) {
  impl_->budget = budget;
  impl_->folder = std::move(dictionaryFolder);
  impl_->frequencies = std::move(frequencies);
  impl_->loader = std::move(loader);
}

HunspellTextChecker::~HunspellTextChecker() = default;

fs::path HunspellTextChecker::defaultDictionaryFolder() {
  if (const char* env = std::getenv("ORVALE_HUNSPELL_PATH"); env != nullptr && *env != '\0') return fs::path(env);
  return fs::path(kSystemFolder);
}

HunspellTextChecker& HunspellTextChecker::shared() {
  // A load may still run on the pool while the process exits and its statics go: the locator
  // keeps its own copy of the resource folder rather than reach for the process's bundle then.
  static HunspellTextChecker checker(
      defaultDictionaryFolder(),
      [resources = Bundle::main()](std::string_view code) { return resources.url(code, "tsv", "keyboard/wordfreq"); },
      sharedPool().get_executor());
  return checker;
}

std::vector<std::string> HunspellTextChecker::availableLanguages() { return impl_->availableLanguages(); }

std::vector<std::string> HunspellTextChecker::Impl::availableLanguages() {
  MutexLock lock(mutex);
  if (!languages) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      if (p.extension() != ".aff") continue;
      fs::path dic = p;
      dic.replace_extension(".dic");
      std::error_code e1, e2;
      if (fs::is_regular_file(p, e1) && fs::is_regular_file(dic, e2)) found.push_back(p.stem().string());
    }
    std::sort(found.begin(), found.end());
    languages = std::move(found);
  }
  return *languages;
}

std::shared_ptr<HunspellTextChecker::Impl::Slot> HunspellTextChecker::Impl::slotFor(std::string_view language,
                                                                                  bool checkingOnly) {
  const auto known = availableLanguages();
  if (!std::binary_search(known.begin(), known.end(), language)) return nullptr;
  MutexLock lock(mutex);
  auto& map = checkingOnly ? checkingSlots : slots;
  auto it = map.find(language);
  if (it == map.end()) {
    auto slot = std::make_shared<Slot>();
    slot->language = std::string(language);
    slot->checkingOnly = checkingOnly;
    it = map.emplace(slot->language, slot).first;
  }
  return it->second;
}

void HunspellTextChecker::Impl::startLoading(const std::shared_ptr<Slot>& slot) {
  {
    MutexLock lock(mutex);
    if (slot->state != Slot::State::idle) return;
    slot->state = Slot::State::loading;
  }
  try {
    asio::post(loader, [self = shared_from_this(), slot] { self->runLoad(slot); });
  } catch (...) {
    MutexLock lock(mutex);
    slot->state = Slot::State::failed;
    loadFinished.notify_all();
  }
}

void HunspellTextChecker::Impl::runLoad(const std::shared_ptr<Slot>& slot) {
  std::shared_ptr<Dictionary> dictionary;
  try {
    dictionary = loadDictionary(slot->language, slot->checkingOnly);
  } catch (...) {
    dictionary = nullptr;
  }
  MutexLock lock(mutex);
  slot->dictionary = dictionary;
  slot->state = dictionary ? Slot::State::ready : Slot::State::failed;
  loadFinished.notify_all();
}

void HunspellTextChecker::stopLoading() { impl_->stopped = true; }

void HunspellTextChecker::prepare(std::string_view language) {
  if (auto slot = impl_->slotFor(language)) impl_->startLoading(slot);
}

TextChecker::Readiness HunspellTextChecker::readiness(std::string_view language) {
  auto slot = impl_->slotFor(language);
  if (!slot) return Readiness::unavailable;
  {
    MutexLock lock(impl_->mutex);
    switch (slot->state) {
      case Impl::Slot::State::ready: return Readiness::ready;
      case Impl::Slot::State::failed: return Readiness::unavailable;
      case Impl::Slot::State::loading: return Readiness::loading;
      case Impl::Slot::State::idle: break;
    }
  }
  impl_->startLoading(slot);
  return Readiness::loading;
}

bool HunspellTextChecker::load(std::string_view language) { return impl_->load(language); }

bool HunspellTextChecker::Impl::load(std::string_view language) {
  auto slot = slotFor(language);
  if (!slot) return false;
  bool loadHere = false;
  {
    MutexLock lock(mutex);
    if (slot->state == Slot::State::idle) {
      slot->state = Slot::State::loading;
      loadHere = true;
    }
  }
  if (loadHere) runLoad(slot);
  MutexLock lock(mutex);
  while (slot->state != Slot::State::ready && slot->state != Slot::State::failed) lock.wait(loadFinished);
  return slot->state == Slot::State::ready;
}

bool HunspellTextChecker::isLoaded(std::string_view language) {
  auto slot = impl_->slotFor(language);
  if (!slot) return false;
  MutexLock lock(impl_->mutex);
  return slot->state == Impl::Slot::State::ready;
}

std::shared_ptr<HunspellTextChecker::Dictionary> HunspellTextChecker::Impl::readyForChecking(std::string_view language) {
  auto full = slotFor(language);
  if (!full) return nullptr;
  {
    MutexLock lock(mutex);
    if (full->state == Slot::State::ready) return full->dictionary;
    if (full->state == Slot::State::loading) return nullptr;
  }
  auto slot = slotFor(language, true);
  {
    MutexLock lock(mutex);
    if (slot->state == Slot::State::ready) return slot->dictionary;
    if (slot->state != Slot::State::idle) return nullptr;
  }
  startLoading(slot);
  return nullptr;
}

void HunspellTextChecker::prepareChecking(std::string_view language) { impl_->readyForChecking(language); }

std::optional<bool> HunspellTextChecker::accepts(std::string_view word, std::string_view language) {
  auto dictionary = impl_->readyForChecking(language);
  if (!dictionary) return std::nullopt;
  return dictionary->spell(word);
}

std::shared_ptr<HunspellTextChecker::Dictionary> HunspellTextChecker::Impl::ready(std::string_view language) {
  auto slot = slotFor(language);
  if (!slot) return nullptr;
  {
    MutexLock lock(mutex);
    if (slot->state == Slot::State::ready) return slot->dictionary;
    if (slot->state != Slot::State::idle) return nullptr;
  }
  startLoading(slot);
  return nullptr;
}

std::optional<HunspellTextChecker::Statistics> HunspellTextChecker::statistics(std::string_view language) {
  auto slot = impl_->slotFor(language);
  if (!slot) return std::nullopt;
  MutexLock lock(impl_->mutex);
  if (slot->state != Impl::Slot::State::ready) return std::nullopt;
  return slot->dictionary->statistics;
}

bool HunspellTextChecker::isCorrect(std::string_view word, std::string_view language) {
  auto dictionary = impl_->ready(language);
  return dictionary && dictionary->spell(word);
}

bool HunspellTextChecker::isListed(std::string_view word, std::string_view language) {
  auto dictionary = impl_->ready(language);
  if (!dictionary) return false;
  const std::u16string key = dictionary->lexicon.keyOf(word);
  if (dictionary->lexicon.hasKey(key) || listedAfterPrefix(*dictionary, key, word)) return true;
  // A compound of listed words the dictionary takes is one the compound search finds.
  if (dictionary->compounds && listedParts(*dictionary, key, 3) && dictionary->spell(word)) return true;
  // A Hangul word's guesses are the forms its stems and endings make, never listed.
  if (dictionary->hangul.empty()) return false;
  const icu::UnicodeString units = fromUtf8(word);
  return dictionary->hangul.contains(std::u16string_view(units.getBuffer(), static_cast<std::size_t>(units.length())));
}

std::shared_ptr<HunspellTextChecker::Dictionary> HunspellTextChecker::Impl::loadDictionary(const std::string& language,
                                                                                         bool checkingOnly) {
  const auto started = std::chrono::steady_clock::now();
  if (stopped) return nullptr;
  const fs::path aff = folder / (language + ".aff");
  const fs::path dic = folder / (language + ".dic");
  std::error_code ec;
  const fs::path realAff = fs::canonical(aff, ec);
  const fs::path realDic = ec ? fs::path() : fs::canonical(dic, ec);
  if (ec) return nullptr;
  {
    MutexLock lock(mutex);
    if (auto it = byFile.find(realDic); it != byFile.end()) {
      if (auto shared = it->second.lock()) return shared;
    }
  }
  if (checkingOnly) {
    // Hunspell alone: its own loading reads the files, and no lexicon is built.
    auto dictionary = std::make_shared<Dictionary>();
    const auto affText = readWholeFile(realAff);
    if (!affText) return nullptr;
    const std::string encoding = affixEncoding(*affText);
    MutexLock lock(dictionary->mutex);
    if (!isUtf8(encoding)) {
      UErrorCode status = U_ZERO_ERROR;
      dictionary->converter = ucnv_open(encoding.c_str(), &status);
      if (U_FAILURE(status) || !dictionary->converter) return nullptr;
      ucnv_setFromUCallBack(dictionary->converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
    dictionary->hunspell = makeHunspell(realAff, realDic);
    dictionary->statistics.loadTime =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    return dictionary;
  }

  const auto affText = readWholeFile(realAff);
  const auto dicText = readWholeFile(realDic);
  if (!affText || !dicText) return nullptr;
  auto dictionary = std::make_shared<Dictionary>();
  const std::string encoding = affixEncoding(*affText);
  // The converter, read alone while the lexicon is built (no other thread has the dictionary yet).
  UConverter* converter = nullptr;
  {
    MutexLock lock(dictionary->mutex);
    if (!isUtf8(encoding)) {
      UErrorCode status = U_ZERO_ERROR;
      dictionary->converter = ucnv_open(encoding.c_str(), &status);
      if (U_FAILURE(status) || !dictionary->converter) return nullptr;
      ucnv_setFromUCallBack(dictionary->converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
    converter = dictionary->converter;
    dictionary->hunspell = makeHunspell(realAff, realDic);
    UErrorCode status = U_ZERO_ERROR;
    dictionary->words.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !dictionary->words) return nullptr;
  }

  // Hangul dictionaries list their words in jamo; everything else composed.
  const bool jamo = languageCode(language) == "ko";
  TextCheckerLexicon::Builder builder(jamo ? TextCheckerLexicon::KeyForm::jamo : TextCheckerLexicon::KeyForm::composed);
  // Both files in UTF-16, from the dictionary's own encoding.
  const auto decoded = [&](std::string_view bytes) {
    if (!converter) return fromUtf8(bytes);
    UErrorCode s = U_ZERO_ERROR;
    icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter, s);
    return U_SUCCESS(s) ? text : icu::UnicodeString();
  };
  const icu::UnicodeString affUnits = decoded(*affText);
  dictionary->englishWords = languageCode(language) == "en";
  dictionary->compounds = affText->find("\nCOMPOUNDFLAG") != std::string::npos ||
                          affText->find("\nCOMPOUNDBEGIN") != std::string::npos;
  const TextCheckerAffixes affixes =
      TextCheckerAffixes::parse(std::u16string_view(affUnits.getBuffer(), static_cast<std::size_t>(affUnits.length())));
  // A prefix only a suffix's continuation names goes before nearly every form (Arabic's article
  // and conjunctions: 34.5 M forms where the stems and suffixes give 22 M): the forms leave it
  // out, and a word that begins with it is looked up without it.
  const bool detach = !affixes.detachedPrefixes().empty();
  // The language's letters written out ("ß" as "ss"), as its table of replacements has them.
  for (const auto& [typed, meant] : affixes.replacements()) builder.respell(typed, meant);
  // The counted words, read first: over the budget, they say which stems keep their forms.
  std::vector<std::pair<std::string_view, std::uint32_t>> counted;
  std::optional<std::string> table;
  if (frequencies)
    if (auto file = frequencies(languageCode(language))) table = readWholeFile(*file);
  if (table) {
    std::string_view lines(*table);
    while (!lines.empty()) {
      std::size_t end = lines.find('\n');
      std::string_view line = lines.substr(0, end);
      lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
      if (line.empty() || line.front() == '#') continue;
      const std::size_t tab = line.find('\t');
      if (tab == std::string_view::npos || tab == 0) continue;
      std::uint32_t count = 0;
      std::string_view number = line.substr(tab + 1);
      while (!number.empty() && (number.back() == '\r' || number.back() == ' ')) number.remove_suffix(1);
      auto [ptr, err] = std::from_chars(number.data(), number.data() + number.size(), count);
      if (err != std::errc() || ptr != number.data() + number.size()) continue;
      counted.emplace_back(line.substr(0, tab), count);
    }
  }

  const icu::UnicodeString dicUnits = decoded(*dicText);
  const std::u16string_view dicView(dicUnits.getBuffer(), static_cast<std::size_t>(dicUnits.length()));
  // Each .dic line after the count line.
  struct Stopped {};
  const auto eachLine = [&](auto&& visit) {
    std::u16string_view rest = dicView;
    bool first = true;
    std::size_t lines = 0;
    while (!rest.empty()) {
      if (++lines % 4096 == 0 && stopped) throw Stopped{};
      std::size_t end = rest.find(u'\n');
      std::u16string_view line = rest.substr(0, end);
      rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
      if (!first) visit(line);
      first = false;
    }
  };
  // A richly inflected language has more forms than a keyboard may hold: every stem and
  // every counted word stays, and the budget goes to the forms people write most (below); one
  // walk over the stems counts the forms and learns which people write, a second adds them.
  // The counted words in UTF-16, one after another, and a set of views into them.
  std::u16string knownText;
  std::vector<std::size_t> knownEnds;
  knownEnds.reserve(counted.size());
  for (const auto& [word, count] : counted) {
    const icu::UnicodeString w = fromUtf8(word);
    knownText.append(w.getBuffer(), static_cast<std::size_t>(w.length()));
    knownEnds.push_back(knownText.size());
  }
  std::unordered_map<std::u16string_view, std::uint32_t> known;  // a counted word, its count
  known.reserve(counted.size());
  for (std::size_t i = 0, start = 0; i < knownEnds.size(); start = knownEnds[i++])
    known.emplace(std::u16string_view(knownText).substr(start, knownEnds[i] - start), counted[i].second);
  // One stem's forms, one after another.
  std::u16string stemText;
  std::vector<std::size_t> stemEnds;
  std::u16string lower;
  const auto stemForm = [&](std::size_t i) {
    const std::size_t start = i == 0 ? 0 : stemEnds[i - 1];
    return std::u16string_view(stemText).substr(start, stemEnds[i] - start);
  };
  const auto expandLine = [&](std::u16string_view line) {
    stemText.clear();
    stemEnds.clear();
    affixes.expand(line, [&](std::u16string_view form) {
      stemText += form;
      stemEnds.push_back(stemText.size());
    }, budget.perStem, detach);
  };
  // A form's count (in its case, or with a capital; 0 when it has none), and whether one of
  // the stem just expanded is counted.
  const auto countOf = [&](std::u16string_view f) -> std::uint32_t {
    if (const auto it = known.find(f); it != known.end()) return std::max<std::uint32_t>(it->second, 1);
    if (const char16_t first = static_cast<char16_t>(u_tolower(f[0])); first != f[0]) {
      lower.assign(f);
      lower[0] = first;
      if (const auto it = known.find(lower); it != known.end()) return std::max<std::uint32_t>(it->second, 1);
    }
    return 0;
  };
  const auto isCounted = [&](std::u16string_view f) { return countOf(f) > 0; };
  const auto anyFormCounted = [&] {
    for (std::size_t i = 0; i < stemEnds.size(); ++i)
      if (isCounted(stemForm(i))) return true;
    return false;
  };
  // A form's last three letters: how its stem is inflected ("-zio", "-ами").
  const auto endingOf = [](std::u16string_view f) {
    std::uint64_t key = f.size() < 3 ? 0x10000u * 0x10000u * 0x10000u : 0;
    for (std::size_t i = f.size() < 3 ? 0 : f.size() - 3; i < f.size(); ++i) key = key * 0x10000u + f[i];
    return key;
  };
  // The first walk: which stems people write (a form of theirs is counted), and how many of
  // their forms and of the other stems' end in each ending, beside how many counted words do.
  // A stem whose own form is counted keeps every form the dictionary gives it (the count
  // table of a richly inflected language holds a noun's base form more often than the form
  // people are about to write: "смерть", not "смерти"), the most counted first, beside the
  // budget and up to a quarter of it more (an Italian verb has a hundred forms).
  enum Use : std::uint8_t { unused, used, baseCounted };
  std::vector<Use> usedStems;
  std::size_t stems = 0;
  struct Based {
    std::uint32_t count;
    std::size_t line, forms;
  };
  std::vector<Based> based;
  struct Ending {
    std::size_t forms[2] = {0, 0};  // of other stems, of stems people write
    std::size_t counted = 0;
  };
  std::unordered_map<std::uint64_t, Ending> endings;
  std::size_t allForms = 0;
  eachLine([&](std::u16string_view line) {
    expandLine(line);
    allForms += stemEnds.size();
    const std::uint32_t baseCount = stemEnds.empty() ? 0 : countOf(stemForm(0));
    const Use use = baseCount > 0 ? used : !stemEnds.empty() && anyFormCounted() ? used : unused;
    if (baseCount > 0 && stemEnds.size() > 1) based.push_back({baseCount, usedStems.size(), stemEnds.size() - 1});
    usedStems.push_back(use);
    if (stemEnds.empty()) return;
    ++stems;
    for (std::size_t i = 1; i < stemEnds.size(); ++i) ++endings[endingOf(stemForm(i))].forms[use != unused];
  });
  for (const auto& [word, count] : known) ++endings[endingOf(word)].counted;
  std::size_t more = 0;  // the forms of the stems whose own form is counted, beside the budget
  if (allForms > budget.forms) {
    std::stable_sort(based.begin(), based.end(), [](const Based& a, const Based& b) { return a.count > b.count; });
    for (const Based& b : based) {
      if (more + b.forms > budget.forms / 4) continue;
      more += b.forms;
      usedStems[b.line] = baseCounted;
    }
  }
  builder.reserve(std::min(allForms, budget.forms + more) + counted.size());
  std::size_t forms = 0;
  if (allForms <= budget.forms) {
    eachLine([&](std::u16string_view line) {
      affixes.expand(line, [&](std::u16string_view form) {
        builder.add(form, 0);
        ++forms;
      }, budget.perStem, detach);
    });
  } else {
    // The budget left after every stem itself and the counted words goes to forms by how
    // likely people write them: the share of the forms with their ending that are counted
    // words, many times more for a stem people write. So "archivio" of "archiviare" is kept,
    // though neither is counted, before a rare tense of a verb that is.
    constexpr double kUsedStemWeight = 10;
    std::vector<std::pair<double, std::uint64_t>> ranked;  // the ending's key, its second bit the stem's use
    // An ending no counted word has is left out (a language without counts keeps its stems).
    for (const auto& [ending, n] : endings)
      for (int used = 0; used < 2; ++used)
        if (n.forms[used] > 0 && n.counted > 0) {
          const double share = static_cast<double>(n.counted) / static_cast<double>(n.forms[0] + n.forms[1]);
          ranked.emplace_back(share * (used ? kUsedStemWeight : 1.0), ending * 2 + static_cast<std::uint64_t>(used));
        }
    std::sort(ranked.begin(), ranked.end(),
              [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    std::unordered_set<std::uint64_t> kept;
    std::size_t left = budget.forms > stems + counted.size() ? budget.forms - stems - counted.size() : 0;
    for (const auto& [share, bucket] : ranked) {
      const std::size_t n = endings[bucket / 2].forms[bucket % 2];
      if (n > left) continue;
      left -= n;
      kept.insert(bucket);
    }
    std::size_t line = 0;
    eachLine([&](std::u16string_view dicLine) {
      const Use use = usedStems[line++];
      const bool used = use != unused;
      expandLine(dicLine);
      if (stemEnds.empty()) return;
      const std::u16string stem = TextCheckerAffixes::stemOf(dicLine);
      if (!stem.empty() && stemForm(0) == stem) {
        builder.add(std::u16string_view(stem), 0);
        ++forms;
      }
      for (std::size_t i = stem.empty() || stemForm(0) != stem ? 0 : 1; i < stemEnds.size(); ++i)
        if (use == baseCounted || kept.contains(endingOf(stemForm(i)) * 2 + (used ? 1 : 0))) {
          builder.add(stemForm(i), 0);
          ++forms;
        }
    });
  }
  dictionary->statistics.forms = forms;
  if (jamo)
    dictionary->hangul = HangulWordForms::build(
        std::u16string_view(affUnits.getBuffer(), static_cast<std::size_t>(affUnits.length())), dicView);
  for (const auto& [word, count] : counted) builder.add(word, count);
  dictionary->lexicon = builder.build();
  for (const auto& [strip, affix] : affixes.detachedPrefixes()) {
    Dictionary::Detached d;
    d.stripUtf8 = toUtf8(icu::UnicodeString(false, strip.data(), static_cast<int32_t>(strip.size())));
    d.affixUtf8 = toUtf8(icu::UnicodeString(false, affix.data(), static_cast<int32_t>(affix.size())));
    d.strip = dictionary->lexicon.keyOf(d.stripUtf8);
    d.affix = dictionary->lexicon.keyOf(d.affixUtf8);
    dictionary->detached.push_back(std::move(d));
  }
  dictionary->statistics.loadTime =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  dictionary->statistics.words = dictionary->lexicon.size();
  dictionary->statistics.lexiconBytes = dictionary->lexicon.memoryBytes();

  MutexLock lock(mutex);
  if (auto it = byFile.find(realDic); it != byFile.end()) {
    if (auto shared = it->second.lock()) return shared;  // another language loaded it meanwhile
  }
  byFile[realDic] = dictionary;
  return dictionary;
}

namespace {
bool isHyphen(char16_t c) { return c == u'-'; }
bool isWordUnit(char16_t c) { return u_isalpha(c) || u_getCombiningClass(c) != 0 || U16_IS_SURROGATE(c); }

// The words joined by hyphens, with no space, that the word at [start, stop) of `text` is a
// piece of: [start, stop) itself when it is joined to none.
std::pair<int32_t, int32_t> hyphenJoined(const icu::UnicodeString& text, int32_t start, int32_t stop) {
  int32_t joinedStart = start, joinedEnd = stop;
  while (joinedStart >= 2 && isHyphen(text.charAt(joinedStart - 1)) && isWordUnit(text.charAt(joinedStart - 2)))
    for (joinedStart -= 1; joinedStart > 0 && isWordUnit(text.charAt(joinedStart - 1));) --joinedStart;
  while (joinedEnd + 1 < text.length() && isHyphen(text.charAt(joinedEnd)) && isWordUnit(text.charAt(joinedEnd + 1)))
    for (joinedEnd += 1; joinedEnd < text.length() && isWordUnit(text.charAt(joinedEnd));) ++joinedEnd;
  return {joinedStart, joinedEnd};
}
}  // namespace

TextRange HunspellTextChecker::rangeOfMisspelledWord(std::string_view text, TextRange range, std::size_t startingAt,
                                                     bool wrap, std::string_view language) {
  auto dictionary = impl_->ready(language);
  if (!dictionary || !range.found()) return {};
  const icu::UnicodeString whole = fromUtf8(text);
  const auto size = static_cast<std::size_t>(whole.length());
  const std::size_t begin = std::min(range.location, size);
  const std::size_t end = std::min(size, begin + std::min(range.length, size - begin));
  const auto search = [&](std::size_t from, std::size_t to) -> TextRange {
    if (from >= to) return {};
    MutexLock lock(dictionary->mutex);
    icu::UnicodeString part(whole, static_cast<int32_t>(from), static_cast<int32_t>(to - from));
    icu::BreakIterator& words = *dictionary->words;
    words.setText(part);
    const auto hangulAt = [&](int32_t i) {
      const char16_t c = part.charAt(i);
      return hasHangul(std::u16string_view(&c, 1));
    };
    int32_t start = words.first();
    for (int32_t stop = words.next(); stop != icu::BreakIterator::DONE;) {
      if (words.getRuleStatus() < UBRK_WORD_LETTER) {  // spaces, punctuation, numbers
        start = stop;
        stop = words.next();
        continue;
      }
      // Syllables and the lone jamo a slip leaves among them ("데비ㅏㅇㄴ") are one word as
      // typed, though the word breaks part them.
      int32_t next = words.next();
      while (next != icu::BreakIterator::DONE && words.getRuleStatus() >= UBRK_WORD_LETTER && hangulAt(stop - 1) &&
             hangulAt(stop)) {
        stop = next;
        next = words.next();
      }
      const icu::UnicodeString word(part, start, stop - start);
      if (dictionary->spellLocked(toUtf8(word))) {
        start = stop;
        stop = next;
        continue;
      }
      // A piece of words joined by hyphens is checked with them: the dictionary takes
      // "transformá-lo" and "guarda-chuva" whole, not "transformá" alone.
      const auto [joinedStart, joinedEnd] = hyphenJoined(part, start, stop);
      if ((joinedStart < start || joinedEnd > stop) &&
          dictionary->spellLocked(toUtf8(icu::UnicodeString(part, joinedStart, joinedEnd - joinedStart)))) {
        start = words.following(joinedEnd - 1);
        if (start == icu::BreakIterator::DONE) break;
        stop = words.next();
        continue;
      }
      return TextRange{from + static_cast<std::size_t>(start), static_cast<std::size_t>(stop - start)};
    }
    return {};
  };
  const std::size_t start = std::clamp(startingAt, begin, end);
  if (TextRange found = search(start, end); found.found()) return found;
  if (wrap && start > begin) return search(begin, start);
  return {};
}

namespace {
// The text at a UTF-16 range, as UTF-8; nothing for a range outside the text.
std::optional<std::string> textAt(std::string_view text, TextRange range) {
  if (!range.found()) return std::nullopt;
  const icu::UnicodeString whole = fromUtf8(text);
  const auto size = static_cast<std::size_t>(whole.length());
  if (range.location > size || range.length > size - range.location || range.length == 0) return std::nullopt;
  return toUtf8(icu::UnicodeString(whole, static_cast<int32_t>(range.location), static_cast<int32_t>(range.length)));
}
}  // namespace

namespace {
// Longer words than this that the lexicon finds nothing near are mostly compounds (German
// writes them as one word), which the dictionary takes from its parts but the lexicon does
// not list: the few slips that keep every letter, two letters swapped or one typed too many,
// are asked of the dictionary itself ("Installationpsrogramm", "Hillfsprogramm"); a letter left
// out or mistyped only where the lexicon points (below). Hangul words are
// built the same way, of a few syllables: each of two or more gets the same look-ups.
constexpr int32_t kCompoundLetters = 8;
constexpr int32_t kHangulSyllables = 2;
// The most one slip costs inside a word (a letter for one that is no neighbour).
constexpr double kOneSlip = 1.0;
// What a letter's accent or hamza alone costs at most.
constexpr double kAccentOnly = 0.2;

bool isHangulSyllable(char16_t c) { return c >= 0xAC00 && c <= 0xD7A3; }
}  // namespace

std::vector<std::string> HunspellTextChecker::compoundGuesses(Dictionary& dictionary, std::string_view word) {
  const icu::UnicodeString typed = fromUtf8(word);
  const int32_t n = typed.length();
  std::vector<std::string> out;
  int32_t syllables = 0;
  for (int32_t i = 0; i < n; ++i) syllables += isHangulSyllable(typed.charAt(i));
  if ((typed.countChar32() < kCompoundLetters && syllables < kHangulSyllables) || n > 64) return out;
  for (int32_t i = 0; i < n; ++i)
    if (U16_IS_SURROGATE(typed.charAt(i))) return out;
  MutexLock lock(dictionary.mutex);
  const auto tryWord = [&](const icu::UnicodeString& candidate) ORVALE_REQUIRES(dictionary.mutex) {
    if (out.size() >= kMaxGuesses) return;
    const std::string utf8 = toUtf8(candidate);
    if (std::find(out.begin(), out.end(), utf8) == out.end() && dictionary.spellLocked(utf8)) out.push_back(utf8);
  };
  // The slips that keep every letter, two swapped or one typed too many, at the places from
  // `from` to `to`; with `near`, only a candidate it takes is asked of the dictionary.
  const auto keepLetters = [&](int32_t from, int32_t to, const std::function<bool(std::u16string_view)>& near)
                               ORVALE_REQUIRES(dictionary.mutex) {
    const auto ask = [&](const icu::UnicodeString& candidate) ORVALE_REQUIRES(dictionary.mutex) {
      if (!near || near(std::u16string_view(candidate.getBuffer(), static_cast<std::size_t>(candidate.length()))))
        tryWord(candidate);
    };
    for (int32_t i = from; i + 1 < std::min(n, to + 1); ++i) {
      if (typed.charAt(i) == typed.charAt(i + 1)) continue;
      icu::UnicodeString swapped = typed;
      swapped.setCharAt(i, typed.charAt(i + 1));
      swapped.setCharAt(i + 1, typed.charAt(i));
      ask(swapped);
    }
    // A Hangul word less one syllable is too often another word: only swaps are tried there.
    for (int32_t i = from; i < std::min(n, to) && typed.countChar32() >= kCompoundLetters; ++i) {
      if (i > 0 && typed.charAt(i) == typed.charAt(i - 1)) continue;  // the same word as the one before
      icu::UnicodeString shorter = typed;
      shorter.remove(i, 1);
      ask(shorter);
    }
  };
  const std::u16string key = dictionary.lexicon.keyOf(toUtf8(typed));
  const TextCheckerLexicon& lexicon = dictionary.lexicon;
  constexpr int32_t kPart = 3;  // the shortest part of a compound
  constexpr int kParts = 3;
  const auto reach = [&](std::u16string_view k, int32_t from) {
    return from + static_cast<int32_t>(lexicon.knownPrefixLength(k.substr(static_cast<std::size_t>(from))));
  };
  // Whether the word goes on two letters past where the typed one stopped, walking on from the
  // end of a word of the lexicon where the walk stops sooner ("Quell|code").
  const auto goesOn = [&](std::u16string_view candidate, int32_t from, int32_t stop) {
    const auto length = static_cast<int32_t>(candidate.size());
    const int32_t walked = reach(candidate, from);
    if (walked >= std::min(length, stop + 2)) return true;
    for (int32_t b = walked; b > stop && b >= from + kPart; --b)
      if (lexicon.hasKey(candidate.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(b - from))))
        return reach(candidate, b) >= std::min(length, b + 2);
    return false;
  };
  // Calls visit(start, stop) for each part of the typed word as the lexicon walks it: where it
  // begins and where the walk stops, the slip lying there or a letter or two before; until
  // visit() returns true. The next part begins after the longest word the typed one begins
  // with, or its linking "s".
  const auto eachPart = [&](const std::function<bool(int32_t start, int32_t stop)>& visit) {
    int32_t start = 0;
    for (int part = 0; part < kParts && start < n; ++part) {
      const int32_t stop = reach(key, start);
      if (stop >= n || visit(start, stop)) return;
      int32_t next = 0;
      for (int32_t b = stop; b >= start + kPart && next == 0; --b)
        if (lexicon.hasKey(std::u16string_view(key).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(b - start))))
          next = b;
      if (next == 0) return;
      // A linking "s" belongs to neither part: the next begins after it when the walk from there
      // goes further ("Hilfs|progamme").
      if (next + 1 < n && key[static_cast<std::size_t>(next)] == u's' && reach(key, next + 1) > reach(key, next)) ++next;
      start = next;
    }
  };
  // A word the lexicon's walk cannot follow letter for letter, or of a language that makes no
  // compounds, is tried at every place. A compound's dozens of places would take the
  // dictionary milliseconds: there a slip that keeps the letters is tried where the walk of a
  // part stops, a letter or two before, and the part's first letters, each asked only when the
  // word goes on past it.
  const bool walked = syllables == 0 && static_cast<int32_t>(key.size()) == n;
  if (!walked || !dictionary.compounds) {
    keepLetters(0, n, nullptr);
  } else {
    eachPart([&](int32_t start, int32_t stop) ORVALE_REQUIRES(dictionary.mutex) {
      const auto near = [&](std::u16string_view candidate) {
        return goesOn(lexicon.keyOf(toUtf8(icu::UnicodeString(false, candidate.data(), static_cast<int32_t>(candidate.size())))),
                      start, stop);
      };
      keepLetters(start, std::min(start + 2, stop - 2), near);
      keepLetters(std::max(start, stop - 2), stop + 1, near);
      return false;
    });
  }
  if (!out.empty() || syllables > 0 || !walked) return out;
  // A letter left out or mistyped would take hundreds of the dictionary's look-ups; the
  // lexicon's cheap ones find where to try it. A compound's parts are words of the lexicon:
  // the slip lies where the typed word stops beginning any word ("Konfigr|ationsdateien"), or
  // at the start of the part after the last word that ends before it ("Handbuch|deiten"). A
  // letter is tried there, and the dictionary asked only when the word goes on past it.
  constexpr std::size_t kMostAsked = 12;
  std::size_t asked = 0;
  std::vector<std::pair<double, std::string>> found;
  eachPart([&](int32_t start, int32_t stop) ORVALE_REQUIRES(dictionary.mutex) {
    std::vector<int32_t> places{start};
    for (int32_t i = std::max(start + 1, stop - 2); i <= stop; ++i) places.push_back(i);
    for (const int32_t at : places)
      for (const bool insert : {true, false}) {
        if (!insert && at >= n) continue;
        // Only a letter that some word of the lexicon has there, after the part's beginning.
        const std::u16string letters =
            lexicon.following(std::u16string_view(key).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
        for (const char16_t letter : letters) {
          if ((!insert && key[static_cast<std::size_t>(at)] == letter) || !u_isalpha(letter)) continue;
          std::u16string candidate = key;
          if (insert)
            candidate.insert(static_cast<std::size_t>(at), 1, letter);
          else
            candidate[static_cast<std::size_t>(at)] = letter;
          if (!goesOn(candidate, start, stop)) continue;
          icu::UnicodeString word = typed;
          const bool capital = at == 0 && u_isupper(typed.char32At(0));
          const char16_t written = capital ? static_cast<char16_t>(u_toupper(letter)) : letter;
          if (insert)
            word.insert(at, written);
          else
            word.setCharAt(at, written);
          const std::string utf8 = toUtf8(word);
          if (asked++ >= kMostAsked || out.size() >= kMaxGuesses) break;
          if (dictionary.spellLocked(utf8)) found.emplace_back(TextCheckerLexicon::correctionCost(key, candidate), utf8);
        }
      }
    if (!found.empty()) {
      // The likeliest slip first ("Handbuchdeiten": "s" is next to "d", "l" is not).
      std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (auto& [cost, guess] : found) out.push_back(std::move(guess));
      return true;
    }
    return asked >= kMostAsked;
  });
  // A word made of listed words as typed is a compound the dictionary lacks ("Klingen|meister"),
  // no slip of another ("Klingelmeister").
  if (!out.empty() || !dictionary.compounds || listedParts(dictionary, key, 3)) return out;
  {
    // A slip the places above did not reach: one part of the compound is a listed word as typed,
    // the other a slip of one ("Seeschla|ne", "Wsten|volk"), found by the lexicon's own search;
    // a part with a hyphen is no compound's ("Auslagerung-speicher").
    constexpr int32_t kSearchedPart = 4;  // the shortest part searched; one kept as typed has kPart
    std::vector<std::pair<double, std::string>> found;
    const auto keep = [&](const icu::UnicodeString& candidate) ORVALE_REQUIRES(dictionary.mutex) {
      std::string utf8 = toUtf8(candidate);
      if (std::any_of(found.begin(), found.end(), [&](const auto& f) { return f.second == utf8; })) return false;
      // A costlier slip inside a word is likelier a word the dictionary lacks (a name's part).
      const double cost = TextCheckerLexicon::correctionCost(key, lexicon.keyOf(utf8));
      if (cost > TextCheckerLexicon::kCheapSlip || !dictionary.spellLocked(utf8)) return false;
      found.emplace_back(cost, std::move(utf8));
      return true;
    };
    const auto utf8Of = [](std::u16string_view k) {
      return toUtf8(icu::UnicodeString(false, k.data(), static_cast<int32_t>(k.size())));
    };
    // The longest listed word the typed one begins with, the rest searched.
    for (int32_t b = n - kSearchedPart; b >= kPart; --b) {
      if (!lexicon.hasKey(key.substr(0, static_cast<std::size_t>(b)))) continue;
      const icu::UnicodeString head = typed.tempSubString(0, b);
      lexicon.guesses(utf8Of(key.substr(static_cast<std::size_t>(b))), 2, [&](std::string_view w) ORVALE_REQUIRES(dictionary.mutex) {
        icu::UnicodeString part = fromUtf8(w);
        part.toLower();
        return part.indexOf(u'-') < 0 && keep(icu::UnicodeString(head).append(part));
      });
      break;
    }
    // The longest listed word it ends with, the part before searched.
    for (int32_t a = kSearchedPart; a <= n - kPart; ++a) {
      if (!lexicon.hasKey(key.substr(static_cast<std::size_t>(a)))) continue;
      const icu::UnicodeString tail = typed.tempSubString(a);
      const bool capital = u_isupper(typed.char32At(0));
      lexicon.guesses(utf8Of(key.substr(0, static_cast<std::size_t>(a))), 2, [&](std::string_view w) ORVALE_REQUIRES(dictionary.mutex) {
        icu::UnicodeString part = fromUtf8(w);
        part.toLower();
        if (part.indexOf(u'-') >= 0) return false;
        if (capital) part.replace(0, U16_LENGTH(part.char32At(0)), static_cast<UChar32>(u_toupper(part.char32At(0))));
        return keep(part.append(tail));
      });
      break;
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [cost, guess] : found) out.push_back(std::move(guess));
  }
  return out;
}

bool HunspellTextChecker::listedParts(Dictionary& dictionary, std::u16string_view key, int parts) {
  // A compound the search above walks: listed words of three letters or more, a linking "s"
  // between two.
  constexpr std::size_t kPart = 3;
  const TextCheckerLexicon& lexicon = dictionary.lexicon;
  if (lexicon.hasKey(key)) return true;
  if (parts <= 1) return false;
  for (std::size_t b = kPart; b + kPart <= key.size(); ++b) {
    if (!lexicon.hasKey(key.substr(0, b))) continue;
    if (listedParts(dictionary, key.substr(b), parts - 1)) return true;
    if (key[b] == u's' && b + 1 + kPart <= key.size() && listedParts(dictionary, key.substr(b + 1), parts - 1)) return true;
  }
  return false;
}

std::vector<std::string> HunspellTextChecker::hangulGuesses(Dictionary& dictionary, std::string_view word) {
  // Each is a form of the dictionary's rules already: the engine confirms only as many as a
  // prediction row shows.
  constexpr std::size_t kConfirmed = 4;
  const icu::UnicodeString typed = fromUtf8(word);
  const std::u16string_view units(typed.getBuffer(), static_cast<std::size_t>(typed.length()));
  std::vector<std::string> out;
  for (const std::u16string& guess : dictionary.hangul.guesses(units, kMaxGuesses)) {
    if (out.size() >= kConfirmed) break;
    const std::string utf8 = toUtf8(icu::UnicodeString(guess.data(), static_cast<int32_t>(guess.size())));
    if (dictionary.spell(utf8)) out.push_back(utf8);
  }
  return out;
}

bool HunspellTextChecker::listedAfterPrefix(Dictionary& dictionary, std::u16string_view key, std::string_view word) {
  std::u16string rest;
  for (const auto& d : dictionary.detached) {
    if (key.size() <= d.affix.size() || !key.starts_with(d.affix)) continue;
    rest.assign(d.strip);
    rest += key.substr(d.affix.size());
    if (dictionary.lexicon.hasKey(rest) && dictionary.spell(word)) return true;
  }
  return false;
}

std::vector<std::string> HunspellTextChecker::detachedGuesses(Dictionary& dictionary, std::string_view word,
                                                              std::size_t limit) {
  const TextCheckerLexicon& lexicon = dictionary.lexicon;
  const std::u16string key = lexicon.keyOf(word);
  const auto beginsWith = [&](const auto& d) { return key.size() >= d.affix.size() + 2 && key.starts_with(d.affix); };
  const bool prefixed = std::any_of(dictionary.detached.begin(), dictionary.detached.end(), beginsWith);
  // The word as typed first. A word the lexicon lists one cheap slip away is the word meant, as
  // in its own search, which ranked it: the prefixes are not looked into then. A word that
  // begins with a prefix is searched one edit away only: the lexicon lists few prefixed words
  // (the counted ones), and the search two edits away takes most of a correction's time.
  std::vector<std::string> found = lexicon.guesses(
      word, limit, [&](std::string_view w) { return dictionary.spell(w); }, dictionary.englishWords, prefixed);
  for (const auto& guess : found)
    if (TextCheckerLexicon::correctionCost(key, lexicon.keyOf(guess)) <= TextCheckerLexicon::kCheapSlip) return found;
  struct Candidate {
    std::string word;
    double cost, score;
    bool confirmed;  // Hunspell took it already; the others are asked in rank order, as needed
  };
  std::vector<Candidate> all;
  // `frequent`: the key whose count stands for the word's, when the word itself has none.
  const auto add = [&](std::string guess, std::u16string_view frequent, bool confirmed) {
    for (const auto& c : all)
      if (c.word == guess) return;
    const std::u16string k = lexicon.keyOf(guess);
    const std::uint32_t frequency = std::max(lexicon.frequencyOf(k), lexicon.frequencyOf(frequent));
    const double cost = TextCheckerLexicon::correctionCost(key, k);
    all.push_back({std::move(guess), cost, TextCheckerLexicon::guessScore(cost, frequency), confirmed});
  };
  for (auto& guess : found) add(std::move(guess), {}, true);
  std::u16string rest;
  for (const auto& d : dictionary.detached) {
    // The word after the prefix, one slip of its own away (what a prefix and two slips make of a
    // short word is more often another word, and that search takes most of a correction's time).
    // Hunspell is asked about the whole word only for those ranked high enough among all the
    // prefixes' guesses: twice as many as wanted are kept for the ones it refuses.
    if (beginsWith(d)) {
      rest.assign(d.strip);
      rest += key.substr(d.affix.size());
      const auto after = lexicon.guesses(toUtf8(icu::UnicodeString(false, rest.data(), static_cast<int32_t>(rest.size()))),
                                         2 * limit, [&](std::string_view w) { return w.starts_with(d.stripUtf8); },
                                         false, true);
      for (const auto& w : after) add(d.affixUtf8 + w.substr(d.stripUtf8.size()), lexicon.keyOf(w), false);
    }
    // The slip in the prefix after its first letter, or two letters swapped where it meets the
    // word, the word after it as listed. A prefix typed with another hamza is another prefix
    // ("أ" asks a question), no slip of it.
    const auto listedAfter = [&](std::size_t n, std::u16string_view typed) {
      rest.assign(d.strip);
      rest += typed.substr(n);
      if (!lexicon.hasKey(rest)) return;
      const std::string listed = toUtf8(icu::UnicodeString(false, rest.data(), static_cast<int32_t>(rest.size())));
      add(d.affixUtf8 + listed.substr(d.stripUtf8.size()), rest, false);
    };
    for (std::size_t n = d.affix.size() > 1 ? d.affix.size() - 1 : 1; n <= d.affix.size() + 1; ++n) {
      if (key.size() < n + 2) break;
      const std::u16string_view head = std::u16string_view(key).substr(0, n);
      if (head == d.affix || head.front() != d.affix.front()) continue;
      const double cost = TextCheckerLexicon::correctionCost(head, d.affix);
      if (cost > kOneSlip || cost <= kAccentOnly) continue;
      listedAfter(n, key);
    }
    if (const std::size_t n = d.affix.size(); key.size() >= n + 2 && key[n - 1] != key[n]) {
      std::u16string swapped = key;
      std::swap(swapped[n - 1], swapped[n]);
      if (swapped.starts_with(d.affix)) listedAfter(n, swapped);
    }
  }
  std::stable_sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) { return a.score < b.score; });
  const auto taken = [&](Candidate& c) {
    if (!c.confirmed && dictionary.spell(c.word)) c.confirmed = true;
    return c.confirmed;
  };
  // As in the lexicon's own search: a word one cheap slip away is the word meant far more often
  // than a more frequent one two slips away, which each search apart may have found.
  if (std::any_of(all.begin(), all.end(), [&](Candidate& c) { return c.cost <= TextCheckerLexicon::kCheapSlip && taken(c); }))
    std::erase_if(all, [](const Candidate& c) { return c.cost > kOneSlip; });
  std::vector<std::string> out;
  for (auto& c : all) {
    if (out.size() >= limit) break;
    if (taken(c)) out.push_back(std::move(c.word));
  }
  return out;
}

std::vector<std::string> HunspellTextChecker::guesses(TextRange range, std::string_view text, std::string_view language,
                                                     std::size_t limit) {
  auto dictionary = impl_->ready(language);
  if (!dictionary) return {};
  auto word = textAt(text, range);
  if (!word) return {};
  const std::size_t wanted = std::min(limit, kMaxGuesses);
  std::u16string key = dictionary->lexicon.keyOf(*word);
  if (auto known = dictionary->rememberedGuesses(key, wanted)) return std::move(*known);
  if (wanted == 0) return {};
  // Each guess kept is confirmed by Hunspell, 15-30 microseconds a word in the Arabic, Korean
  // and Brazilian dictionaries: only as many are kept as asked, and no fewer than the prediction
  // row shows, so the space after it finds its answer remembered. A caller that asks for more
  // after a first answer (a correction whose first guess will not do) searches again.
  const std::size_t kept = std::max(wanted, kFewestKept);
  std::vector<std::string> found;
  // A Hangul word's forms are too many to list: its guesses undo one slip of a key, the word
  // a stem and endings of the dictionary's. Jamo typed alone, with no syllable among them, are
  // meant so (laughter, tears: ㅋㅋ, ㅎㅎ, ㅠㅠ): they get none.
  const bool jamoAlone = !dictionary->hangul.empty() && [&] {
    const icu::UnicodeString u = fromUtf8(*word);
    for (int32_t i = 0; i < u.length(); ++i)
      if (const char16_t c = u.charAt(i); !(c >= 0x3131 && c <= 0x318E)) return false;
    return true;
  }();
  if (!dictionary->hangul.empty() && !jamoAlone) found = hangulGuesses(*dictionary, *word);
  if (found.empty() && !jamoAlone) {
    if (dictionary->detached.empty())
      found = dictionary->lexicon.guesses(*word, kept, [&](std::string_view w) { return dictionary->spell(w); },
                                          dictionary->englishWords);
    else
      found = detachedGuesses(*dictionary, *word, kept);
  }
  if (found.empty() && !jamoAlone) {
    found = compoundGuesses(*dictionary, *word);
  } else if (dictionary->compounds && !jamoAlone &&
             TextCheckerLexicon::correctionCost(key, dictionary->lexicon.keyOf(found.front())) > kOneSlip) {
    // The lexicon lists few of the compounds the dictionary makes: a long word whose nearest
    // listed word is more than one slip away is likelier a compound with one ("Netzwetke" is
    // "Netzwerke", not "Netzwerkes").
    std::vector<std::string> nearer = compoundGuesses(*dictionary, *word);
    if (!nearer.empty()) {
      for (auto& guess : found)
        if (nearer.size() < kept && std::find(nearer.begin(), nearer.end(), guess) == nearer.end())
          nearer.push_back(std::move(guess));
      found = std::move(nearer);
    }
  }
  // A word with a letter written out as the language's table has it ("Paßworts", an old
  // spelling of a compound the lexicon does not list) is first the word the dictionary takes
  // with it undone, whatever the lexicon found nearer.
  if (!jamoAlone) {
    const icu::UnicodeString typed = fromUtf8(*word);
    std::vector<std::string> respelt;
    for (const auto& [from, to] : dictionary->lexicon.respellings()) {
      const icu::UnicodeString f(false, from.data(), static_cast<int32_t>(from.size()));
      for (int32_t at = typed.indexOf(f); at >= 0; at = typed.indexOf(f, at + 1)) {
        icu::UnicodeString candidate = typed;
        candidate.replace(at, f.length(), icu::UnicodeString(false, to.data(), static_cast<int32_t>(to.size())));
        std::string utf8 = toUtf8(candidate);
        if (std::find(respelt.begin(), respelt.end(), utf8) == respelt.end() && dictionary->spell(utf8))
          respelt.push_back(std::move(utf8));
      }
    }
    for (auto it = respelt.rbegin(); it != respelt.rend(); ++it) {
      found.erase(std::remove(found.begin(), found.end(), *it), found.end());
      found.insert(found.begin(), *it);
    }
  }
  if (found.size() > kept) found.resize(kept);
  dictionary->remember(std::move(key), kept, found);
  if (found.size() > wanted) found.resize(wanted);
  return found;
}

std::vector<std::string> HunspellTextChecker::completions(TextRange range, std::string_view text,
                                                          std::string_view language, std::size_t limit) {
  auto dictionary = impl_->ready(language);
  if (!dictionary) return {};
  auto word = textAt(text, range);
  if (!word) return {};
  const std::size_t most = std::min(limit, kMaxCompletions);
  std::vector<std::string> out =
      dictionary->lexicon.completions(*word, most, [&](std::string_view w) { return dictionary->spell(w); });
  // The word after a prefix the lexicon's forms leave out, completed, the prefix put back.
  const std::u16string key = dictionary->lexicon.keyOf(*word);
  std::u16string rest;
  for (const auto& d : dictionary->detached) {
    if (out.size() >= most) break;
    if (key.size() <= d.affix.size() || !key.starts_with(d.affix)) continue;
    rest.assign(d.strip);
    rest += key.substr(d.affix.size());
    const auto after = dictionary->lexicon.completions(
        toUtf8(icu::UnicodeString(false, rest.data(), static_cast<int32_t>(rest.size()))), most - out.size(),
        [&](std::string_view w) {
          return w.starts_with(d.stripUtf8) && dictionary->spell(d.affixUtf8 + std::string(w.substr(d.stripUtf8.size())));
        });
    for (const auto& w : after)
      if (std::string whole = d.affixUtf8 + w.substr(d.stripUtf8.size()); std::find(out.begin(), out.end(), whole) == out.end())
        out.push_back(std::move(whole));
  }
  return out;
}

}  // namespace orvale::platform
