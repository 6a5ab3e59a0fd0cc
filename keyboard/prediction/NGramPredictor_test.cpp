/*
 * Drives the word model through its awaitable calls and checks both what it answers and what it
 * leaves in the app-group suite and the log. Each test starts with a predictor wired to the
 * fixture's defaults, log, clock and event loop, and the first prediction or learning call loads
 * the models. Tests step the clock by hand, so they can stop just short of the delayed save. A
 * further predictor made on the same defaults plays the next run of the keyboard, because it
 * starts from what was stored.
 */
#include "keyboard/prediction/NGramPredictor.h"

#include "core/Constants.h"
#include "keyboard/prediction/NGramSeeds.h"
#include "keyboard/prediction/PersistedNGramData.h"
#include "keyboard/prediction/PredictionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvale::keyboard {
namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;
const std::string kKey(Constants::Keys::learnedNGrams);

// The support base is built before the members and destroyed after them, so the initializer of
// `predictor` may call make(), which uses inherited objects, and the predictor is gone before they
// are.
struct NGramPredictorTest : testing::PredictionTestBase, ::testing::Test {
  std::unique_ptr<NGramPredictor> predictor = make();

  std::unique_ptr<NGramPredictor> make() { return std::make_unique<NGramPredictor>(defaults, log, clock, loop.executor()); }
  Words next(Words context, std::size_t limit = 8, std::optional<std::string> language = std::nullopt) {
    return run(predictor->predictNextWords(std::move(context), limit, std::move(language)));
  }
  Words complete(std::string prefix, Words previous = {}, std::size_t limit = 5,
                 std::optional<std::string> language = std::nullopt) {
    return run(predictor->predictCompletions(std::move(prefix), std::move(previous), limit, std::move(language)));
  }
  void learn(std::string text, std::string language = "en") { run(predictor->learn(std::move(text), std::move(language))); }
  // Counts writes by their log line, since the stored value alone cannot tell one write from two
  // writes of the same counts.
  std::size_t saves() {
    auto lines = logMessages("Prediction");
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.starts_with("NGramPredictor: Saved ");
    }));
  }
  // Reads the suite directly, past the predictor, so it shows what a new predictor would find;
  // nullopt while nothing has been written.
  std::optional<PersistedNGramData> stored() {
    auto data = suite().dataForKey(kKey);
    if (!data) return std::nullopt;
    return PersistedNGramData::decode(*data);
  }
};

// "so" has 200 after the pair and "are" has 450 after "you" alone, yet "so" comes first: a trigram
// match outranks a larger bigram count. Bigram rows then fill the limit of 8 down to "need" (240),
// which leaves out "know" (230) and "should" (200).
TEST_F(NGramPredictorTest, NextWordsAfterThankYouMixTheTrigramAndTheBigramOfYou) {
  const Words expected{"for", "so", "are", "have", "can", "will", "want", "need"};
  EXPECT_EQ(next({"Thank", "you"}), expected);
  EXPECT_EQ(next({"THANK", "YOU"}), expected);  // context words are lower-cased
  // With one context word only the bigram step runs.
  EXPECT_EQ(next({"you"}, 3), (Words{"are", "have", "can"}));
}

TEST_F(NGramPredictorTest, WithoutAMatchTheMostFrequentWordsOfTheLanguageAnswer) {
  // The coroutine reads `this` from the lambda object, not from its own frame. The temporary
  // lambda lives until the end of this full expression, so run() must finish the coroutine within
  // it, as it does here.
  auto model = run([this]() -> boost::asio::awaitable<NGramData> {
    co_await predictor->loadLanguage("en");
    co_return *predictor->workingModel("en");
  }());
  std::vector<std::pair<std::string, std::int64_t>> all(model.unigrams.begin(), model.unigrams.end());
  std::stable_sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.second > b.second; });
  Words top;
  for (std::size_t i = 0; i < 20; ++i) top.push_back(all[i].first);

  auto empty = next({}, 50);
  ASSERT_EQ(empty.size(), 20u);  // never more than twenty, whatever the limit
  // Only the first three are pinned in order. Words with equal counts may be ranked differently
  // from the stable sort above, so the rest need only be the same twenty words.
  EXPECT_EQ(Words(empty.begin(), empty.begin() + 3), Words(top.begin(), top.begin() + 3));
  EXPECT_TRUE(std::is_permutation(empty.begin(), empty.end(), top.begin()));
  // Neither word is known, so no trigram or bigram step matches and the answer is the same list as
  // for an empty context, cut to the limit.
  EXPECT_EQ(next({"xylophone", "zebra"}, 5), Words(empty.begin(), empty.begin() + 5));
}

