/*
 * Ranks the words offered while the user types. The first request loads the vocabulary and the
 * dictation history once, and hands history records not yet learned to the n-gram predictor. A
 * request then gathers candidates from the injected sources, either completions of the word being
 * typed or next words after a space, multiplies their scores by feedback and recency, drops
 * repeats, sorts, and puts each word in the case the sentence calls for. Depending on the mode, AI
 * words replace this list or are appended to it.
 */
#include "keyboard/prediction/PredictionEngine.h"

#include "core/Constants.h"
#include "core/models/VocabularyEntry.h"
#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/prediction/AIWordPredictionService.h"
#include "keyboard/prediction/ContextAwarePredictions.h"
#include "keyboard/prediction/MultiLanguageSpellChecker.h"
#include "keyboard/prediction/NGramPredictor.h"
#include "keyboard/prediction/PredictionFeedback.h"
#include "keyboard/prediction/SessionRecencyTracker.h"
#include "keyboard/prediction/TextCheckerCompletions.h"
#include "keyboard/prediction/WordCase.h"
#include "platform/text/Text.h"
#include "platform/UUID.h"
#include "platform/json/JSONCoding.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <set>
#include <unordered_set>

namespace orvale::keyboard {

namespace asio = boost::asio;
using platform::json::Json;
namespace K = Constants::Keys;

namespace {

const std::string kEngineCategory = "Prediction";


// Entries are in lower case and carry their dot, because callers lower-case a word or text before
// comparing. The table is built on the first call and lives until the process ends, so references
// into it stay valid.
const std::map<std::string, std::set<std::string>, std::less<>>& abbreviations() {
  static const std::map<std::string, std::set<std::string>, std::less<>> table = {
      {"en", {"mr.", "mrs.", "ms.", "dr.", "prof.", "etc.", "vs.", "inc.", "ltd.", "sr.", "jr.", "e.g.", "i.e.", "fig.",
              "no.", "vol.", "st.", "ave.", "blvd.", "rd.", "corp."}},
      {"pl", {"dr.", "mgr.", "inż.", "prof.", "św.", "ul.", "nr.", "tel.", "godz.", "pł.", "płd.", "płn.", "płw.", "ok.",
              "cdn.", "np.", "tzn.", "itd.", "itp.", "inż.", "hab.", "dyr."}},
      {"es", {"sr.", "sra.", "srta.", "dr.", "dra.", "prof.", "etc.", "núm.", "tel.", "vs.", "fig.", "pág.", "vol.",
              "atte.", "edo.", "gral.", "lic."}},
      {"fr", {"m.", "mme.", "mlle.", "dr.", "prof.", "etc.", "tél.", "n°", "fig.", "vol.", "av.", "boul.", "c.-à-d.",
              "ex.", "p.", "pp.", "st.", "ste."}},
      {"de", {"hr.", "fr.", "dr.", "prof.", "str.", "nr.", "tel.", "z.b.", "etc.", "d.h.", "u.a.", "bzw.", "ggf.",
              "evtl.", "inkl.", "ca.", "fig.", "bd."}},
  };
  return table;
}

// No language, or a code without a table of its own, gets the English set. The lookup is by exact
// code, so "it" falls back to English, and at() cannot throw because "en" is in the table.
const std::set<std::string>& abbreviationSet(const std::optional<std::string>& language) {
  const auto& table = abbreviations();
  if (language)
    if (auto it = table.find(*language); it != table.end()) return it->second;
  return table.at("en");
}

// Confidence is fixed at 1.0 here; the ranking is carried by score alone. Each call draws a new
// id, and since predictions compare by id, the same word made twice gives two unequal entries.
Prediction makePrediction(std::string text, PredictionSource source, PredictionType type, double score) {
  return Prediction{platform::UUID::random(), std::move(text), source, 1.0, type, score};
}

// Leaves out the word itself: with "the" typed, "then" matches and "the" does not, as offering it
// would add nothing. The comparison is byte by byte, so the caller passes the word already
// lower-cased.
bool startsWithOther(std::string_view word, std::string_view prefix) { return word != prefix && word.starts_with(prefix); }

// The pronoun "I" and its contractions ("i'm", "i'll") are never written in lower case.
bool isEnglishI(std::string_view lowered) { return lowered == "i" || lowered.starts_with("i'"); }

// How an offered word is shown: in the case the word being typed has (capital first letter,
// all capitals), capitalised where a sentence starts, with "I" always a capital; a correction
// the dictionary spells with capitals of its own ("Sarah", "I'm") keeps them. Abbreviations
// stay in lower case at a sentence start.
std::string offeredForm(std::string_view word, PredictionType type, TypedCase typed, bool sentenceStart,
                        bool abbreviation, bool english) {
  const std::string lowered = platform::text::lowercased(word);
  if (typed == TypedCase::allCapitals) return platform::text::uppercased(word);
  if (english && isEnglishI(lowered)) return "I" + lowered.substr(1);
  // A capital typed by the user counts even for an abbreviation: "D" can give "Dr.", while a
  // sentence start alone leaves "dr." in lower case.
  const bool capital = typed == TypedCase::firstCapital || (sentenceStart && !abbreviation);
  if (type == PredictionType::correction && lowered != word) {
    if (!capital) return std::string(word);
    // Only the first character is raised and the rest keeps the dictionary's capitals: "d'Arc"
    // becomes "D'Arc". The cut is at first.size() because one character may take several bytes, as
    // "é" does.
    const std::string_view first = platform::text::prefix(word, 1);
    return platform::text::uppercased(first) + std::string(word.substr(first.size()));
  }
  return capital ? capitalizedWords(lowered) : lowered;
}

}  // namespace

// Reads no stored data, so construction stays cheap; loading waits for the first
// ensureInitializedNow.
PredictionEngine::PredictionEngine(Sources sources) : sources_(std::move(sources)) {
  log("PredictionEngine: init() called");
  log("PredictionEngine: init() returning (lazy init)");
}

PredictionEngine::Sources PredictionEngine::sharedSources() {
  return Sources{AppGroupDefaults::forProcess(),          KeyboardLogWriter::shared(),
                 NGramPredictor::shared(),                PredictionFeedback::shared(),
                 SessionRecencyTracker::shared(),         ContextAwarePredictions::shared(),
                 MultiLanguageSpellChecker::shared(),     TextCheckerCompletions::shared(),
                 AIWordPredictionService::shared()};
}

void PredictionEngine::log(std::string message, bool error) const {
  sources_.log.log(std::move(message), kEngineCategory, error ? LogEntry::LogLevel::error : LogEntry::LogLevel::info);
}

// ---- Stored data --------------------------------------------------------------------

std::string PredictionEngine::normalizedLanguageCode(std::string_view value) {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"english", "en"}, {"polish", "pl"},     {"spanish", "es"}, {"french", "fr"},   {"german", "de"},
      {"italian", "it"}, {"portuguese", "pt"}, {"dutch", "nl"},   {"russian", "ru"},  {"chinese", "zh"},
      {"japanese", "ja"}, {"korean", "ko"}};
  // Accepts a language name or a two-letter code in either case: "Polish" and "PL" both give "pl".
  // A value that is neither, such as "auto", gives "en". The two letters are not checked against a
  // list.
  const std::string lowered = platform::text::lowercased(value);
  if (auto it = names.find(lowered); it != names.end()) return it->second;
  if (platform::text::characterCount(lowered) == 2) return lowered;
  return "en";
}

