// The prediction row: what a taken suggestion deletes and inserts, the debounced refresh and
// its follow-ups, the reports, and the offer to undo an autocorrection.
#include "keyboard/typing/PredictionRow.h"

#include "keyboard/typing/TypingTestSupport.h"
#include "platform/ui/TestHost.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

namespace orvale::keyboard {
namespace {

using namespace ui;
using testing::KeyboardHome;

// Each call draws a new random id, so two suggestions stay separate entries even when their texts
// differ only in case.
Prediction suggestion(std::string text, PredictionType type = PredictionType::prediction) {
  Prediction p;
  p.id = platform::UUID::random();
  p.text = std::move(text);
  p.type = type;
  return p;
}

// Runs each edit against a recording proxy and checks both the final text and how many deletions
// led to it, so a right result reached by deleting too much also fails.
TEST(PredictionRow, ATakenSuggestionReplacesTheWordBeingTyped) {
  struct Case {
    std::string before;
    PredictionType type;
    std::string text, after;
    std::size_t deletions;
  };
  using T = PredictionType;
  // A prediction deletes only the unfinished word, so after "hello " or "well," it deletes
  // nothing. A correction also takes the spaces behind the word: "teh  " loses 3 letters and 2
  // spaces, 5 in all, before "the " goes in. Deletions count characters, not bytes: "café" takes
  // 4, though its last letter is two bytes in UTF-8.
  const std::vector<Case> cases{
      {"hel", T::prediction, "hello", "hello ", 3},
      {"hello ", T::prediction, "world", "hello world ", 0},
      {"well,", T::prediction, "then", "well,then ", 0},
      {"teh  ", T::correction, "the", "the ", 5},
      {"(teh", T::correction, "the", "(the ", 3},
      {"   ", T::correction, "the", "the ", 3},
      {"   ", T::prediction, "the", "   the ", 0},
      {"", T::prediction, "Hi", "Hi ", 0},
      {"caf\u00E9", T::correction, "cafe", "cafe ", 4},
      // A contraction goes whole, with either apostrophe; a quote before a word stays.
      {"I don'", T::prediction, "don't", "I don't ", 4},
      {"I don\u2019", T::prediction, "don\u2019t", "I don\u2019t ", 4},
      {"rock'n'ro", T::prediction, "rock'n'roll", "rock'n'roll ", 9},
      {"I dont'", T::correction, "don't", "I don't ", 5},
      {"'hel", T::prediction, "hello", "'hello ", 3},
      {"\u2018hel", T::prediction, "hello", "\u2018hello ", 3},
  };
  for (auto& c : cases) {
    // A new proxy for each case keeps the count of "delete" calls from carrying over.
    testing::RecordingProxy proxy;
    proxy.setText(c.before);
    EXPECT_TRUE(PredictionRow::insertPrediction(suggestion(c.text, c.type), &proxy));
    EXPECT_EQ(proxy.text(), c.after) << c.before;
    EXPECT_EQ(static_cast<std::size_t>(std::count(proxy.calls.begin(), proxy.calls.end(), "delete")), c.deletions)
        << c.before;
  }
  testing::RecordingProxy proxy;
  // Each refusal is tried alone: an empty text with a working proxy, then a usable text without
  // one.
  EXPECT_FALSE(PredictionRow::insertPrediction(suggestion(""), &proxy));
  EXPECT_FALSE(PredictionRow::insertPrediction(suggestion("x"), nullptr));
}

TEST(PredictionRow, ThePreviousWordIsTheSecondToLastPieceAndRejectionIsCaseSensitive) {
  // The space at the end adds no piece of its own, so "hello world " still yields "hello", just as
  // "hello wor" does. With a single piece there is no previous word.
  EXPECT_EQ(PredictionRow::previousWordOf("hello world "), "hello");
  EXPECT_EQ(PredictionRow::previousWordOf("hello wor"), "hello");
  EXPECT_EQ(PredictionRow::previousWordOf("hello "), std::nullopt);
  EXPECT_EQ(PredictionRow::previousWordOf(""), std::nullopt);
  const std::vector<Prediction> shown{suggestion("The"), suggestion("the"), suggestion("then")};
  // "The" counts as passed over although "the" was taken, and the order shown is kept.
  EXPECT_EQ(PredictionRow::rejectedTexts(shown, "the"), (std::vector<std::string>{"The", "then"}));
}

// The row on a test host, with an engine that answers from a table and counts its calls.
struct RowFixture {
  std::vector<std::string> asked;
  // Suggestions by the exact text before the cursor. A text without an entry gets an empty list,
  // because operator[] creates one.
  std::map<std::string, std::vector<std::string>> answers;
  std::vector<std::pair<std::string, std::optional<std::string>>> accepted;
  std::vector<std::vector<std::string>> rejected;
  std::shared_ptr<TypingServices> services;
  // The builder reads vm and services each time it runs, and vm is declared further down, so the
  // tree may be built only once the whole fixture is constructed.
  TestHost host{Builder([this](Context& c) {
    return c.view(PredictionRow{vm, KeyboardSettings{}, KeyboardSizing{}, services});
  })};
  // Member order matters from here on: home uses the host's loop and clock, log uses home, the
  // clock and the pool, and history uses log. Destruction runs the other way, so each goes before
  // what it depends on.
  KeyboardHome home{host.loop(), host.clock()};
  boost::asio::thread_pool pool{1};
  KeyboardLogWriter log{[this] { return std::optional(home.container); }, host.clock(), pool.get_executor()};
  AutocorrectHistoryService history{home.suite, host.clock(), log, host.loop().get_executor()};
  std::shared_ptr<testing::RecordingProxy> proxy = std::make_shared<testing::RecordingProxy>();
  std::shared_ptr<KeyboardViewModel> vm = home.open();

