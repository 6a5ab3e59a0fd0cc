#pragma once
// The words of the keyboard's prediction row. For each change of the text before the cursor
// it gathers corrections and completions of the word being typed (or, after a space, likely
// next words) from its sources, gives each a base score by source and rank, multiplies in the
// feedback, pair and recency factors, de-duplicates, drops predictions that repeat one of the
// last three words, sorts, cuts to eight and decides letter case once: sentence case at a
// sentence start, lower case otherwise and for abbreviations. In the AI modes it asks the app
// for words through the AI word prediction client.
//
// The vocabulary, dictation language and history the app leaves in the app group are read
// once per process, on the first request; every history text is learned by the n-gram
// predictor once only (the learned record ids are kept under "learnedNGramsHistoryIds").
//
// A plain object, not an actor: every method runs on the caller's thread, the data it reads
// itself is written once (under `initialization_`) and only read after, and each source it asks
// guards its own state (its lock or its strand). So a prediction row on any thread asks it
// straight, without a hop.

#include "core/models/WordAutocompleteSettings.h"
#include "keyboard/prediction/AppGroupDefaults.h"
#include "keyboard/prediction/Prediction.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvale::keyboard {

class AIWordPredictionService;
class ContextAwarePredictions;
class MultiLanguageSpellChecker;
class NGramPredictor;
class PredictionFeedback;
class SessionRecencyTracker;
class KeyboardLogWriter;
class TextCheckerCompletions;

class PredictionEngine {
public:
  static constexpr std::size_t kMaxPredictions = 8;
  static constexpr std::size_t kHistoryRecords = 100;
  static constexpr std::size_t kFrequentWords = 200;
  static constexpr std::size_t kLearnedHistoryIds = 200;

  // The engine's sources; each is the process's shared one in the keyboard.
  struct Sources {
    std::shared_ptr<AppGroupDefaults> defaults;
    KeyboardLogWriter& log;
    NGramPredictor& ngrams;
    PredictionFeedback& feedback;
    SessionRecencyTracker& recency;
    const ContextAwarePredictions& context;
    MultiLanguageSpellChecker& spellChecker;
    TextCheckerCompletions& completions;
    AIWordPredictionService& ai;
  };

  explicit PredictionEngine(Sources sources);
  // Over the shared sources, on the main loop.
  static Sources sharedSources();

  // The row's entry point: nothing for "disabled"; the engine's own words for "system"; the
  // app's words for "ai"; for "both" the own words followed by the app's words that are not
  // among them (ignoring case), neither re-sorted nor cut.
  boost::asio::awaitable<std::vector<Prediction>> getPredictions(PredictionInput input,
                                                                    std::optional<std::string> contextName,
                                                                    std::optional<std::string> language,
                                                                    WordAutocompleteSource mode);
  // At most eight of the engine's own predictions.
  boost::asio::awaitable<std::vector<Prediction>> predictions(PredictionInput input,
                                                                 std::optional<std::string> contextName,
                                                                 std::optional<std::string> language);
  // The same at once, on the calling thread, without a hop: every source is read under its own
  // lock, so a refresh is one job however many sources it asks (each hop between threads costs
  // milliseconds on a busy machine, far more than the look-ups).
  std::vector<Prediction> predictionsNow(const PredictionInput& input, const std::optional<std::string>& contextName,
                                         const std::optional<std::string>& language);
  // The app's words, scored 180 − 10·i, as they come.
  boost::asio::awaitable<std::vector<Prediction>> requestAIPredictions(std::string prefix, std::string context,
                                                                          std::optional<std::string> contextName,
                                                                          std::string language);
  // Returns once the stored data has been read (or reading it failed); reads it only once.
  boost::asio::awaitable<void> ensureInitialized();
  void ensureInitializedNow();

  // "Polish" → "pl", "PT" → "pt", any other two-letter value lower-cased, anything else "en".
  static std::string normalizedLanguageCode(std::string_view value);
  // Whether the text ends a sentence: a plain suffix test, so "piano." ends with the
  // abbreviation "no." and does not.
  static bool shouldCapitalize(std::string_view text, const std::optional<std::string>& language);

  // What was read (tests).
  const std::vector<std::string>& vocabulary() const { return vocabulary_; }
  const std::map<std::string, std::int64_t>& frequentWords() const { return frequentWords_; }

private:
  struct Candidate {
    std::string text;
    double score;
    PredictionType type;
  };
  void loadData();
  void log(std::string message, bool error = false) const;

  Sources sources_;
  std::vector<std::string> vocabulary_;
  std::map<std::string, std::int64_t> frequentWords_;
  // Read once; afterwards only read, from any thread.
  std::once_flag initialization_;
};

}  // namespace orvale::keyboard
