/*
 * Suggests next words and completions from per-language word counts, and learns further counts
 * from text. Each language has a working model, seed rows plus learned counts, which answers the
 * queries; the learned counts are also kept apart, because they alone go into the stored n-gram
 * data. English and the stored counts load on first use, other languages when asked for. Learning
 * updates both models and schedules a delayed save, which flush() can bring forward. The coroutine
 * entry points run on the strand and also take mutex_, since flush() and the "Now" calls reach the
 * same models from the caller's thread.
 */
#include "keyboard/prediction/NGramPredictor.h"

#include "core/Constants.h"
#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/prediction/NGramSeeds.h"
#include "keyboard/prediction/PersistedNGramData.h"
#include "keyboard/prediction/PredictionStores.h"
#include "platform/text/Text.h"
#include "platform/json/JSONFwd.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <unordered_set>

namespace orvale::keyboard {

namespace asio = platform::asio;

namespace {

const std::string kNGramCategory = "Prediction";
const std::string kLearnedKey(Constants::Keys::learnedNGrams);

// Lets sharedIfCreated() look for the predictor without creating it.
std::atomic<NGramPredictor*> sharedInstance{nullptr};

// Highest score first; equal scores by word, so one input always gives one order.
std::vector<std::string> topWords(std::vector<std::pair<std::string_view, double>> scored, std::size_t limit) {
  // For example, b 2, a 2 and c 5 come out as c, a, b.
  std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  });
  // The views point into a model's keys; copying them here lets the result outlive the caller's
  // lock.
  std::vector<std::string> out;
  for (std::size_t i = 0; i < scored.size() && i < limit; ++i) out.emplace_back(scored[i].first);
  return out;
}

}  // namespace

// What a delayed save shares with its predictor: it may wake after the predictor is gone.
struct NGramPredictor::Lifetime {
  explicit Lifetime(NGramPredictor* o) : owner(o) {}
  platform::Mutex mutex;
  // Whoever finds this non-null may use the predictor for as long as it holds the mutex, because
  // the destructor needs the same mutex to clear it.
  NGramPredictor* owner ORVALE_GUARDED_BY(mutex);
};

NGramPredictor::NGramPredictor(std::shared_ptr<AppGroupDefaults> defaults, KeyboardLogWriter& log,
                               platform::Clock& clock, asio::any_io_executor executor)
    : Actor(std::move(executor)), defaults_(std::move(defaults)), log_(log), clock_(clock),
      lifetime_(std::make_shared<Lifetime>(this)) {}

// Writes nothing itself: counts still waiting for the delayed save reach the store only if flush()
// ran first.
NGramPredictor::~NGramPredictor() {
  platform::MutexLock lock(lifetime_->mutex);  // waits for a save that is writing now
  lifetime_->owner = nullptr;
}

NGramPredictor& NGramPredictor::shared() {
  // Never destroyed: the exit flush and late tasks may still use it.
  static NGramPredictor* instance = [] {
    // On the pool, beside the prediction engine: a refresh's look-ups (a next-word table can be
    // long) neither run on the loop that serves keys nor wait for it.
    auto* p = new NGramPredictor(AppGroupDefaults::forProcess(), KeyboardLogWriter::shared(), platform::Clock::system(),
                                 platform::sharedPool().get_executor());
    // Published after construction, so another thread sees either null or a complete predictor.
    sharedInstance.store(p);
    flushAtExit<NGramPredictor>();
    return p;
  }();
  return *instance;
}

NGramPredictor* NGramPredictor::sharedIfCreated() { return sharedInstance.load(); }

void NGramPredictor::log(std::string message, bool error) const {
  log_.log(std::move(message), kNGramCategory, error ? LogEntry::LogLevel::error : LogEntry::LogLevel::info);
}

// ---- Tokenizer ----------------------------------------------------------------------

