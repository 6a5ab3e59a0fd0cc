#include "keyboard/prediction/PredictionFeedback.h"

#include "core/Constants.h"
#include "keyboard/prediction/PredictionTestSupport.h"
#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvale::keyboard {
namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;
const std::string kFeedbackKey(Constants::Keys::predictionFeedback);

struct PredictionFeedbackTest : testing::PredictionTestBase, ::testing::Test {
  std::unique_ptr<PredictionFeedback> feedback = make();
  std::unique_ptr<PredictionFeedback> make() { return std::make_unique<PredictionFeedback>(defaults, clock, loop.executor()); }

  void accept(const std::string& w, std::optional<std::string> previous = std::nullopt) {
    run(feedback->recordAccepted(w, std::move(previous)));
  }
  void reject(Words words, const std::string& chosen, std::optional<std::string> previous = std::nullopt) {
    run(feedback->recordRejected(std::move(words), chosen, std::move(previous)));
  }
  double boost(const std::string& w) { return run(feedback->boost(w)); }
  std::optional<platform::json::Json> stored() {
    auto data = suite().dataForKey(kFeedbackKey);
    if (!data) return std::nullopt;
    return platform::json::Json::parse(data->begin(), data->end());
  }
};

TEST_F(PredictionFeedbackTest, BoostFollowsAcceptancesRejectionsAndItsCapsAndFloors) {
  struct Case {
    const char* name;
    std::function<void(PredictionFeedbackTest&)> history;
    const char* word;
    double expected;
  };
  const std::vector<Case> cases = {
      {"unknown word", [](auto&) {}, "new", 1.0},
      {"one acceptance", [](auto& t) { t.accept("Hello"); }, "hello", 1.15},
      {"either apostrophe is the same word", [](auto& t) { t.accept("don\u2019t"); }, "don't", 1.15},
      {"twenty acceptances reach both caps",
       [](auto& t) {
         for (int i = 0; i < 20; ++i) t.accept("hello");
       },
       "HELLO", 3.5},
      {"nine rejections without boost",
       [](auto& t) {
         for (int i = 0; i < 9; ++i) t.reject({"meh"}, "yes");
       },
       "meh", 0.2},
      {"boost floor -0.5 and nine rejections stop at 0.1",
       [](auto& t) {
         t.reject({"low"}, "up");
         for (int i = 0; i < 12; ++i) t.reject({"up"}, "low");  // "low" chosen: +0.15 each → 1.8, capped below 2
         for (int i = 0; i < 60; ++i) t.reject({"low"}, "up");  // −0.05 each down to −0.5
       },
       "low", 0.1},
      {"acceptance clears rejections",
       [](auto& t) {
         for (int i = 0; i < 5; ++i) t.reject({"back"}, "other");
         t.accept("back");
       },
       "back", 1.15},
      {"a one-letter choice gets no boost", [](auto& t) { t.reject({"an"}, "a"); }, "a", 1.0},
      {"accepting one letter counts like any word", [](auto& t) { t.accept("a"); }, "a", 1.15},
      {"the chosen word in the rejected list is left alone",
       [](auto& t) { t.reject({"Yes", "no"}, "yes"); },
       "yes", 1.15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    feedback = make();
    suite().removeObject(kFeedbackKey);
    c.history(*this);
    EXPECT_NEAR(boost(c.word), c.expected, 1e-9);
  }
  // Rejection lowers an existing boost by 0.05 per time, never below −0.5.
  feedback = make();
  suite().removeObject(kFeedbackKey);
  accept("word");
  reject({"word"}, "other");
  EXPECT_NEAR(feedback->snapshot().boost.at("word"), 0.05, 1e-9);
  for (int i = 0; i < 30; ++i) reject({"word"}, "other");
  EXPECT_NEAR(feedback->snapshot().boost.at("word"), -0.5, 1e-9);
}

TEST_F(PredictionFeedbackTest, PairsGiveNextWordsAndAContextualMultiplier) {
  for (int i = 0; i < 3; ++i) accept("end", "The");
  accept("best", "the");
  accept("alone");  // no previous word: no context, no pair
  EXPECT_EQ(run(feedback->contextualPredictions("The", 3)), (Words{"End", "Best"}));
  EXPECT_EQ(run(feedback->contextualPredictions("the", 1)), Words{"End"});
  EXPECT_EQ(run(feedback->contextualPredictions("never", 3)), Words{});
  EXPECT_TRUE(feedback->snapshot().accepted.at("alone").contexts.empty());
  EXPECT_EQ(feedback->snapshot().accepted.at("end").contexts, std::set<std::string>{"the"});
  EXPECT_NEAR(run(feedback->contextualBoost("BEST", "the")), 1.2, 1e-9);
  EXPECT_NEAR(run(feedback->contextualBoost("best", "never")), 1.0, 1e-9);
  reject({"x"}, "more", "then");  // the chosen word is paired with the previous word as well
  EXPECT_NEAR(run(feedback->contextualBoost("more", "then")), 1.2, 1e-9);
  for (int i = 0; i < 12; ++i) accept("end", "the");
  EXPECT_NEAR(run(feedback->contextualBoost("end", "the")), 3.0, 1e-9);
  // The engine's one call per list gives the same factors.
  const Words words{"end", "best", "unseen"};
  auto both = run(feedback->multipliers(words, std::string("The")));
  auto alone = run(feedback->multipliers(words, std::nullopt));
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(both[i].boost, run(feedback->boost(words[i])));
    EXPECT_EQ(both[i].contextual, run(feedback->contextualBoost(words[i], "the")));
    EXPECT_EQ(alone[i].contextual, 1.0);
  }
  // A key whose words hold an underscore does not split into two pieces and is skipped.
  accept("snake_case", "the");
  accept("snake_case", "the");
  accept("snake_case", "the");
  accept("snake_case", "the");
  EXPECT_EQ(run(feedback->contextualPredictions("the", 2)), (Words{"End"}));
}

