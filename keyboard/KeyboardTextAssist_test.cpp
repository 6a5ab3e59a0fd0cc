// The help with the field's text: sentence predictions and AI processing through the app, the
// undo stack and the clipboard, asked of the view model's part directly.
#include "keyboard/KeyboardTestSupport.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::keyboard;
using orvale::keyboard::testing::KeyboardHome;
namespace K = Constants::Keys;
namespace SP = Constants::SentencePrediction;
namespace AI = Constants::AIProcess;

namespace {

// The members are built in this order and torn down in reverse: the home takes the loop and the
// clock, and the view model is opened from the home. Time moves when a test advances the manual
// clock, so poll counts and time-outs can be checked exactly.
struct TextAssistTest : ::testing::Test {
  boost::asio::io_context loop;
  platform::ManualClock clock;
  KeyboardHome t{loop, clock};
  std::shared_ptr<KeyboardViewModel> vm = t.open();
  KeyboardTextAssist& assist() { return vm->assist; }

  // The app answers a prediction request with `answer` once the request arrived, echoing the
  // request's id first as the app does.
  void predict(std::function<void()> answer) {
    // Emptied first, so that the wait below ends on this request and not on one noted by an
    // earlier call.
    t.appSaw.clear();
    assist().requestSentencePredictions();
    // A failed ASSERT leaves this helper alone; the calling test goes on with its own checks.
    ASSERT_TRUE(t.waitFor([&] { return !t.appSaw.empty(); }));
    echoRequestId();
    answer();
    // Up to 101 steps of 0.1 s, one more than kPredictionPollLimit, so even a request that times
    // out has stopped loading by the end. An answer that is read sooner ends the loop sooner.
    for (int i = 0; i < 101 && assist().isLoadingSentencePredictions.get(); ++i) t.advance(0.1);
  }
  void echoRequestId() { t.appSet(SP::resultRequestId, t.stored(SP::requestId).value_or("")); }
};

}  // namespace

// Four requests on one view model, each with another kind of answer: plain results, results with
// quick suggestions, an error, and an empty list. Leftovers of one answer would show up in the
// checks of the next.
TEST_F(TextAssistTest, PredictionAnswersAreTakenInTheirOrder) {
  t.field->setText("See you at");
  std::optional<std::string> seenContext;
  bool staleSuggestionsGone = false;
  // A leftover of an earlier answer, stored before the request. The observer below looks at the
  // suite at the moment the app is notified, so it proves that the context is already written and
  // the old suggestions already removed by then.
  t.appSetRawJSON(SP::quickSuggestions, R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","type":"positive","text":"old","shortLabel":"Old"}])");
  t.app.observe(std::string(Constants::TethraNotifications::requestSentencePrediction), [&] {
    seenContext = t.stored(SP::context);
    staleSuggestionsGone = !t.has(SP::quickSuggestions);
    t.appSaw.push_back("request");
  });
  predict([&] {
    t.appSetRawJSON(SP::results, R"(["the station.","noon."])");
    t.appSet(SP::isProcessing, false);
  });
  EXPECT_EQ(seenContext, "See you at");
  EXPECT_TRUE(staleSuggestionsGone);
  EXPECT_EQ(assist().sentencePredictions.get(), (std::vector<std::string>{"the station.", "noon."}));
  EXPECT_TRUE(assist().showSentencePredictionPanel.get());
  EXPECT_TRUE(t.logged("Typing context: 10 chars"));  // the length only, never the text

  // Both kinds of answer are given: the suggestions win, and their texts fill the prediction list,
  // so "Sounds good!" is there and "plain" is not.
  predict([&] {
    t.appSetRawJSON(SP::results, R"(["plain"])");
    t.appSetRawJSON(SP::quickSuggestions,
                    R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","type":"positive","text":"Sounds good!","shortLabel":"Yes"}])");
    t.appSet(SP::isProcessing, false);
  });
  EXPECT_EQ(assist().sentencePredictions.get(), std::vector<std::string>{"Sounds good!"});
  EXPECT_EQ(assist().quickSuggestions->size(), 1u);

  // The earlier results were cleared by the new request, so the error stands alone and ends the
  // loading.
  predict([&] {
    t.appSet(SP::error, "No provider");
    t.appSet(SP::isProcessing, false);
  });
  EXPECT_EQ(assist().sentencePredictionError.get(), "No provider");
  EXPECT_FALSE(assist().isLoadingSentencePredictions.get());

  predict([&] {
    t.appSet(SP::error, "");  // an empty error is no error
    t.appSetRawJSON(SP::results, "[]");
    t.appSet(SP::isProcessing, false);
  });
  // The error of the request before is gone too, and an empty list counts as a finished answer,
  // not as a reason to poll on.
  EXPECT_FALSE(assist().sentencePredictionError.get());
  EXPECT_TRUE(assist().sentencePredictions->empty());
  EXPECT_FALSE(assist().isLoadingSentencePredictions.get());

  // The text goes in at the cursor as it is, with a space after it and none before: "See you at"
  // and "the end." give "See you atthe end. ". Inserting also closes the panel.
  assist().insertSentencePrediction("the end.");
  EXPECT_EQ(t.field->text(), "See you atthe end. ");
  EXPECT_FALSE(assist().showSentencePredictionPanel.get());
}