TEST_F(NGramPredictorTest, LearningCountsTheTokensOfATextInBothStores) {
  struct Case {
    const char* text;
    Words unigrams;
    std::vector<std::pair<std::string, std::string>> bigrams;
    std::vector<std::pair<std::string, std::string>> trigrams;  // context key, next word
  };
  const std::vector<Case> cases = {
      {"Hello, world! It's 2 a.m.", {"hello", "world", "it's"}, {{"hello", "world"}, {"world", "it's"}},
       {{"hello_world", "it's"}}},
      {"I like tea", {"like", "tea"}, {{"like", "tea"}}, {}},
      // A typographic apostrophe splits the word; the ASCII one keeps it whole.
      {"we don\u2019t stop", {"we", "don", "stop"}, {{"we", "don"}, {"don", "stop"}}, {{"we_don", "stop"}}},
      {"we don't stop", {"we", "don't", "stop"}, {{"we", "don't"}, {"don't", "stop"}}, {{"we_don't", "stop"}}},
      {"Zażółć gęślą jaźń", {"zażółć", "gęślą", "jaźń"}, {{"zażółć", "gęślą"}, {"gęślą", "jaźń"}},
       {{"zażółć_gęślą", "jaźń"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new predictor for each case keeps the counts apart. Nothing is flushed and the clock
    // stands still, so no case's counts reach the suite that the next one loads from.
    auto fresh = make();
    run(fresh->learn(c.text, "en"));
    auto learned = fresh->learnedModel("en");
    ASSERT_TRUE(learned);
    NGramData expected;
    for (const auto& w : c.unigrams) expected.unigrams[w] += 1;
    for (const auto& [a, b] : c.bigrams) expected.bigrams[a][b] += 1;
    for (const auto& [k, w] : c.trigrams) expected.trigrams[k][w] += 1;
    // Whole models are compared, so a seed count leaking into the learned store would fail here
    // too.
    EXPECT_EQ(*learned, expected);
  }
  // Fewer than two countable words teach nothing and schedule no save.
  auto fresh = make();
  // The cases above may have left sleepers on the shared clock, so the number is compared with its
  // value now rather than with zero.
  const auto sleepers = clock.pendingSleepers();
  run(fresh->learn("Hi", "en"));
  run(fresh->learn("a 1 b", "en"));
  EXPECT_FALSE(fresh->learnedModel("en"));
  EXPECT_EQ(clock.pendingSleepers(), sleepers);
}

TEST_F(NGramPredictorTest, LearnedCountsJoinTheSeedsInTheWorkingModel) {
  auto seedCount = [&] { return predictor->workingModel("en")->bigrams.at("see").at("you"); };
  // This prediction builds the English model. workingModel() is const and only copies what is
  // loaded, so without this call seedCount() would dereference an empty optional.
  next({"see"});
  EXPECT_EQ(seedCount(), 250);
  learn("see you soon");
  learn("see you soon");
  // The seed row "see you" gives 250 and the two learned texts add 1 each; the learned store below
  // holds just those 2.
  EXPECT_EQ(seedCount(), 252);
  EXPECT_EQ(predictor->learnedModel("en")->bigrams.at("see").at("you"), 2);
}

TEST_F(NGramPredictorTest, CompletionsFavourExactMatchesShortWordsAndLikelyNextWords) {
  learn("quo quo quo quo quo");              // "quo" 5
  std::string quokkas;
  for (int i = 0; i < 12; ++i) quokkas += "quokkas ";
  learn(quokkas);                             // "quokkas" 12: 12 / (7 − 3 + 1) = 2.4
  // By the same division "quo" gets 5 / (3 − 3 + 1) = 5 and beats 2.4.
  EXPECT_EQ(complete("QUO"), (Words{"quo", "quokkas"}));
  learn("see quokkas");                       // 13, and now a next word of "see": 13 · 3 / 5 = 7.8
  // Without the factor 3 for a likely next word, "quokkas" would get 13 / 5 = 2.6 and still lose
  // to 5, so this order proves that the previous word counts.
  EXPECT_EQ(complete("quo", {"see"}), (Words{"quokkas", "quo"}));
  EXPECT_EQ(complete("quo", {"see"}, 1), (Words{"quokkas"}));
  // An empty prefix is the next-word prediction with the caller's limit.
  EXPECT_EQ(complete("", {"thank", "you"}, 3), (Words{"for", "so", "are"}));
  // Trigram rows give no unigram counts: "en" does not complete to "end".
  auto en = complete("en", {}, 50);
  EXPECT_EQ(std::find(en.begin(), en.end(), "end"), en.end());
  auto afterAtThe = next({"at", "the"}, 20);
  // The word is in the model as a next word, so its absence from the completions comes from the
  // missing unigram count and not from a missing row.
  EXPECT_NE(std::find(afterAtThe.begin(), afterAtThe.end(), "end"), afterAtThe.end());
}

TEST_F(NGramPredictorTest, ABurstOfLearningIsWrittenOnceTwoSecondsAfterItsLastCall) {
  for (int i = 0; i < 10; ++i) {
    // At least two letters, because a single "x" would be dropped as too short; each text then has
    // three countable words.
    learn("burst number " + std::string(static_cast<std::size_t>(i + 2), 'x'));
    clock.advance(100ms);
  }
  // The calls came at 0, 100, … 900 ms and the clock now stands at 2800 ms. The delays of the
  // first nine calls have run out by now, so an empty suite shows that each later call replaced
  // the save before it.
  clock.advance(1800ms);  // 1.9 s after the last call
  EXPECT_FALSE(stored());
  clock.advance(100ms);
  // The save writes the counts, then its log line: both are waited for.
  ASSERT_TRUE(orvale::testing::eventually([&] { return stored().has_value() && saves() == 1u; }));
  EXPECT_EQ(stored()->unigramsByLanguage.at("en").at("burst"), 10);
  clock.advance(10s);
  EXPECT_EQ(saves(), 1u);
  EXPECT_EQ(clock.pendingSleepers(), 0u);
}

TEST_F(NGramPredictorTest, FlushWritesPendingCountsAtOnce) {
  learn("last words before the end");
  predictor->flush();
  // No clock step comes between the flush and this check: flush() writes on the calling thread
  // before it returns.
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->unigramsByLanguage.at("en").at("words"), 1);
  clock.advance(3s);  // the delayed save finds nothing left to write
  EXPECT_EQ(saves(), 1u);
  // With no learning since the last write there is nothing pending, so this flush writes no second
  // time.
  predictor->flush();
  EXPECT_EQ(saves(), 1u);
}

TEST_F(NGramPredictorTest, AfterARestartEachLanguageHasItsSeedsAndItsLearnedCountsOnce) {
  learn("jak sie masz dzisiaj", "pl");
  learn("hello there friend", "en");
  learn("goede morgen vriend", "nl");
  predictor->flush();
  // The bare seeds, built without a predictor, give the baseline for the sums below.
  const auto seedPl = [] {
    NGramData d;
    addSeedRows(*seedTable("pl"), d);
    return d;
  }();

  auto restarted = make();
  auto working = run([&]() -> boost::asio::awaitable<NGramData> {
    co_await restarted->loadLanguage("pl");
    co_return *restarted->workingModel("pl");
  }());
  // Exactly one more than the seeds: the stored count must be added once, although both start-up
  // and the lazy load of "pl" handle learned data.
  EXPECT_EQ(working.trigrams.at("jak_sie").at("masz"), seedPl.trigrams.at("jak_sie").at("masz") + 1);
  EXPECT_EQ(working.bigrams.at("masz").at("dzisiaj"), 1);
  EXPECT_EQ(restarted->workingModel("en")->bigrams.at("hello").at("there"),
            predictor->workingModel("en")->bigrams.at("hello").at("there"));
  // "nl" has English seeds and its own learned counts, stored under its own code.
  EXPECT_EQ(run(restarted->predictNextWords({"goede"}, 1, "nl")), Words{"morgen"});
  EXPECT_EQ(run(restarted->predictNextWords({"thank", "you"}, 1, "nl")), Words{"for"});
  EXPECT_FALSE(restarted->learnedModel("en")->unigrams.contains("goede"));
  // Learning before the first prediction loads the stored counts first and adds to them.
  auto third = make();
  run(third->learn("jak sie masz dzisiaj", "pl"));
  // One count came from the suite and one from this call. Had learning started from an empty
  // store, the result would be 1 and the next save would overwrite the older count.
  EXPECT_EQ(third->learnedModel("pl")->bigrams.at("masz").at("dzisiaj"), 2);
}

TEST_F(NGramPredictorTest, AnUnreadableStoredValueIsKeptAsideAndReplacedByTheNextSave) {
  // Well-formed JSON that lacks the other fields, so it is the decoding into the model that fails.
  suite().set(platform::bytesFromString("{\"bigramsByLanguage\":{}}"), kKey);
  learn("fresh start here");
  // Checked before the flush: the copy is made while loading, ahead of the save that replaces the
  // original.
  EXPECT_EQ(suite().dataForKey(kKey + ".unreadable"), platform::bytesFromString("{\"bigramsByLanguage\":{}}"));
  predictor->flush();
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->unigramsByLanguage.at("en").size(), 3u);
  auto lines = logMessages("Prediction");
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("NGramPredictor: Failed to decode persisted n-grams: ");
  }));
}