std::vector<std::string> NGramPredictor::tokenize(std::string_view text) {
  const std::u32string scalars = platform::text::toScalars(platform::text::lowercased(text));
  std::vector<std::string> words;
  std::u32string piece;
  auto finish = [&] {
    // Several separators in a row, as in ", ", end a piece that is already empty.
    if (piece.empty()) return;
    std::string word = platform::text::fromScalars(piece);
    piece.clear();
    // The length is in characters, not bytes, so a lone accented letter is dropped although its
    // UTF-8 form takes two bytes.
    if (platform::text::characterCount(word) >= 2) words.push_back(std::move(word));
  };
  for (char32_t c : scalars) {
    if (c == U'\'' || platform::text::isLetter(c)) {
      piece.push_back(c);
    } else {
      finish();
    }
  }
  // Text that ends in a letter has no separator to close its last word.
  finish();
  return words;
}

// ---- Loading ------------------------------------------------------------------------

void NGramPredictor::initialize() {
  // learnLocked(), loadLanguage() and resolveModel() all start here, so the work must happen once:
  // a second pass would replace the learned counts in memory with the stored ones.
  if (isInitialized_) return;
  log("NGramPredictor: Starting init");
  log("NGramPredictor: Loading English n-grams...");
  // The seeds come before the learned counts, because loadLearnedNGrams() adds only to working
  // models that already exist.
  loadBuiltInNGrams("en");
  log("NGramPredictor: English n-grams loaded");
  log("NGramPredictor: Loading learned n-grams...");
  loadLearnedNGrams();
  log("NGramPredictor: Learned n-grams loaded");
  // Set even when the stored counts could not be read, so a failed load is not repeated on each
  // query.
  isInitialized_ = true;
  log("NGramPredictor initialized with lazy loading (en loaded, others on-demand)");
}

// Stores a model made of seed rows alone, replacing any entry for the language. The caller has to
// add the learned counts afterwards.
void NGramPredictor::loadBuiltInNGrams(const std::string& language) {
  log("loadBuiltInNGrams: Starting for " + language);
  NGramData data;
  const NGramSeedTable* table = seedTable(language);
  // A language without a seed table gets the English rows, stored under its own code, so its
  // learned words still stay separate from English.
  const bool english = table == nullptr || language == "en";
  if (table == nullptr) table = seedTable("en");
  if (language == "en") log("loadBuiltInNGrams: Calling loadEnglishNGrams");
  if (english) {
    log("loadEnglishNGrams: ENTERED");
    log("loadEnglishNGrams: Creating commonBigrams array...");
    log("loadEnglishNGrams: commonBigrams created, processing " + std::to_string(table->bigrams.size()) + " entries");
  }
  addSeedRows(*table, data);
  if (english) log("loadEnglishNGrams: bigrams processed");
  if (language == "en") log("loadBuiltInNGrams: loadEnglishNGrams returned");
  ngramsByLanguage_[language] = std::move(data);
}

// The caller holds mutex_. An existing model is left alone, since rebuilding it would add nothing
// and repeat the seed work.
void NGramPredictor::loadLanguageLocked(const std::string& language) {
  if (ngramsByLanguage_.contains(language)) return;
  loadBuiltInNGrams(language);
  auto& working = ngramsByLanguage_[language];
  // Counts decoded by loadLearnedNGrams() for a language that had no working model then are merged
  // here, once, when the model is built.
  if (auto learned = learnedNgramsByLanguage_.find(language); learned != learnedNgramsByLanguage_.end())
    working.add(learned->second);
  log("NGramPredictor: Lazy-loaded " + language + " (" + std::to_string(working.bigrams.size()) + " bigrams, " +
      std::to_string(working.trigrams.size()) + " trigrams)");
}

// Counts contexts, not their followers: learning "good morning" and "good night" adds one bigram
// context, "good". Single words are left out.
std::size_t NGramPredictor::learnedPatternCount() const {
  std::size_t n = 0;
  for (const auto& [code, data] : learnedNgramsByLanguage_) n += data.bigrams.size() + data.trigrams.size();
  return n;
}

