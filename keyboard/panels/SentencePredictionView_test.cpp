// The AI suggestions panel over the view model's request to the app (the test writes the app's
// answer keys as the app would): loading, the error and the time-out, quick suggestions before
// sentences, a chosen suggestion inserted with one space, and the sounds by the haptics switch.
#include "keyboard/panels/SentencePredictionView.h"
#include "keyboard/typing/TypingTestSupport.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale::keyboard {
namespace {

using namespace ui;
using testing::KeyboardHome;
namespace SP = Constants::SentencePrediction;

// Members are built in the order they are declared: t needs the host's loop and clock, and vm and
// services need t. The builder names vm and services, which come after host, so the first render
// is left to SetUp, when both exist.
struct SentencePanelTest : ::testing::Test {
  int closes = 0;
  TestHost host{Builder([this](Context& c) {
    c.observe(*vm);
    if (!vm->showSentencePredictionPanel.get()) return EmptyView();
    return c.view(SentencePredictionView{vm,
                                         [this] {
                                           // The view only reports that it wants to close; hiding
                                           // the panel is its owner's work, done here through the
                                           // view model. The counter shows that each way out
                                           // reports exactly once.
                                           ++closes;
                                           vm->dismissSentencePredictions();
                                         },
                                         services});
  })};
  KeyboardHome t{host.loop(), host.clock()};
  std::shared_ptr<KeyboardViewModel> vm = t.open();
  std::shared_ptr<TypingServices> services = testing::keyServices(t.suite);

