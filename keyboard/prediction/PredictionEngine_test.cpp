#include "keyboard/prediction/PredictionEngine.h"

#include "core/Constants.h"
#include "core/models/VocabularyEntry.h"
#include "core/services/DarwinNotificationManager.h"
#include "keyboard/prediction/AIWordPredictionService.h"
#include "keyboard/prediction/ContextAwarePredictions.h"
#include "keyboard/prediction/MultiLanguageSpellChecker.h"
#include "keyboard/prediction/NGramPredictor.h"
#include "keyboard/prediction/PredictionFeedback.h"
#include "keyboard/prediction/PredictionTestSupport.h"
#include "keyboard/prediction/SessionRecencyTracker.h"
#include "keyboard/prediction/TextCheckerCompletions.h"
#include "keyboard/prediction/WordCase.h"
#include "platform/Bundle.h"
#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/text/Text.h"
#include "platform/spelling/TextChecker.h"
#include "platform/json/JSONCoding.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <algorithm>

namespace orvale::keyboard {
namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;
using Mode = WordAutocompleteSource;
namespace K = Constants::Keys;

platform::HunspellTextChecker& hunspell() { return testing::installedDictionaryStems(); }

// The engine over real collaborators in a temporary container.
struct PredictionEngineTest : testing::PredictionTestBase, ::testing::Test {
  std::shared_ptr<platform::DarwinNotificationCenter> center =
      std::make_shared<platform::DarwinNotificationCenter>(container() / "notifications", loop.executor());
  DarwinNotificationManager notifications{center};
  std::unique_ptr<NGramPredictor> ngrams = std::make_unique<NGramPredictor>(defaults, log, clock, loop.executor());
  PredictionFeedback feedback{defaults, clock, loop.executor()};
  SessionRecencyTracker recency{clock, loop.executor()};
  MultiLanguageSpellChecker spellChecker{hunspell(), [] { return std::optional<std::filesystem::path>(); }, log};
  TextCheckerCompletions completions{hunspell()};
  AIWordPredictionService ai{defaults, notifications, log, clock, loop.executor()};
  std::unique_ptr<PredictionEngine> engine = make();

  static void SetUpTestSuite() { ASSERT_TRUE(hunspell().load("en_US")); }