// The load fills vocabulary_ and frequentWords_, which predictionsNow then reads without a lock;
// call_once makes those writes visible to the callers that waited. A load that returns early still
// counts as done and is not repeated.
void PredictionEngine::ensureInitializedNow() {
  // Once per process, whichever thread asks first; every other caller waits for it.
  std::call_once(initialization_, [this] {
    log("PredictionEngine: Service initialization (lazy mode)");
    loadData();
  });
}

// The coroutine form of the same call: it never suspends, so the first caller's thread does the
// loading itself.
asio::awaitable<void> PredictionEngine::ensureInitialized() {
  ensureInitializedNow();
  co_return;
}

// Loads in the order vocabulary, language, history. The early returns in the history part leave
// the vocabulary already loaded in use; frequentWords_ stays empty and nothing is queued for
// learning.
void PredictionEngine::loadData() {
  platform::UserDefaults* suite = sources_.defaults->open();
  if (suite == nullptr) {
    log("PredictionEngine: Failed to access App Groups", true);
    return;
  }
  // A missing key, a failed read and malformed JSON all come back as nullopt, so one bad value
  // costs only its own data and not the rest of the load.
  auto readJSON = [&](std::string_view k) -> std::optional<Json> {
    try {
      auto data = suite->dataForKey(keyString(k));
      if (!data) return std::nullopt;
      return Json::parse(data->begin(), data->end());
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };

  // The app stores VocabularyEntry records: each readable, enabled entry offers its replacement.
  if (auto stored = readJSON(K::vocabulary); stored && stored->is_array()) {
    for (const auto& entry : platform::json::decodeArrayLossy<VocabularyEntry>(*stored).elements)
      if (entry.isEnabled && !entry.replacementWord.empty()) vocabulary_.push_back(entry.replacementWord);
    log("PredictionEngine: Loaded " + std::to_string(vocabulary_.size()) + " vocabulary words");
  }

  // The language the history is learned under. It stays "en" when no choice is stored or the read
  // throws.
  std::string language = "en";
  try {
    if (auto stored = suite->stringForKey(keyString(K::selectedDictationLanguage))) language = normalizedLanguageCode(*stored);
  } catch (const std::exception&) {
  }

  auto history = readJSON(K::transcriptionHistory);
  if (!history || !history->is_array()) return;
  struct Record {
    std::optional<std::string> id;
    std::string text;
  };
  std::vector<Record> records;
  for (const auto& element : *history) {
    // Only the first kHistoryRecords elements are kept; the loop after this one still checks the
    // shape of the remainder.
    if (records.size() == kHistoryRecords) break;
    const auto text = element.is_object() ? element.find("text") : element.end();
    if (!element.is_object() || text == element.end() || !text->is_string()) return;  // the whole array fails
    Record r{std::nullopt, text->get<std::string>()};
    if (auto id = element.find("id"); id != element.end() && id->is_string()) r.id = id->get<std::string>();
    records.push_back(std::move(r));
  }
  // An element past the first hundred without text also voids the array.
  for (std::size_t i = records.size(); i < history->size(); ++i) {
    const auto& element = (*history)[i];
    if (!element.is_object() || !element.contains("text") || !element["text"].is_string()) return;
  }

  std::vector<std::string> learnedIds;
  try {
    // A missing or unreadable list counts as empty, so every record is then handed to the learner.
    learnedIds = suite->stringArrayForKey(keyString(K::learnedNGramsHistoryIds)).value_or(std::vector<std::string>{});
  } catch (const std::exception&) {
  }
  const std::unordered_set<std::string> alreadyLearned(learnedIds.begin(), learnedIds.end());

  std::map<std::string, std::int64_t> counts;
  std::vector<std::string> idsNow;
  // Each record serves two purposes. Its words are counted on every load, because frequentWords_
  // is rebuilt from nothing, while the predictor is given the text only if its id is not yet
  // marked as learned.
  for (const auto& record : records) {
    std::size_t start = 0;
    const std::string_view text = record.text;
    // Cuts at single spaces; a run of spaces gives empty pieces, which are skipped. The last piece
    // sets end to the text's size, so start passes it and the loop stops.
    while (start <= text.size()) {
      auto end = text.find(' ', start);
      if (end == std::string_view::npos) end = text.size();
      if (end > start) {
        const std::string lowered = platform::text::lowercased(text.substr(start, end - start));
        const std::string_view word = platform::text::trimPunctuation(lowered);
        // The length is taken after trimming and in characters, not bytes. "The cat, the ox"
        // counts "the" twice and "cat" once, and "ox" is too short.
        if (platform::text::characterCount(word) >= 3) counts[std::string(word)] += 1;
      }
      start = end + 1;
    }
    if (record.id) idsNow.push_back(*record.id);
    // Learned once per record, not once per keyboard start.
    if (record.id && alreadyLearned.contains(*record.id)) continue;
    asio::co_spawn(sources_.ngrams.strand(), sources_.ngrams.learn(record.text, language), asio::detached);
  }
  if (!idsNow.empty()) {
    // Ids of the current history come first and older ones fill what room is left, so at the limit
    // it is the old ids that drop out. An id still in the history is not added a second time.
    std::vector<std::string> kept = idsNow;
    const std::unordered_set<std::string> now(idsNow.begin(), idsNow.end());
    for (const auto& id : learnedIds) {
      if (kept.size() >= kLearnedHistoryIds) break;
      if (!now.contains(id)) kept.push_back(id);
    }
    if (kept.size() > kLearnedHistoryIds) kept.resize(kLearnedHistoryIds);
    // Stored by the predictor with the counts these records give, after the learning queued
    // above: marked as learned only once what they taught is stored.
    asio::co_spawn(sources_.ngrams.strand(), sources_.ngrams.rememberLearnedHistory(std::move(kept)), asio::detached);
  }

  std::vector<std::pair<std::string, std::int64_t>> sorted(counts.begin(), counts.end());
  // counts is ordered by word and the sort is stable, so words with equal counts stay in that
  // order and the cut to kFrequentWords gives the same result for the same history.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (sorted.size() > kFrequentWords) sorted.resize(kFrequentWords);
  frequentWords_ = {sorted.begin(), sorted.end()};
  log("PredictionEngine: Loaded " + std::to_string(frequentWords_.size()) + " frequent words (language: " + language + ")");
}

// ---- Predictions --------------------------------------------------------------------

bool PredictionEngine::shouldCapitalize(std::string_view text, const std::optional<std::string>& language) {
  // Expects the text before the word being typed. Empty or blank text is a start.
  if (text.empty()) return true;
  const std::string_view trimmed = platform::text::trimWhitespace(text);
  if (trimmed.empty()) return true;
  if (trimmed.ends_with(".") || trimmed.ends_with("!") || trimmed.ends_with("?")) {
    // The closing mark alone is not enough: "See Dr. " trims and lowers to "see dr.", which ends
    // with an English abbreviation, so no sentence starts there. "It works. " matches none and
    // starts one.
    const std::string lowered = platform::text::lowercased(trimmed);
    for (const auto& abbreviation : abbreviationSet(language))
      if (std::string_view(lowered).ends_with(abbreviation)) return false;
    return true;
  }
  // Tested on the untrimmed text, since trimming removes the line break: a new line starts a
  // sentence even without a closing mark before it.
  return text.ends_with("\n");
}

asio::awaitable<std::vector<Prediction>> PredictionEngine::getPredictions(PredictionInput input,
                                                                         std::optional<std::string> contextName,
                                                                         std::optional<std::string> language,
                                                                         WordAutocompleteSource mode) {
  // Returns ahead of the initialization, so a disabled field does not trigger the load.
  if (mode == WordAutocompleteSource::disabled) {
    log("PredictionEngine: Predictions disabled for current context");
    co_return std::vector<Prediction>{};
  }
  co_await ensureInitialized();
  if (mode == WordAutocompleteSource::system) co_return co_await predictions(std::move(input), std::move(contextName), std::move(language));
  const std::string code = language.value_or("en");
  // In this mode the engine's own sources are not asked, and the AI words are returned in the
  // order they came.
  if (mode == WordAutocompleteSource::ai)
    co_return co_await requestAIPredictions(input.currentWord, input.text, contextName, code);

  // The input is copied here, not moved, because the AI request below still needs its word and
  // text.
  auto own = co_await predictions(input, contextName, language);
  auto ai = co_await requestAIPredictions(input.currentWord, input.text, contextName, code);
  std::unordered_set<std::string> ownWords;
  // Compared in lower case, so an AI "Hello" is dropped when the engine already offers "hello".
  // The AI words that remain go after the engine's own, and the joined list is not sorted again by
  // score.
  for (const auto& p : own) ownWords.insert(platform::text::lowercased(p.text));
  for (auto& p : ai)
    if (!ownWords.contains(platform::text::lowercased(p.text))) own.push_back(std::move(p));
  co_return own;
}

asio::awaitable<std::vector<Prediction>> PredictionEngine::predictions(PredictionInput input,
                                                                      std::optional<std::string> contextName,
                                                                      std::optional<std::string> language) {
  co_return predictionsNow(input, contextName, language);
}

std::vector<Prediction> PredictionEngine::predictionsNow(const PredictionInput& input,
                                                         const std::optional<std::string>& contextName,
                                                         const std::optional<std::string>& language) {
  // getPredictions has done this already; the call covers those who come here directly, and costs
  // little once the load is done.
  ensureInitializedNow();
  // Looked up with the stores' apostrophe: smart punctuation types "don’" for "don't".
  const std::string prefix = wordKey(input.currentWord);
  // The fallback is for sources that take a plain code. The n-gram and context sources receive the
  // optional itself, so they can tell that no language was given.
  const std::string code = language.value_or("en");
  std::vector<std::string> previous;
  previous.reserve(input.previousWords.size());
  for (const auto& w : input.previousWords) previous.push_back(straightApostrophes(w));
  const TypingContextType type = sources_.context.detectContext(input.text, contextName);

  std::vector<Candidate> candidates;
  // The score falls by step with the position in the source's list: base 100 and step 10 give 100,
  // 90, 80. This assumes that the source returns its best word first.
  auto add = [&](const std::vector<std::string>& words, double base, double step, PredictionType kind, std::size_t max) {
    for (std::size_t i = 0; i < words.size() && i < max; ++i)
      candidates.push_back({words[i], base - step * static_cast<double>(i), kind});
  };
  constexpr auto all = static_cast<std::size_t>(-1);
  // Completing a word and guessing the next one use different sources. The bases set the order
  // before the multipliers: spelling corrections at 120 and 115, then recent words from 110,
  // n-grams from 100, and the remaining sources below them.
  if (!prefix.empty()) {
    // A single letter is not sent to the spell checker.
    if (platform::text::characterCount(input.currentWord) >= 2)
      add(sources_.spellChecker.suggestions(prefix, code, 2), 120, 5, PredictionType::correction, all);
    add(sources_.recency.completionsNow(prefix, 3), 110, 5, PredictionType::prediction, all);
    add(sources_.ngrams.completionsNow(prefix, previous, 5, language), 100, 10, PredictionType::prediction, all);
    add(sources_.completions.completions(prefix, code, 5), 85, 5, PredictionType::prediction, all);
    for (const auto& word : vocabulary_)
      if (startsWithOther(platform::text::lowercased(word), prefix)) candidates.push_back({word, 70, PredictionType::prediction});
    // The count adds at most 20: a word seen 7 times scores 67, one seen 50 times scores 80.
    // Vocabulary words, at a flat 70, therefore rank above words seen fewer than 10 times, before
    // the multipliers.
    for (const auto& [word, count] : frequentWords_)
      if (startsWithOther(word, prefix))
        candidates.push_back({word, 60 + static_cast<double>(std::min<std::int64_t>(count, 20)), PredictionType::prediction});
    add(sources_.context.completions(prefix, type, language), 55, 5, PredictionType::prediction, 3);
  } else {
    add(sources_.ngrams.nextWordsNow(previous, 8, language), 100, 10, PredictionType::prediction, all);
    // With a step of 0 the words that followed the last word before all score 90, level with the
    // second n-gram word.
    if (!previous.empty())
      add(sources_.feedback.contextualPredictionsNow(previous.back(), 3), 90, 0, PredictionType::prediction, all);
    // General openers for the kind of text are added only while at most one word has been typed
    // before the cursor.
    if (previous.size() <= 1) add(ContextAwarePredictions::nextWords(type, language), 50, 5, PredictionType::prediction, 3);
  }

  // The three multipliers of every candidate, asked for the whole list at once.
  std::vector<std::string> words;
  // The answers below are matched to candidates by index, so candidates must not be reordered or
  // filtered between filling this list and the scoring loop.
  words.reserve(candidates.size());
  for (const auto& c : candidates) words.push_back(c.text);
  std::optional<std::string> last;
  if (!previous.empty()) last = previous.back();
  const auto feedback = sources_.feedback.multipliersNow(words, last);
  const auto recency = sources_.recency.recencyBoostsNow(words);
  // The factors multiply the base: 100 with factors 1.2, 1.1 and 1 becomes 132. A factor of 1
  // leaves the score alone.
  for (std::size_t i = 0; i < candidates.size(); ++i)
    candidates[i].score = candidates[i].score * feedback[i].boost * feedback[i].contextual * recency[i];

  std::unordered_set<std::string> seen;
  std::set<std::string> lastWords;
  // Takes up to three of the latest words; the test on the size keeps the unsigned subtraction
  // from wrapping when there are fewer.
  for (std::size_t i = previous.size() > 3 ? previous.size() - 3 : 0; i < previous.size(); ++i)
    lastWords.insert(platform::text::lowercased(previous[i]));
  std::vector<Candidate> kept;
  for (auto& c : candidates) {
    const std::string lowered = platform::text::lowercased(c.text);
    // Runs before the sort, so the first source to offer a word decides its score and type: a word
    // that is both a correction and a completion stays a correction. Case is ignored.
    if (!seen.insert(lowered).second) continue;
    // Keeps a word just written from being offered again as a prediction. Corrections are exempt,
    // as they answer what is being typed now.
    if (c.type == PredictionType::prediction && lastWords.contains(lowered)) continue;
    kept.push_back(std::move(c));
  }
  // Stable, so candidates with equal scores stay in the order in which their sources were asked.
  std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

  // Whether the word being typed starts a sentence: the text before it decides, not the
  // letters typed so far.
  std::string_view before = input.text;
  // For "Done. th" this leaves "Done. ", which starts a sentence, so "the" is shown as "The". Only
  // the view is shortened; input.text is untouched.
  if (before.ends_with(input.currentWord)) before.remove_suffix(input.currentWord.size());
  const bool sentenceStart = shouldCapitalize(before, language);
  const TypedCase typed = typedCase(input.currentWord);
  const bool english = code == "en";
  // True when the typed word holds a curly apostrophe. The words were looked up with straight
  // ones, so those offered are turned back to match what the user types.
  const bool typographic = straightApostrophes(input.currentWord) != input.currentWord;
  const auto& abbreviations = abbreviationSet(language);
  std::vector<Prediction> out;
  // The limit counts the words put out, so a correction skipped below gives its place to the next
  // candidate.
  for (std::size_t i = 0; i < kept.size() && out.size() < kMaxPredictions; ++i) {
    const std::string lowered = platform::text::lowercased(kept[i].text);
    std::string text =
        offeredForm(kept[i].text, kept[i].type, typed, sentenceStart, abbreviations.contains(lowered), english);
    if (typographic) text = typographicApostrophes(text);
    // A correction that comes out as the word typed corrects nothing ("I’m" for "I’m").
    if (kept[i].type == PredictionType::correction && text == input.currentWord) continue;
    out.push_back(makePrediction(std::move(text), PredictionSource::local, kept[i].type, kept[i].score));
  }
  return out;
}

asio::awaitable<std::vector<Prediction>> PredictionEngine::requestAIPredictions(std::string prefix, std::string context,
                                                                        std::optional<std::string> contextName,
                                                                        std::string language) {
  // The typed word stays out of the log; its length says enough.
  log("PredictionEngine: Requesting AI predictions for " + std::to_string(platform::text::characterCount(prefix)) + " chars");
  auto words = co_await sources_.ai.predict(std::move(prefix), std::move(context), std::move(contextName), std::move(language));
  std::vector<Prediction> out;
  // Scores follow the service's order: 180, 170, 160 and so on. Feedback and recency are not
  // applied to them.
  for (std::size_t i = 0; i < words.size(); ++i)
    out.push_back(makePrediction(std::move(words[i]), PredictionSource::ai, PredictionType::prediction,
                                 180 - 10 * static_cast<double>(i)));
  log("PredictionEngine: Got " + std::to_string(out.size()) + " AI predictions");
  co_return out;
}

}  // namespace orvale::keyboard