TEST_F(PredictionFeedbackTest, TapsWithinTwoSecondsAreWrittenOnceAndReadByTheNextProcess) {
  accept("one", "first");
  clock.advance(1s);
  accept("two");
  EXPECT_FALSE(stored());
  clock.advance(1s);
  ASSERT_TRUE(orvale::testing::eventually([&] { return stored().has_value(); }));
  auto first = *stored();
  EXPECT_EQ(first["accepted"]["one"]["count"], 1);
  EXPECT_EQ(first["accepted"]["two"]["count"], 1);
  EXPECT_EQ(first["accepted"]["one"]["contexts"], platform::json::Json::array({"first"}));
  EXPECT_EQ(first["contextual"]["first_one"], 1);
  EXPECT_TRUE(first["rejected"].is_object());
  EXPECT_TRUE(first["boost"]["one"].is_number());
  // seconds since 2001
  EXPECT_NEAR(first["accepted"]["one"]["lastUsed"].get<double>(), platform::secondsSinceReferenceDate(clock.now()) - 2, 1e-3);

  accept("three");  // after the write: a new save
  clock.advance(2s);
  ASSERT_TRUE(orvale::testing::eventually([&] { return stored()->at("accepted").contains("three"); }));

  auto next = make();
  EXPECT_NEAR(run(next->boost("one")), 1.15, 1e-9);
}

TEST_F(PredictionFeedbackTest, FlushWritesAtOnceAndAnUnreadableRecordIsKeptAside) {
  accept("urgent");
  feedback->flush();
  ASSERT_TRUE(stored());
  EXPECT_EQ((*stored())["accepted"]["urgent"]["count"], 1);

  const auto garbage = platform::bytesFromString("{\"accepted\":{}}");  // members missing
  suite().set(garbage, kFeedbackKey);
  auto next = make();
  EXPECT_NEAR(run(next->boost("urgent")), 1.0, 1e-9);  // started empty
  EXPECT_EQ(suite().dataForKey(kFeedbackKey + ".unreadable"), garbage);
}

TEST_F(PredictionFeedbackTest, EachTableIsHeldToFiveHundredOnSaveLowestCountsFirst) {
  for (int i = 0; i < 520; ++i) accept("w" + std::to_string(i), "p");
  for (int i = 0; i < 5; ++i) accept("w7", "p");  // the most used survive
  feedback->flush();
  auto tables = feedback->snapshot();
  EXPECT_EQ(tables.accepted.size(), 500u);
  EXPECT_EQ(tables.boost.size(), 500u);
  EXPECT_EQ(tables.contextual.size(), 500u);
  EXPECT_EQ(tables.accepted.at("w7").count, 6);
  EXPECT_EQ((*stored())["accepted"].size(), 500u);
}

// The record ends (a fixture, a keyboard being torn down) while its save still sleeps: the save
// wakes to nothing and writes nothing.
TEST_F(PredictionFeedbackTest, ASaveThatWakesAfterTheRecordIsGoneWritesNothing) {
  accept("gone", "soon");
  feedback.reset();
  clock.advance(3s);
  // The woken save runs on the loop: let it, twice over.
  for (int i = 0; i < 2; ++i) {
    loop.run([] {});
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(stored());
}

// One common word accepted after a thousand different words keeps the first few of them, so
// the stored record stays small however long the keyboard is used.
TEST_F(PredictionFeedbackTest, AWordKeepsAFewOfThePreviousWordsItFollowed) {
  for (int i = 0; i < 1000; ++i) {
    accept("the", "w" + std::to_string(i));
    reject({"a", "an"}, "the");
  }
  feedback->flush();
  const auto tables = feedback->snapshot();
  EXPECT_EQ(tables.accepted.at("the").count, 1000);
  EXPECT_EQ(tables.accepted.at("the").contexts.size(), PredictionFeedback::kMaxContexts);
  EXPECT_EQ(tables.rejected.at("an").alternatives, std::set<std::string>{"the"});
  // The pairs still give next words (the table itself is held to 500 on save).
  EXPECT_EQ(run(feedback->contextualPredictions("w1", 1)), (Words{"The"}));
  EXPECT_LT(suite().dataForKey(kFeedbackKey)->size(), 64u * 1024);
}

}  // namespace
}  // namespace orvale::keyboard