  void SetUp() override { host.runtime().render(); }
  // The keyboard asks; once the app saw the request, it writes `answer` and clears its flag.
  void request(const std::function<void()>& answer) {
    // Without this, a request seen earlier in the same test would satisfy the wait below at once,
    // and the answer would be written too early.
    t.appSaw.clear();
    vm->requestSentencePredictions();
    host.pump();
    // A failed assertion leaves only this helper, not the test that called it, so the checks that
    // follow in the test still run.
    ASSERT_TRUE(t.waitFor([&] { return !t.appSaw.empty(); }));
    answer();
    // Echoing the stored request id marks the answer as belonging to this request. The processing
    // flag drops last, when the answer and its id are both in place.
    if (auto id = t.stored(SP::requestId)) t.appSet(SP::resultRequestId, *id);
    t.appSet(SP::isProcessing, false);
    // At most 101 steps of 0.1 s, or 10.1 s of clock time: just past the panel's own time-out, so
    // loading ends here even when the answer is not taken.
    for (int i = 0; i < 101 && vm->isLoadingSentencePredictions.get(); ++i) host.advance(0.1);
  }
  void touch(const std::string& id) {
    host.touchDown(byId(id), 5, 5);
    host.touchUp(5, 5);
  }
};

TEST_F(SentencePanelTest, LoadingGivesWayToTheTimeOutErrorAfterAHundredPolls) {
  vm->requestSentencePredictions();
  EXPECT_TRUE(host.exists(byText("Generating suggestions...")));
  EXPECT_TRUE(host.exists(byKind(NodeKind::Progress)));
  // 9.95 s is just short of the time-out and the next 0.1 s takes the clock to 10.05 s, so the two
  // checks pin the limit between those times.
  host.advance(9.95);
  EXPECT_TRUE(host.exists(byId("sentence.loading")));
  host.advance(0.1);
  EXPECT_FALSE(host.exists(byId("sentence.loading")));
  EXPECT_EQ(host.textOf(host.get(byId("sentence.error"))), "Request timed out. Make sure Orvale app is running.");
  EXPECT_TRUE(host.exists(bySymbol("exclamationmark.triangle.fill")));
  host.tap(byId("sentence.errorClose"));
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(vm->showSentencePredictionPanel.get());
  EXPECT_FALSE(vm->sentencePredictionError.get());
  // Closing sounds 1519 once; choosing a suggestion sounds 1520 instead, as the insertion test
  // checks.
  EXPECT_EQ(t.sounds(), std::vector<std::string>{"1519"});
}

TEST_F(SentencePanelTest, LoadingComesBeforeTheErrorAndTheErrorBeforeTheRows) {
  // The three states are set directly and all at once, which a real request would not do, so that
  // only the order of precedence decides what shows. Taking away the uppermost state then uncovers
  // the next.
  vm->showSentencePredictionPanel = true;
  vm->sentencePredictions = std::vector<std::string>{"one"};
  vm->sentencePredictionError = std::string("No provider");
  vm->isLoadingSentencePredictions = true;
  EXPECT_TRUE(host.exists(byId("sentence.loading")));
  EXPECT_FALSE(host.exists(byId("sentence.error")));
  vm->isLoadingSentencePredictions = false;
  EXPECT_EQ(host.textOf(host.get(byId("sentence.error"))), "No provider");
  EXPECT_FALSE(host.exists(byId("sentence.option.1")));
  vm->sentencePredictionError = std::nullopt;
  EXPECT_TRUE(host.exists(byId("sentence.option.1")));
  // The header's close works in every state.
  host.tap(byId("sentence.close"));
  EXPECT_EQ(closes, 1);
}

TEST_F(SentencePanelTest, QuickSuggestionsHideTheSentencesAndEachKindHasItsLook) {
  // The answer holds both kinds, so the missing sentence row shows that quick suggestions win, not
  // that there were no sentences.
  request([&] {
    t.appSetRawJSON(SP::results, R"(["plain one"])");
    t.appSetRawJSON(SP::quickSuggestions,
                    R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","type":"positive","text":"Sounds great!","shortLabel":"Yes"},)"
                    R"({"id":"0A9F3C57-2B1E-4E0D-9C55-1E0B8F7A6D21","type":"negative","text":"Sorry, I can't.","shortLabel":"No"}])");
  });
  EXPECT_FALSE(host.exists(byId("sentence.option.1")));
  EXPECT_FALSE(host.exists(byText("plain one")));
  const Node yes = host.get(byId("sentence.quick.E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
  // The row's text is the short label followed by the full text.
  EXPECT_EQ(host.textOf(yes), "Yes Sounds great!");
  EXPECT_TRUE(host.exists(bySymbol("hand.thumbsup.fill")));
  EXPECT_TRUE(host.exists(bySymbol("hand.thumbsdown.fill")));
  EXPECT_EQ(host.get(bySymbol("hand.thumbsdown.fill")).color(prop::foreground), Color::named("red"));

  // This answer has sentences only. The quick rows of the first answer must not survive into it,
  // and the numbered rows count from 1.
  request([&] { t.appSetRawJSON(SP::results, R"(["first idea","second idea, which is long enough to wrap"])"); });
  EXPECT_FALSE(host.exists(bySymbol("hand.thumbsup.fill")));
  EXPECT_EQ(host.textOf(host.get(byId("sentence.option.1"))), "1 first idea");
  EXPECT_EQ(host.textOf(host.get(byId("sentence.option.2"))), "2 second idea, which is long enough to wrap");
  EXPECT_EQ(host.get(byText("second idea, which is long enough to wrap")).number(prop::lineLimit), 3);
}

TEST_F(SentencePanelTest, AChosenSuggestionIsInsertedWholeWithOneSpaceAndThePanelCloses) {
  t.field->setText("See you ");
  // The text is long so that the insertion is checked against the stored suggestion and not
  // against what a row of at most three lines can show. It holds no quotes or backslashes, so it
  // can be pasted into the JSON below unescaped.
  const std::string longer = "at the station by the north entrance, the one next to the bakery with the green door";
  request([&] { t.appSetRawJSON(SP::results, "[\"tomorrow\",\"" + longer + "\"]"); });
  // A press shows (smaller) without a sound; lifting the finger far away chooses nothing.
  host.touchDown(byId("sentence.option.2"), 5, 5);
  EXPECT_EQ(host.get(byId("sentence.option.2")).number(prop::scale), 0.98);
  // The finger moves from 5 to 40, which is 35 and so beyond kPressSlack (10): the press ends, the
  // row returns to full size, and the later release chooses nothing.
  host.touchMove(5, 40);
  EXPECT_EQ(host.get(byId("sentence.option.2")).number(prop::scale), 1);
  host.touchUp(5, 40);
  EXPECT_TRUE(t.sounds().empty());
  EXPECT_EQ(closes, 0);

  touch("sentence.option.2");
  // The field already ended in a space, so the text joins on directly and only the one after the
  // suggestion is added.
  EXPECT_EQ(t.field->text(), "See you " + longer + " ");
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(host.exists(byId("panel.sentencePredictions")));
  EXPECT_EQ(t.sounds(), std::vector<std::string>{"1520"});
}

TEST_F(SentencePanelTest, WithHapticsOffNothingSoundsButThePressStillShows) {
  t.appSet("keyboardHapticFeedback", false);
  t.field->setText("");
  request([&] {
    t.appSetRawJSON(SP::quickSuggestions,
                    R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","type":"summarize","text":"In short: yes.","shortLabel":"Summary"}])");
  });
  const std::string row = "sentence.quick.E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  EXPECT_TRUE(host.exists(bySymbol("text.alignleft")));
  host.touchDown(byId(row), 5, 5);
  EXPECT_EQ(host.get(byId(row)).number(prop::scale), 0.98);
  host.touchUp(5, 5);
  EXPECT_EQ(t.field->text(), "In short: yes. ");
  // The panel opens again and is closed while still loading. The count of 2 is one for the chosen
  // row and one for the close button.
  vm->requestSentencePredictions();
  host.tap(byId("sentence.close"));
  EXPECT_EQ(closes, 2);
  EXPECT_TRUE(t.sounds().empty());
}

}  // namespace
}  // namespace orvale::keyboard