void NGramPredictor::loadLearnedNGrams() {
  auto* suite = defaults_->open();
  if (suite == nullptr) {
    log("NGramPredictor: Failed to access App Groups for loading", true);
    return;
  }
  std::optional<platform::PropertyListValue> stored;
  try {
    // A failed read is handled apart from a failed decode, because here there is no value to set
    // aside.
    stored = suite->objectForKey(kLearnedKey);
  } catch (const std::exception& e) {
    log(std::string("NGramPredictor: Failed to decode persisted n-grams: ") + e.what(), true);
    return;
  }
  if (!stored) {
    log("NGramPredictor: No persisted n-grams found (first launch)");
    return;
  }
  try {
    const auto* bytes = std::get_if<platform::Bytes>(&stored->storage());
    // Thrown so that a value of the wrong type takes the same path as undecodable bytes: logged,
    // set aside, and treated as no learned counts.
    if (bytes == nullptr) throw platform::json::DecodingError("", "the stored value is not data");
    learnedNgramsByLanguage_ = PersistedNGramData::decode(*bytes).languages();
  } catch (const std::exception& e) {
    log(std::string("NGramPredictor: Failed to decode persisted n-grams: ") + e.what(), true);
    AppGroupDefaults::setAside(*suite, kLearnedKey, *stored);  // the next save replaces it
    return;
  }
  // When called from initialize() for the first time, this normally reaches just English; other
  // languages get their counts in loadLanguageLocked().
  for (const auto& [code, learned] : learnedNgramsByLanguage_) {
    if (auto working = ngramsByLanguage_.find(code); working != ngramsByLanguage_.end()) working->second.add(learned);
  }
  log("NGramPredictor: Loaded " + std::to_string(learnedPatternCount()) + " learned n-gram patterns");
}

// ---- Saving -------------------------------------------------------------------------

void NGramPredictor::saveLearnedNGrams() {
  // The caller holds mutex_. The full learned table is written, not just the changes, and encoding
  // or store exceptions become log lines.
  auto* suite = defaults_->open();
  if (suite == nullptr) {
    log("NGramPredictor: Failed to access App Groups for saving", true);
    return;
  }
  // The history ids go after the counts they stand for: a write that fails or never comes
  // leaves the records to be learned again, never marked as learned without their counts.
  const auto storeHistoryIds = [&]() ORVALE_REQUIRES(mutex_) {
    // Unset means no new ids since the last successful write.
    if (!pendingHistoryIds_) return;
    try {
      suite->set(platform::PropertyListValue(*pendingHistoryIds_), std::string(Constants::Keys::learnedNGramsHistoryIds));
      // Reset only after set() returned, so ids whose write threw stay for the next save.
      pendingHistoryIds_.reset();
    } catch (const std::exception& e) {
      log(std::string("NGramPredictor: Failed to save learned history ids: ") + e.what(), true);
    }
  };
  // Ids can arrive when nothing has been learned, for instance if each text had fewer than two
  // words; they are then stored without a counts entry.
  if (learnedNgramsByLanguage_.empty()) {
    storeHistoryIds();
    return;
  }
  platform::Bytes bytes;
  try {
    bytes = PersistedNGramData::from(learnedNgramsByLanguage_).encode();
  } catch (const std::exception& e) {
    log(std::string("NGramPredictor: Failed to encode n-grams for saving: ") + e.what(), true);
    return;
  }
  try {
    suite->set(std::move(bytes), kLearnedKey);
  } catch (const std::exception& e) {
    // Kept in memory; the next burst of learning tries again.
    log(std::string("NGramPredictor: Failed to save n-grams: ") + e.what(), true);
    return;
  }
  log("NGramPredictor: Saved " + std::to_string(learnedPatternCount()) + " learned n-gram patterns");
  storeHistoryIds();
}

// Each call cancels the waiting save and restarts the delay, so three calls in quick succession
// lead to one write, kSaveDelay after the last. The caller holds mutex_ and runs on the strand.
void NGramPredictor::scheduleSave() {
  hasPendingChanges_ = true;
  // Emitted on the strand the save runs on, because a cancellation signal must not fire while its
  // coroutine runs on another thread. The type includes terminal cancellation, the one kind a
  // spawned coroutine accepts by default.
  if (pendingSave_) pendingSave_->emit(asio::cancellation_type::all);
  auto signal = std::make_shared<asio::cancellation_signal>();
  pendingSave_ = signal;
  // The save's slot lives in its signal, so the signal lives as long as the save does: the
  // completion handler holds it, whether a newer save replaced it or the predictor is gone.
  asio::co_spawn(strand(), saveAfterDelay(lifetime_, clock_, ++saveGeneration_),
                 asio::bind_cancellation_slot(signal->slot(), [signal](const std::exception_ptr&) {}));
}