  RowFixture() {
    vm->textDocumentProxy = proxy;
    services = testing::keyServices(home.suite);
    services->executor = host.loop().get_executor();
    // Plain pointers to the fixture's own members, so the services must not be used after the
    // fixture is gone.
    services->history = &history;
    services->log = &log;
    // Notes the text asked for, then answers from the table. The other two arguments play no part
    // in the answer.
    services->predict = [this](PredictionInput input, std::optional<std::string>,
                               std::string) -> boost::asio::awaitable<std::vector<Prediction>> {
      asked.push_back(input.text);
      std::vector<Prediction> out;
      for (auto& w : answers[input.text]) out.push_back(suggestion(w));
      co_return out;
    };
    services->reportAccepted = [this](std::string a, std::optional<std::string> prev) { accepted.emplace_back(a, prev); };
    services->reportRejected = [this](std::vector<std::string> r, std::string, std::optional<std::string>) {
      rejected.push_back(std::move(r));
    };
    // Steps of 5 ms are finer than the row's 50 ms and 150 ms delays, so the tests can stop just
    // before or just after one.
    host.setAdvanceStep(platform::seconds(0.005));
  }
  // Replaces the whole text rather than adding to it. The proxy is set before the view model
  // updates its context, so that the update finds the new text.
  void typeText(std::string before) {
    proxy->setText(std::move(before));
    vm->updateTypingContext();
    host.pump();
  }
};

TEST(PredictionRowView, RefreshesOnAppearAndOncePerPauseInTyping) {
  RowFixture f;
  f.answers[""] = {"I", "The"};
  f.host.tree();
  f.host.pump();
  // The first request comes without any time passing: appearing does not wait for the pause.
  EXPECT_EQ(f.asked, std::vector<std::string>{""});
  EXPECT_TRUE(f.host.exists(byId("prediction.The")));
  f.typeText("h");
  f.host.advance(0.1);
  f.typeText("he");
  // By now 245 ms have passed since "h" but only 145 ms since "he". No new request shows that the
  // second change restarted the pause; 10 ms more brings a single one, for "he".
  f.host.advance(0.145);
  EXPECT_EQ(f.asked.size(), 1u);
  f.host.advance(0.01);
  EXPECT_EQ(f.asked, (std::vector<std::string>{"", "he"}));
}

// The suggestions fade in over their leading 8 points only, and with more than three
// suggestions out over the trailing 20: a mask spread over the whole row hid the first one.
TEST(PredictionRowView, TheSuggestionsFadeOnlyAtTheirEdges) {
  RowFixture f;
  f.answers[""] = {"I", "The", "It"};
  f.answers["t"] = {"the", "to", "that", "this"};
  f.host.tree();
  f.host.pump();
  // Without a gradient mask this gives an empty gradient, which fails the comparison instead of
  // crashing the test.
  auto fade = [&f] {
    const Value* mask = f.host.get(byKind(NodeKind::ScrollView)).prop(prop::mask);
    return mask && std::holds_alternative<Gradient>(*mask) ? std::get<Gradient>(*mask) : Gradient{};
  };
  const Color black = Color::named("black");
  // With three suggestions the last two stops both sit at the trailing edge, so nothing fades
  // there. The fourth suggestion below moves one of them 20 points in.
  EXPECT_EQ(fade(), (Gradient{{Color::clear(), black, black, black},
                              "leading",
                              "trailing",
                              {GradientStop{0}, GradientStop{8}, GradientStop{0, true}, GradientStop{0, true}}}));
  f.typeText("t");
  f.host.advance(0.2);
  ASSERT_TRUE(f.host.exists(byId("prediction.this")));
  EXPECT_EQ(fade(), (Gradient{{Color::clear(), black, black, Color::named("black", 0.3)},
                              "leading",
                              "trailing",
                              {GradientStop{0}, GradientStop{8}, GradientStop{20, true}, GradientStop{0, true}}}));
}

TEST(PredictionRowView, ATapInsertsEmptiesTheRowReportsAndRefillsFiftyMillisecondsLater) {
  RowFixture f;
  f.answers["hello wor"] = {"world", "World", "work"};
  f.answers["hello world "] = {"peace"};
  f.host.tree();
  f.typeText("hello wor");
  f.host.advance(0.2);
  ASSERT_TRUE(f.host.exists(byId("prediction.world")));
  f.host.tap(byId("prediction.world"));
  EXPECT_EQ(f.proxy->text(), "hello world ");
  // The old suggestions go at once, before the clock moves.
  EXPECT_FALSE(f.host.exists(byId("prediction.work")));
  ASSERT_EQ(f.accepted.size(), 1u);
  // The previous word comes from the text before the edit, "hello wor".
  EXPECT_EQ(f.accepted[0].second, "hello");
  ASSERT_EQ(f.rejected.size(), 1u);
  EXPECT_EQ(f.rejected[0], (std::vector<std::string>{"World", "work"}));
  // 60 ms is past the 50 ms follow-up but short of the 150 ms pause, so "peace" can only come from
  // the follow-up.
  f.host.advance(0.06);
  EXPECT_TRUE(f.host.exists(byId("prediction.peace")));
}

TEST(PredictionRowView, TheUndoOfferFollowsARecentCorrectionAndPutsTheTypedWordBack) {
  RowFixture f;
  f.host.tree();
  boost::asio::co_spawn(f.host.loop(), f.history.recordCorrection("teh", "the", 3), boost::asio::detached);
  // The recording is a coroutine on the host's loop, so it has to be pumped through before the
  // text that should bring the offer.
  f.host.pump();
  f.typeText("the,");
  f.host.advance(0.2);
  ASSERT_TRUE(f.host.exists(byId("predictionRow.undo")));
  EXPECT_TRUE(f.host.exists(byText("\"teh\"")));
  f.host.tap(byId("predictionRow.undo"));
  // The word and the comma after it both give way to the typed word and one space.
  EXPECT_EQ(f.proxy->text(), "teh ");
  EXPECT_EQ(f.home.sounds().back(), "1520");
  f.host.advance(0.2);
  // The same correction is not offered again after the next refresh.
  EXPECT_FALSE(f.host.exists(byId("predictionRow.undo")));
  // Undoing also teaches: the typed word joins the personal dictionary, and this pair of words is
  // ignored from then on.
  EXPECT_TRUE(AutocorrectHistoryService::isInPersonalDictionary(f.home.suite.get(), "teh"));
  EXPECT_TRUE(AutocorrectHistoryService::isIgnored(f.home.suite.get(), "teh", "the"));
  // The typed word stays out of the log.
  f.log.flush();
  auto bytes = platform::readFileBytes(f.home.container / "orvale_logs.jsonl");
  const std::string logText = bytes ? std::string(bytes->begin(), bytes->end()) : "";
  EXPECT_EQ(logText.find("teh"), std::string::npos) << logText;
  // A line break that ended the corrected word stays a line break.
  boost::asio::co_spawn(f.host.loop(), f.history.recordCorrection("wrold", "world", 9), boost::asio::detached);
  f.host.pump();
  f.typeText("one\nworld\n");
  f.host.advance(0.2);
  ASSERT_TRUE(f.host.exists(byId("predictionRow.undo")));
  f.host.tap(byId("predictionRow.undo"));
  EXPECT_EQ(f.proxy->text(), "one\nwrold\n");
}

TEST(PredictionRowView, NoOfferAfterThirtySecondsOrForWordsWithDigits) {
  EXPECT_EQ(AutocorrectUndo::candidateWord("it's the,"), "the");
  EXPECT_EQ(AutocorrectUndo::candidateWord("an e-mail"), "e-mail");
  EXPECT_EQ(AutocorrectUndo::candidateWord("abc1"), std::nullopt);
  EXPECT_EQ(AutocorrectUndo::candidateWord("one\nthe"), "the");  // a line break ends a word as a space does
  EXPECT_EQ(AutocorrectUndo::candidateWord("the\n"), "the");
  EXPECT_EQ(AutocorrectUndo::candidateWord("   "), std::nullopt);
  EXPECT_EQ(AutocorrectUndo::candidateWord(std::string(5001, 'a')), std::nullopt);
  // A single word of 51 letters is already too long to be a candidate.
  EXPECT_EQ(AutocorrectUndo::candidateWord(std::string(51, 'a')), std::nullopt);
  RowFixture f;
  f.host.tree();
  boost::asio::co_spawn(f.host.loop(), f.history.recordCorrection("teh", "The", 3), boost::asio::detached);
  f.host.pump();
  f.typeText("the");
  f.host.advance(0.2);
  EXPECT_TRUE(f.host.exists(byId("predictionRow.undo")));  // the case of the corrected word does not matter
  // Moves the clock in one jump; the changed text then brings the refresh that finds the
  // correction more than 30 seconds old.
  f.host.clock().advance(platform::seconds(30));
  f.typeText("the ");
  f.host.advance(0.2);
  EXPECT_FALSE(f.host.exists(byId("predictionRow.undo")));
}

TEST(ProgrammableButton, ATapClicksAndLogsItsAction) {
  RowFixture f;
  f.host.tree();
  f.host.tap(byId("predictionRow.programmable"));
  f.log.flush();
  auto bytes = platform::readFileBytes(f.home.container / "orvale_logs.jsonl");
  const std::string logText = bytes ? std::string(bytes->begin(), bytes->end()) : "";
  EXPECT_NE(logText.find("Programmable button: AI sparkles"), std::string::npos);
  // Comparing the whole list shows that the tap clicks exactly once and that nothing made a sound
  // before it.
  EXPECT_EQ(f.home.sounds(), std::vector<std::string>{"1519"});
}

}  // namespace
}  // namespace orvale::keyboard