  std::unique_ptr<PredictionEngine> make() {
    return std::make_unique<PredictionEngine>(
        PredictionEngine::Sources{defaults, log, *ngrams, feedback, recency, ContextAwarePredictions::shared(), spellChecker,
                                  completions, ai});
  }
  std::vector<Prediction> predict(const std::string& text, std::optional<std::string> language = "en",
                                  Mode mode = Mode::system) {
    return run(engine->getPredictions(parsePredictionInput(text), std::nullopt, std::move(language), mode));
  }
  static Words texts(const std::vector<Prediction>& ps) {
    Words out;
    for (const auto& p : ps) out.push_back(p.text);
    return out;
  }
  void storeJSON(std::string_view k, const platform::json::Json& j) { suite().set(platform::bytesFromString(j.dump()), keyString(k)); }
  // Work the engine queued on the predictor (learning the history, remembering its ids) runs
  // on the predictor's strand in order: a no-op queued behind it has run once it has.
  void drainPredictor() {
    boost::asio::co_spawn(ngrams->strand(), []() -> boost::asio::awaitable<void> { co_return; }, boost::asio::use_future).get();
  }
  void TearDown() override { drainPredictor(); }
  // A new keyboard process: what the last engine queued on its predictor has run (a process
  // ends with its loop, so nothing of the old one reaches the new one), then both are made anew.
  void restartKeyboard() {
    drainPredictor();
    engine.reset();
    ngrams = std::make_unique<NGramPredictor>(defaults, log, clock, loop.executor());
    engine = make();
  }
  static platform::json::Json history(const Words& texts) {
    auto array = platform::json::Json::array();
    for (std::size_t i = 0; i < texts.size(); ++i)
      array.push_back({{"id", "00000000-0000-0000-0000-" + std::string(12 - std::to_string(i).size(), '0') + std::to_string(i)},
                       {"text", texts[i]},
                       {"mode", "raw"}});
    return array;
  }
};

TEST_F(PredictionEngineTest, LetterCaseFollowsTheSentenceStartAndKeepsAbbreviationsLow) {
  auto capitalised = [](const Prediction& p) { return p.text == capitalizedWords(p.text) && p.text != platform::text::lowercased(p.text); };
  // "I" and its contractions are the one exception to lower case.
  auto lower = [](const Prediction& p) {
    return p.text == platform::text::lowercased(p.text) || p.text == "I" || p.text.starts_with("I'");
  };
  struct Case {
    const char* text;
    bool sentenceStart;
  };
  // A word being typed starts a sentence where the text before it does.
  for (auto [text, start] : {Case{"Thank you. ", true}, Case{"", true}, Case{"Hello! ", true}, Case{"I met Dr. ", false},
                             Case{"a piano. ", false}, Case{"Hel", true}, Case{"Thank you. wor", true},
                             Case{"Thank you ", false}, Case{"thank you wor", false}}) {
    auto ps = predict(text);
    ASSERT_FALSE(ps.empty()) << text;
    for (const auto& p : ps) EXPECT_TRUE(start ? capitalised(p) : lower(p)) << text << " -> " << p.text;
  }
  struct Start {
    const char* text;
    std::optional<std::string> language;
    bool expected;
  };
  for (const auto& c : {Start{"", "en", true}, Start{" \t", "en", true}, Start{"Hello.", "en", true}, Start{"Wow!  ", "en", true},
                        Start{"I met Dr.", "en", false}, Start{"piano.", "en", false}, Start{"piano.", "de", true},
                        Start{"ul.", "pl", false}, Start{"ul.", "en", true}, Start{"etc.", "it", false},
                        Start{"etc.", std::nullopt, false}, Start{"line\n", "en", true}, Start{"line \n ", "en", false},
                        Start{"Hello", "en", false}})
    EXPECT_EQ(PredictionEngine::shouldCapitalize(c.text, c.language), c.expected) << c.text;

  // "etc." stays in lower case even at a sentence start; "it" has no list of its own.
  for (int i = 0; i < 3; ++i) run(feedback.recordAccepted("etc.", std::string("hello")));
  auto ps = texts(predict("Hello. ", "it"));
  EXPECT_NE(std::find(ps.begin(), ps.end(), "etc."), ps.end());
  EXPECT_TRUE(std::none_of(ps.begin(), ps.end(), [](const std::string& w) { return w == "Etc."; }));
  EXPECT_TRUE(std::any_of(ps.begin(), ps.end(), [](const std::string& w) { return w == "I"; }));
}

TEST_F(PredictionEngineTest, SuggestionsTakeTheCaseAndApostropheTheWordWasTypedIn) {
  auto has = [](const Words& ws, const std::string& w) { return std::find(ws.begin(), ws.end(), w) != ws.end(); };
  struct Case {
    const char* text;
    const char* offered;  // among the suggestions
    const char* never;    // never among them
  };
  for (const auto& c : {
           Case{"Hel", "Hello", "hello"},            // capital first letter, and a sentence start
           Case{"so Hel", "Hello", "hello"},         // a capital typed mid-sentence
           Case{"so HEL", "HELLO", "Hello"},         // all capitals
           Case{"so hel", "hello", "Hello"},
           Case{"I'", "I'm", "i'm"},                 // "I" is always a capital
           Case{"so i'", "I'm", "i'm"},
           Case{"and ", "I", "i"},
           Case{"I don\u2019", "don\u2019t", "don't"},  // smart punctuation's apostrophe
           Case{"I don'", "don't", "don\u2019t"},
           Case{"I\u2019", "I\u2019m", "I'm"},
       }) {
    const auto ws = texts(predict(c.text));
    EXPECT_TRUE(has(ws, c.offered)) << c.text << " -> " << ::testing::PrintToString(ws);
    EXPECT_FALSE(has(ws, c.never)) << c.text << " -> " << ::testing::PrintToString(ws);
  }
  // A correctly typed "I’m" is offered no correction, neither as typed nor another word.
  for (const char* typed : {"I\u2019m", "I'm"}) {
    for (const auto& p : predict(typed)) {
      EXPECT_EQ(p.type, PredictionType::prediction) << typed << " -> " << p.text;
      EXPECT_NE(wordKey(p.text), "h'm") << typed;
    }
  }
}

TEST_F(PredictionEngineTest, CandidatesAreDeduplicatedFilteredAndCutToEight) {
  // "recieve" gets its correction first, kept although "receive" was typed just before.
  auto ps = predict("receive the recieve");
  ASSERT_FALSE(ps.empty());
  EXPECT_EQ(ps.front().text, "receive");
  EXPECT_EQ(ps.front().type, PredictionType::correction);
  EXPECT_EQ(ps.front().score, 120);
  EXPECT_EQ(std::count_if(ps.begin(), ps.end(), [](auto& p) { return p.text == "receive"; }), 1);

  // A next word equal to one of the last three words is dropped.
  auto next = texts(predict("thank you thank "));
  EXPECT_EQ(std::find(next.begin(), next.end(), "you"), next.end());
  EXPECT_EQ(texts(predict("Thank you ")), (Words{"for", "so", "are", "have", "can", "will", "want", "need"}));

  for (const char* typed : {"", "t", "th", "I want to go to the par", "Thank you "}) {
    auto out = predict(typed);
    EXPECT_LE(out.size(), 8u) << typed;
    std::set<std::string> unique;
    for (const auto& p : out) unique.insert(platform::text::lowercased(p.text));
    EXPECT_EQ(unique.size(), out.size()) << typed;
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end(), [](auto& a, auto& b) { return a.score > b.score; })) << typed;
    for (const auto& p : out) {
      EXPECT_EQ(p.source, PredictionSource::local);
      EXPECT_EQ(p.confidence, 1.0);
    }
  }
  // A one-letter word gets no correction; two letters may.
  for (const auto& p : predict("q")) EXPECT_EQ(p.type, PredictionType::prediction);
  // Context words come only with at most one previous word ("func " is code: func, let, var).
  for (int i = 0; i < 3; ++i) run(feedback.recordAccepted("var", std::nullopt));
  auto afterOne = texts(predict("func "));
  EXPECT_NE(std::find(afterOne.begin(), afterOne.end(), "var"), afterOne.end());
  auto afterTwo = texts(predict("func zzz "));
  EXPECT_EQ(std::find(afterTwo.begin(), afterTwo.end(), "var"), afterTwo.end());
}