// Two requests overlap here. An answer counts when its resultRequestId equals the id of the
// request being read, whatever else is in the suite.
TEST_F(TextAssistTest, OnlyTheAnswerToTheCurrentRequestIsTaken) {
  t.field->setText("See you at");
  assist().requestSentencePredictions();
  ASSERT_TRUE(t.waitFor([&] { return t.appSaw.size() == 1; }));
  const auto first = t.stored(SP::requestId);
  ASSERT_TRUE(first && platform::UUID::parse(*first));
  EXPECT_FALSE(t.has(SP::resultRequestId));

  // A late answer to some older request, and an answer without an id, are left unread.
  for (std::optional<std::string> stale : {std::optional<std::string>("0E8F1D0C-4D7B-4C39-9B55-57A8A1F2B3C4"),
                                           std::optional<std::string>()}) {
    // The first round echoes a foreign id, the second has no id at all. Results and a finished
    // flag are there both times, so the id is what holds the reader back.
    if (stale) t.appSet(SP::resultRequestId, *stale);
    else t.appSuite->removeObject(std::string(SP::resultRequestId));
    t.appSetRawJSON(SP::results, R"(["not yours"])");
    t.appSet(SP::isProcessing, false);
    // Half a second covers several polls at 0.1 s, so the answer was looked at and passed over,
    // not just missed.
    t.advance(0.5);
    EXPECT_TRUE(assist().isLoadingSentencePredictions.get());
    EXPECT_TRUE(assist().sentencePredictions->empty());
  }

  // The user asks again before any answer: the first request's reader gives the panel up.
  t.field->setText("See you at noon");
  // Asked while the first request is still loading; it gets an id of its own, and the first reader
  // has to notice that it was replaced.
  assist().requestSentencePredictions();
  ASSERT_TRUE(t.waitFor([&] { return t.appSaw.size() == 2; }));
  const auto second = t.stored(SP::requestId);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_FALSE(t.has(SP::results));  // the request clears the earlier answer's keys

  // The first request's own answer comes late: the second one does not take it.
  t.appSet(SP::resultRequestId, *first);
  t.appSetRawJSON(SP::results, R"(["the station."])");
  t.appSet(SP::isProcessing, false);
  t.advance(0.5);
  EXPECT_TRUE(assist().isLoadingSentencePredictions.get());
  EXPECT_TRUE(assist().sentencePredictions->empty());

  // The id stored now is the second request's. The processing flag is still false from the late
  // answer above, so the matching id and the new results are enough.
  echoRequestId();
  t.appSetRawJSON(SP::results, R"(["on the dot."])");
  t.advance(0.2);
  EXPECT_FALSE(assist().isLoadingSentencePredictions.get());
  EXPECT_EQ(assist().sentencePredictions.get(), std::vector<std::string>{"on the dot."});
  // The first reader ended without a word: no time-out comes after the answer.
  t.advance(10.5);
  EXPECT_FALSE(assist().sentencePredictionError.get());
  EXPECT_EQ(assist().sentencePredictions.get(), std::vector<std::string>{"on the dot."});
}

// At 9.95 s the hundredth poll is still due; 0.1 s later, at 10.05 s, it has passed and the
// message appears. The processing flag that the request raised stays set in the suite, as timing
// out does not take it back.
TEST_F(TextAssistTest, APredictionTheAppNeverAnswersTimesOutAfterAHundredPolls) {
  assist().requestSentencePredictions();
  t.advance(9.95);
  EXPECT_TRUE(assist().isLoadingSentencePredictions.get());
  t.advance(0.1);
  EXPECT_FALSE(assist().isLoadingSentencePredictions.get());
  EXPECT_EQ(assist().sentencePredictionError.get(), "Request timed out. Make sure Orvale app is running.");
  EXPECT_TRUE(t.appSuite->boolForKey(std::string(SP::isProcessing)));
}