// Works from its parameters and looks the predictor up only after the wait, when it may be gone.
// The clock is held by reference and so must outlive the wait.
asio::awaitable<void> NGramPredictor::saveAfterDelay(std::shared_ptr<Lifetime> lifetime, platform::Clock& clock,
                                                     std::uint64_t generation) {
  try {
    co_await clock.sleepFor(kSaveDelay);
  } catch (const boost::system::system_error&) {
    co_return;  // replaced by a newer save
  }
  // Held to the end of the function, so the destructor cannot finish during the write. The order
  // is this mutex, then mutex_; taking them the other way round elsewhere could deadlock. Being
  // declared first, it is also released last, after the predictor's own mutex.
  platform::MutexLock alive(lifetime->mutex);
  auto* self = lifetime->owner;
  if (self == nullptr) co_return;
  platform::MutexLock lock(self->mutex_);
  // Cancellation can come too late for a save whose wait has already ended. If save 1 wakes when
  // the generation is 2, it leaves the write to save 2; after flush() the number differs as well.
  if (generation != self->saveGeneration_ || !self->hasPendingChanges_) co_return;
  self->saveLearnedNGrams();
  self->hasPendingChanges_ = false;
}

// Writes at once on the calling thread, without going through the strand, so it can be used at
// exit. It must not be called with mutex_ held.
void NGramPredictor::flush() noexcept {
  platform::MutexLock lock(mutex_);
  if (!hasPendingChanges_) return;
  ++saveGeneration_;  // the delayed save has nothing left to write
  saveLearnedNGrams();
  hasPendingChanges_ = false;
}

// ---- Learning -----------------------------------------------------------------------

void NGramPredictor::learnLocked(std::string_view text, const std::string& language) {
  // Must come before any counting: loading the stored counts assigns the whole learned table and
  // would wipe out counts added earlier.
  initialize();
  // English is already loaded by initialize().
  if (language != "en") loadLanguageLocked(language);
  const auto words = tokenize(text);
  // Text with a single usable word is skipped entirely, even for the single-word counts, and no
  // save is scheduled.
  if (words.size() < 2) return;
  auto& working = ngramsByLanguage_[language];
  auto& learned = learnedNgramsByLanguage_[language];
  // Both models get the same increments, which keeps the working model equal to seeds plus learned
  // counts without a rebuild.
  for (auto* model : {&working, &learned}) {
    for (const auto& w : words) model->unigrams[w] += 1;
    // "see you soon" adds see→you and you→soon here, and see_you→soon in the loop below. With two
    // words the loop below does not run.
    for (std::size_t i = 1; i < words.size(); ++i) model->bigrams[words[i - 1]][words[i]] += 1;
    for (std::size_t i = 0; i + 2 < words.size(); ++i)
      model->trigrams[NGramData::pairKey(words[i], words[i + 1])][words[i + 2]] += 1;
  }
  scheduleSave();
}

asio::awaitable<void> NGramPredictor::learn(std::string text, std::string language) {
  auto op = [this, text = std::move(text), language = std::move(language)]() -> asio::awaitable<void> {
    assertOnStrand();
    // The strand orders the coroutines among themselves, but flush() and the "Now" calls bypass
    // it, so the lock is needed too.
    platform::MutexLock lock(mutex_);
    learnLocked(text, language);
    co_return;
  };
  co_await isolated(std::move(op));
}

asio::awaitable<void> NGramPredictor::rememberLearnedHistory(std::vector<std::string> ids) {
  auto op = [this, ids = std::move(ids)]() mutable -> asio::awaitable<void> {
    assertOnStrand();
    platform::MutexLock lock(mutex_);
    // Replaces a list still waiting to be written instead of extending it, so the caller passes
    // the complete list. Counts for these ids should be learned first, so that the same save
    // stores both.
    pendingHistoryIds_ = std::move(ids);
    scheduleSave();
    co_return;
  };
  co_await isolated(std::move(op));
}

asio::awaitable<void> NGramPredictor::loadLanguage(std::string language) {
  auto op = [this, language = std::move(language)]() -> asio::awaitable<void> {
    assertOnStrand();
    platform::MutexLock lock(mutex_);
    // Brings in the stored counts first, so that loadLanguageLocked() can merge those of this
    // language.
    initialize();
    loadLanguageLocked(language);
    co_return;
  };
  co_await isolated(std::move(op));
}