TEST_F(PredictionEngineTest, ReadsVocabularyAndHistoryOnceAndLearnsEachRecordOnce) {
  auto vocabulary = platform::json::Json::array();
  for (auto [recognized, replacement, enabled] :
       {std::tuple{"cube", "Kubernetes", true}, std::tuple{"kafka", "Kafkaesque", false}}) {
    auto e = VocabularyEntry::make(platform::UUID::random(), recognized, replacement, VocabularyCategory::other, enabled,
                                   clock.now(), clock.now());
    vocabulary.push_back(e.toJSON());
  }
  vocabulary.push_back({{"word", "legacy"}});  // not an entry: skipped, the others still count
  storeJSON(K::vocabulary, vocabulary);
  Words texts150{"Hello, world", "hello world!", "ok a ok"};
  for (int i = 3; i < 150; ++i) texts150.push_back("zebra" + std::string(static_cast<std::size_t>(i % 26), 'x') + " marker");
  storeJSON(K::transcriptionHistory, history(texts150));
  suite().set("Polish", keyString(K::selectedDictationLanguage));

  auto ku = predict("so ku");
  ASSERT_TRUE(std::any_of(ku.begin(), ku.end(), [](auto& p) { return p.text == "kubernetes" && p.score == 70; }));
  EXPECT_TRUE(std::none_of(ku.begin(), ku.end(), [](auto& p) { return p.text == "kafkaesque"; }));
  EXPECT_EQ(engine->vocabulary(), Words{"Kubernetes"});
  EXPECT_EQ(engine->frequentWords().at("hello"), 2);
  EXPECT_EQ(engine->frequentWords().at("world"), 2);
  EXPECT_FALSE(engine->frequentWords().contains("ok"));
  EXPECT_EQ(engine->frequentWords().at("marker"), 97);  // only the first 100 records

  auto learnedMarker = [&](NGramPredictor& p) -> std::int64_t {
    auto learned = p.learnedModel("pl");
    return learned && learned->unigrams.contains("marker") ? learned->unigrams.at("marker") : 0;
  };
  ASSERT_TRUE(orvale::testing::eventually([&] { return learnedMarker(*ngrams) == 97; }));
  // The ids are stored with the counts they gave, when the predictor saves.
  loop.run([] {});  // what the loading queued has run
  ngrams->flush();
  EXPECT_EQ(suite().stringArrayForKey(keyString(K::learnedNGramsHistoryIds))->size(), 100u);
  auto lines = logMessages("Prediction");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "PredictionEngine: Loaded 1 vocabulary words"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "PredictionEngine: Loaded " + std::to_string(engine->frequentWords().size()) +
                                                      " frequent words (language: pl)"),
            lines.end());

  // A new keyboard process learns nothing again.
  ngrams->flush();
  restartKeyboard();
  predict("ku");
  run(ngrams->loadLanguage("pl"));
  clock.advance(1s);
  EXPECT_EQ(learnedMarker(*ngrams), 97);
}