// The same round trip three times, with other enter flags and with or without typing in between.
// The newline is added when both flags are on; with one flag the result goes in bare.
TEST_F(TextAssistTest, AnAIResultReplacesTheFieldItWasMadeFor) {
  KeyboardContext both{platform::UUID::random(), "Send", "s", true, true, false};
  struct Case {
    const char* name;
    bool enterSends, enterRuns;
    bool userTypes;
    std::string field, pasteboard;
  };
  for (const auto& c : {Case{"both flags send a newline", true, true, false, "Better text\n", ""},
                        Case{"one flag sends nothing", true, false, false, "Better text", ""},
                        Case{"a changed field is left alone", true, false, true, "rough text!", "Better text"}}) {
    SCOPED_TRACE(c.name);
    t.pasteboard->clear();
    t.appSaw.clear();
    both.enterSendsMessage = c.enterSends;
    both.enterRunsContext = c.enterRuns;
    vm->activeContext = both;
    t.field->setText("rough text");
    assist().startAIProcess();
    EXPECT_TRUE(assist().isAIProcessing.get());
    EXPECT_EQ(t.stored(AI::pendingText), "rough text");
    EXPECT_EQ(t.stored(AI::contextId), both.id.uuidString());
    ASSERT_TRUE(t.waitFor([&] { return !t.appSaw.empty(); }));
    // The edit comes after the text was sent and before the result, so the field no longer equals
    // "rough text". The result must then go to the pasteboard and leave the user's typing in
    // place.
    if (c.userTypes) t.field->userDidEdit("rough text!", 11);
    t.appSet(AI::status, "complete");
    t.appSet(AI::result, "Better text");
    t.appPost(AI::resultReady);
    // The notification is delivered through the loop, so the result is handled some time after the
    // post. The keys checked below are removed as part of that handling, in the changed-field case
    // as well.
    ASSERT_TRUE(t.waitFor([&] { return !assist().isAIProcessing.get(); }));
    EXPECT_EQ(t.field->text(), c.field);
    EXPECT_EQ(t.pasteboard->string().value_or(""), c.pasteboard);
    EXPECT_FALSE(t.has(AI::pendingText));
    EXPECT_FALSE(t.has(AI::status));
  }
  // The front is the newest entry, and it holds the text that was sent, which undo needs to bring
  // the field back.
  ASSERT_FALSE(assist().undoStack.items->empty());
  EXPECT_EQ(assist().undoStack.items->front(), UndoItem::aiOperation("rough text"));
}

// Each start gets one step further: nothing to do with the text, then translation on but an empty
// field, then a real start. Translation alone is enough, without a context.
TEST_F(TextAssistTest, AIProcessingNeedsAContextOrTranslationAndText) {
  assist().startAIProcess();
  EXPECT_TRUE(t.logged("AI Process: No active context or translation"));
  vm->isTranslationEnabled = true;
  vm->selectedLanguage = Language::french;
  assist().startAIProcess();
  EXPECT_TRUE(t.logged("AI Process: No text in field"));
  // With no active context the key has to be removed, or the app would find this old id beside the
  // new text.
  t.appSet(AI::contextId, "stale");
  t.field->setText("bonjour");
  assist().startAIProcess();
  EXPECT_TRUE(t.logged("AI Process: Starting (context: none + translate to French, 7 chars)"));
  EXPECT_FALSE(t.has(AI::contextId));
  EXPECT_EQ(t.stored(AI::targetLanguage), "fr");

  // No answer: cleared after 30 s; an error leaves the field.
  t.advance(30.01);
  EXPECT_FALSE(assist().isAIProcessing.get());
  EXPECT_TRUE(t.logged("AI Process: Timeout"));
  t.appSet(AI::status, "error");
  t.appSuite->removeObject(std::string(AI::result));
  // Called directly, without a notification. With the status "error" and no result stored, the log
  // falls back to "Unknown error", and the field keeps its text.
  assist().handleAIProcessResult();
  EXPECT_TRUE(t.logged("AI Process: Error - Unknown error"));
  EXPECT_EQ(t.field->text(), "bonjour");
}

// Eleven deletions d0 to d10 go in, newest at the front; the limit of ten drops d0, so the back is
// d1.
TEST_F(TextAssistTest, TheUndoStackKeepsTheTenNewest) {
  for (int i = 0; i < 11; ++i) assist().pushUndo("d" + std::to_string(i), false);
  ASSERT_EQ(assist().undoStack.items->size(), 10u);
  EXPECT_EQ(assist().undoStack.items->front(), UndoItem::deletion("d10"));
  EXPECT_EQ(assist().undoStack.items->back(), UndoItem::deletion("d1"));
  // An empty original would restore nothing, so it is not pushed and costs no older entry its
  // place.
  assist().pushAIUndo("");
  EXPECT_EQ(assist().undoStack.items->size(), 10u);

  // The two kinds undo differently. The AI entry replaces the whole field, whatever the cursor,
  // and a deletion is put back at the cursor, which is then at the end: "original" becomes
  // "originald10".
  t.field->userDidEdit("new text here", 4);
  assist().pushAIUndo("original");
  assist().undo();
  EXPECT_EQ(t.field->text(), "original");
  assist().undo();
  EXPECT_EQ(t.field->text(), "originald10");
  assist().undoStack.items.set({});
  assist().undo();
  EXPECT_TRUE(t.logged("Undo: stack empty"));
  // Three undo calls, three sounds: the call that found the stack empty is counted too.
  EXPECT_EQ(t.sounds().size(), 3u);
}