// ---- Prediction ---------------------------------------------------------------------

const NGramData* NGramPredictor::resolveModel(const std::optional<std::string>& language) {
  // A query may be the first use of the predictor, or of a language, and then pays for the
  // loading. The returned pointer is for use under the mutex_ the caller holds.
  initialize();
  const std::string code = language.value_or("en");
  if (code != "en") loadLanguageLocked(code);
  if (auto it = ngramsByLanguage_.find(code); it != ngramsByLanguage_.end()) return &it->second;
  if (auto it = ngramsByLanguage_.find("en"); it != ngramsByLanguage_.end()) return &it->second;
  return nullptr;
}

// Adds up the followers of the last two words (weight 3) and of the last word (weight 2), each as
// a share of its table. With pair counts soon 3, later 1 and single-word counts soon 1, there 1,
// "soon" gets 3·3/4 + 2·1/2 = 3.25, "there" 1 and "later" 0.75.
std::vector<std::string> NGramPredictor::nextWords(const std::vector<std::string>& words, std::size_t limit,
                                                   const std::optional<std::string>& language) {
  const NGramData* model = resolveModel(language);
  if (model == nullptr) return {};
  std::vector<std::string> context;
  context.reserve(words.size());
  // Learned keys are lower case, so a capitalised context word would miss them.
  for (const auto& w : words) context.push_back(platform::text::lowercased(w));

  std::vector<std::pair<std::string_view, double>> scored;
  // Maps a word to its position in `scored`, so a word found in both tables gets one summed entry.
  std::unordered_map<std::string_view, std::size_t> index;
  auto addScore = [&](std::string_view word, double s) {
    // The size before the append is the position a new word is about to take.
    auto [it, inserted] = index.try_emplace(word, scored.size());
    if (inserted) {
      scored.emplace_back(word, s);
    } else {
      scored[it->second].second += s;
    }
  };
  auto addTable = [&](const NGramData::Counts& counts, double weight) {
    // Dividing by the table's total keeps a frequent context from outweighing a rare one merely by
    // its larger counts.
    double total = 0;
    for (const auto& [w, c] : counts) total += static_cast<double>(c);
    // An empty table would otherwise lead to a division by zero.
    if (total <= 0) return;
    for (const auto& [w, c] : counts) addScore(w, weight * static_cast<double>(c) / total);
  };
  if (context.size() >= 2) {
    auto key = NGramData::pairKey(context[context.size() - 2], context.back());
    if (auto it = model->trigrams.find(key); it != model->trigrams.end()) addTable(it->second, 3);
  }
  if (!context.empty()) {
    if (auto it = model->bigrams.find(context.back()); it != model->bigrams.end()) addTable(it->second, 2);
  }
  // Neither table knew the context, or there was none: fall back to the most frequent single
  // words.
  if (scored.empty()) {
    double total = 0;
    std::vector<std::pair<std::string_view, std::int64_t>> all;
    all.reserve(model->unigrams.size());
    for (const auto& [w, c] : model->unigrams) {
      total += static_cast<double>(c);
      all.emplace_back(w, c);
    }
    // Limits the fallback to 20 words even if `limit` is higher, and keeps the sort's middle
    // iterator in range for small models.
    const std::size_t keep = std::min<std::size_t>(20, all.size());
    // Only the leading 20 need ordering, which is cheaper than sorting the whole vocabulary. Ties
    // are broken as in topWords(), so the cut is repeatable.
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep), all.end(), [](const auto& a, const auto& b) {
      if (a.second != b.second) return a.second > b.second;
      return a.first < b.first;
    });
    // Map keys are unique, so no merging through `index` is needed. With no words `keep` is 0 and
    // the division is not reached.
    for (std::size_t i = 0; i < keep; ++i) scored.emplace_back(all[i].first, static_cast<double>(all[i].second) / total);
  }
  return topWords(std::move(scored), limit);
}