// A keyboard killed just after it began learning the history (its counts not yet saved) has
// not marked those records as learned: the next keyboard learns them, and marks them once
// their counts are stored.
TEST_F(PredictionEngineTest, AKeyboardEndedBeforeItsSaveLearnsTheHistoryNextTime) {
  storeJSON(K::transcriptionHistory, history({"meeting notes tomorrow", "meeting notes today"}));
  const auto learnedMeeting = [&] {
    auto learned = ngrams->learnedModel("en");
    return learned && learned->unigrams.contains("meeting") ? learned->unigrams.at("meeting") : 0;
  };
  const auto storedIds = [&] { return suite().stringArrayForKey(keyString(K::learnedNGramsHistoryIds)); };
  predict("me");
  ASSERT_TRUE(orvale::testing::eventually([&] { return learnedMeeting() == 2; }));
  EXPECT_FALSE(storedIds());
  EXPECT_FALSE(suite().dataForKey(keyString(K::learnedNGrams)));

  // Ended without its save (no flush: as `kill -9` ends it).
  restartKeyboard();
  predict("me");
  ASSERT_TRUE(orvale::testing::eventually([&] { return learnedMeeting() == 2; }));
  loop.run([] {});  // what the loading queued has run
  clock.advance(2s);
  ASSERT_TRUE(orvale::testing::eventually([&] { return storedIds().has_value(); }));
  EXPECT_EQ(storedIds()->size(), 2u);
  EXPECT_TRUE(suite().dataForKey(keyString(K::learnedNGrams)));
}

TEST_F(PredictionEngineTest, DisabledReadsNothingAndLanguagesNormalise) {
  EXPECT_TRUE(predict("Hel", "en", Mode::disabled).empty());
  auto lines = logMessages("Prediction");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "PredictionEngine: Predictions disabled for current context"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "PredictionEngine: Service initialization (lazy mode)"), lines.end());
  EXPECT_EQ(lines.front(), "PredictionEngine: init() called");

  struct Case {
    const char* stored;
    const char* code;
  };
  for (auto [stored, code] : {Case{"Polish", "pl"}, Case{"PT", "pt"}, Case{"arz", "en"}, Case{"Dutch", "nl"},
                              Case{"sv", "sv"}, Case{"", "en"}, Case{"klingon", "en"}})
    EXPECT_EQ(PredictionEngine::normalizedLanguageCode(stored), code) << stored;
}

TEST_F(PredictionEngineTest, BothAppendsTheAppsNewWordsAfterItsOwn) {
  auto f = loop.start(engine->getPredictions(parsePredictionInput("Thank you "), std::nullopt, "en", Mode::both));
  ASSERT_TRUE(orvale::testing::eventually([&] { return suite().contains(keyString(K::aiWordPredictionRequestId)); }));
  auto id = *suite().stringForKey(keyString(K::aiWordPredictionRequestId));
  suite().set(platform::bytesFromString(R"(["FOR","everything","all"])"), keyString(K::aiWordPredictionResults));
  suite().set(false, keyString(K::aiWordPredictionIsProcessing));
  suite().set(id, keyString(K::aiWordPredictionResultRequestId));
  for (int i = 0; i < 100 && f.wait_for(0ms) != std::future_status::ready; ++i) {
    orvale::testing::eventually([&] { return clock.pendingSleepers() > 0; }, 200ms);
    clock.advance(50ms);
  }
  auto ps = f.get();
  ASSERT_EQ(ps.size(), 10u);
  EXPECT_EQ(texts(ps), (Words{"for", "so", "are", "have", "can", "will", "want", "need", "everything", "all"}));
  EXPECT_EQ(ps[8].source, PredictionSource::ai);
  EXPECT_EQ(ps[8].score, 170);  // the app's second word keeps its own score
  EXPECT_EQ(ps[9].score, 160);
}

}  // namespace
}  // namespace orvale::keyboard