TEST_F(NGramPredictorTest, StartUpLogsItsStepsAndLazyLoadsOthers) {
  next({"hello"});
  next({"ja"}, 8, "pl");
  auto lines = logMessages("Prediction");
  // The order is part of the check: seeds first, then learned counts, then the summary. 219 is the
  // number of English bigram rows, so a changed seed file changes this line as well.
  const Words expected = {
      "NGramPredictor: Starting init",
      "NGramPredictor: Loading English n-grams...",
      "loadBuiltInNGrams: Starting for en",
      "loadBuiltInNGrams: Calling loadEnglishNGrams",
      "loadEnglishNGrams: ENTERED",
      "loadEnglishNGrams: Creating commonBigrams array...",
      "loadEnglishNGrams: commonBigrams created, processing 219 entries",
      "loadEnglishNGrams: bigrams processed",
      "loadBuiltInNGrams: loadEnglishNGrams returned",
      "NGramPredictor: English n-grams loaded",
      "NGramPredictor: Loading learned n-grams...",
      "NGramPredictor: No persisted n-grams found (first launch)",
      "NGramPredictor: Learned n-grams loaded",
      "NGramPredictor initialized with lazy loading (en loaded, others on-demand)",
      "loadBuiltInNGrams: Starting for pl",
  };
  // Guards the index below, which reads one line past the expected ones.
  ASSERT_GE(lines.size(), expected.size() + 1);
  EXPECT_EQ(Words(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
  EXPECT_TRUE(lines[expected.size()].starts_with("NGramPredictor: Lazy-loaded pl ("));
}

TEST_F(NGramPredictorTest, WithoutTheSuiteItPredictsFromTheSeedsAndKeepsWhatItLearns) {
  auto unavailable = std::make_shared<AppGroupDefaults>(std::nullopt);
  NGramPredictor offline(unavailable, log, clock, loop.executor());
  run(offline.learn("offline words learned", "en"));
  offline.flush();
  // The counts stay in memory after the failed save, so the learned pair still answers.
  EXPECT_EQ(run(offline.predictNextWords({"offline"}, 1, std::nullopt)), Words{"words"});
  auto lines = logMessages("Prediction");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "NGramPredictor: Failed to access App Groups for loading"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "NGramPredictor: Failed to access App Groups for saving"), lines.end());
}

}  // namespace
}  // namespace orvale::keyboard