std::vector<std::string> NGramPredictor::completions(std::string_view prefix, const std::vector<std::string>& previousWords,
                                                     std::size_t limit, const std::optional<std::string>& language) {
  const std::string lowered = platform::text::lowercased(prefix);
  // With nothing typed yet, every word would match, so the context alone decides.
  if (lowered.empty()) return nextWords(previousWords, limit, language);
  const NGramData* model = resolveModel(language);
  if (model == nullptr) return {};
  std::unordered_set<std::string> next;
  // nextWords() resolves the same model again, but it is loaded by now, so `model` is not
  // replaced.
  for (auto& w : nextWords(previousWords, 20, language)) next.insert(platform::text::lowercased(w));
  const double prefixLength = static_cast<double>(platform::text::characterCount(lowered));
  std::vector<std::pair<std::string_view, double>> scored;
  // The map is sorted, so words sharing the prefix lie side by side starting at lower_bound(), and
  // the scan touches just those and the one after.
  for (auto it = model->unigrams.lower_bound(lowered); it != model->unigrams.end(); ++it) {
    const std::string& word = it->first;
    if (word.compare(0, lowered.size(), lowered) != 0) break;  // past the words with this prefix
    double score = static_cast<double>(it->second);
    // Context only raises a match: a word that is not expected next still competes with its plain
    // count.
    if (next.contains(word)) score *= 3;
    // Divides by the characters left to type plus one, favouring short words. For "th", "the" with
    // count 10 scores 10/2 = 5 and "they" with 12 scores 12/3 = 4; if "they" is an expected next
    // word it scores 36/3 = 12 and wins.
    score /= static_cast<double>(platform::text::characterCount(word)) - prefixLength + 1;
    scored.emplace_back(word, score);
  }
  return topWords(std::move(scored), limit);
}

// Answers on the calling thread without a trip through the strand, but waits while another thread
// holds mutex_, including during a save.
std::vector<std::string> NGramPredictor::nextWordsNow(const std::vector<std::string>& words, std::size_t limit,
                                                      const std::optional<std::string>& language) {
  platform::MutexLock lock(mutex_);
  return nextWords(words, limit, language);
}

std::vector<std::string> NGramPredictor::completionsNow(std::string_view prefix, const std::vector<std::string>& previousWords,
                                                        std::size_t limit, const std::optional<std::string>& language) {
  // completions() and the nextWords() it calls take no lock themselves, so one lock here covers
  // both look-ups and they see the same counts.
  platform::MutexLock lock(mutex_);
  return completions(prefix, previousWords, limit, language);
}

asio::awaitable<std::vector<std::string>> NGramPredictor::predictNextWords(std::vector<std::string> words, std::size_t limit,
                                                                          std::optional<std::string> language) {
  // The arguments are moved into the closure because the work may run later, on the strand.
  auto op = [this, words = std::move(words), limit,
                               language = std::move(language)]() -> asio::awaitable<std::vector<std::string>> {
    assertOnStrand();
    platform::MutexLock lock(mutex_);
    co_return nextWords(words, limit, language);
  };
  co_return co_await isolated(std::move(op));
}

asio::awaitable<std::vector<std::string>> NGramPredictor::predictCompletions(std::string prefix,
                                                                            std::vector<std::string> previousWords,
                                                                            std::size_t limit,
                                                                            std::optional<std::string> language) {
  auto op = [this, prefix = std::move(prefix), previousWords = std::move(previousWords), limit,
                               language = std::move(language)]() -> asio::awaitable<std::vector<std::string>> {
    assertOnStrand();
    platform::MutexLock lock(mutex_);
    // The result holds its own strings, so it stays valid after the lock is released.
    co_return completions(prefix, previousWords, limit, language);
  };
  co_return co_await isolated(std::move(op));
}

// Returns a copy, so later learning does not change what the caller holds. It loads nothing: a
// language not used so far gives nullopt.
std::optional<NGramData> NGramPredictor::workingModel(std::string_view language) const {
  platform::MutexLock lock(mutex_);
  if (auto it = ngramsByLanguage_.find(language); it != ngramsByLanguage_.end()) return it->second;
  return std::nullopt;
}

// Can be nullopt while workingModel() has a value: a language may have its seeds loaded without
// anything learned.
std::optional<NGramData> NGramPredictor::learnedModel(std::string_view language) const {
  platform::MutexLock lock(mutex_);
  if (auto it = learnedNgramsByLanguage_.find(language); it != learnedNgramsByLanguage_.end()) return it->second;
  return std::nullopt;
}

}  // namespace orvale::keyboard