// Of 25 history entries the first 20 are taken in stored order. The timestamps rise from 0, so t0
// at the front shows that the list is not sorted by time.
TEST_F(TextAssistTest, ClipboardListsFromTheHistoryAndThePinnedKey) {
  std::string history = "[";
  for (int i = 0; i < 25; ++i)
    history += std::string(i ? "," : "") + R"({"id":")" + platform::UUID::random().uuidString() + R"(","text":"t)" +
               std::to_string(i) + R"(","timestamp":)" + std::to_string(i) + R"(,"mode":"raw"})";
  t.appSetRawJSON(K::transcriptionHistory, history + "]");
  assist().loadClipboardItems();
  ASSERT_EQ(assist().clipboard.recent->size(), 20u);
  EXPECT_EQ(assist().clipboard.recent->front().text, "t0");
  EXPECT_EQ(assist().clipboard.recent->back().text, "t19");
  EXPECT_TRUE(t.logged("Loaded 20 clipboard items, 0 pinned"));

  const ClipboardItem first = assist().clipboard.recent->front();
  assist().pinClipboardItem(first);
  assist().pinClipboardItem(first);  // already pinned: only leaves the recent list
  EXPECT_EQ(assist().clipboard.pinned->size(), 1u);
  EXPECT_TRUE(assist().clipboard.pinned->front().isPinned);
  // Blanks count as text and are pinned; the empty string is refused. That makes two pins, with
  // the newest in front.
  assist().addCustomClipboardItem("   ");
  assist().addCustomClipboardItem("");
  EXPECT_EQ(assist().clipboard.pinned->size(), 2u);
  EXPECT_EQ(assist().clipboard.pinned->front().source, ClipboardItemSource::custom);

  // Emptying the held list leaves the stored one alone, so what comes back shows that pinning and
  // adding each saved. Pinning did not touch the history either, so the item returns to the recent
  // list as well.
  assist().clipboard.pinned.set({});
  assist().loadClipboardItems();  // reloaded from the stored list, the same id in both lists
  ASSERT_EQ(assist().clipboard.pinned->size(), 2u);
  EXPECT_EQ(assist().clipboard.pinned->at(1).id, first.id);
  EXPECT_EQ(assist().clipboard.recent->front().id, first.id);

  assist().unpinClipboardItem(first);
  EXPECT_EQ(assist().clipboard.pinned->size(), 1u);
  // An unreadable pinned list keeps what is held.
  t.appSetRawJSON(Constants::KeyboardKeys::pinnedClipboardItems, R"([{"id":"x"}])");
  // The two lists load independently: the recent one empties with the history although the pinned
  // one could not be read.
  t.appSetRawJSON(K::transcriptionHistory, "[]");
  assist().loadClipboardItems();
  EXPECT_EQ(assist().clipboard.pinned->size(), 1u);
  EXPECT_TRUE(assist().clipboard.recent->empty());

  assist().insertClipboardItem(assist().clipboard.pinned->front());
  EXPECT_EQ(t.field->text(), "   ");
}

// Assigning to the part's state must reach observers of the view model, and the view model's own
// names must show the same values.
TEST_F(TextAssistTest, TheViewModelPublishesThePartsStateAsItsOwn) {
  // The views observe the view model: each change of the part's state redraws them, except the
  // undo stack's, which only the undo button observes (a delete key redraws nothing else).
  int announced = 0;
  platform::ScopedConnection observing = vm->objectDidChange().connect([&] { ++announced; });
  assist().isAIProcessing = true;
  assist().sentencePredictions = std::vector<std::string>{"soon."};
  assist().clipboard.recent = std::vector<ClipboardItem>{};
  EXPECT_EQ(announced, 3);
  EXPECT_TRUE(vm->isAIProcessing.get());
  EXPECT_EQ(vm->sentencePredictions.get(), std::vector<std::string>{"soon."});

  // Pushed through the view model and found in the part's stack, with the count of announcements
  // still at three.
  vm->pushUndo("gone", false);
  EXPECT_EQ(announced, 3);
  EXPECT_EQ(assist().undoStack.size(), 1u);
}
