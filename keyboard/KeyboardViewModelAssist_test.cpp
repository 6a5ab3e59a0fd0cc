// Sentence predictions and AI processing through the app, the undo stack and the clipboard.
#include "keyboard/KeyboardTestSupport.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::keyboard;
using orvale::keyboard::testing::KeyboardHome;
namespace K = Constants::Keys;
namespace SP = Constants::SentencePrediction;
namespace AI = Constants::AIProcess;

namespace {

// The view model runs on a manual clock and a local event loop, so time-outs are reached without
// waiting. The member order matters: the home is built from the loop and the clock, and the view
// model is opened from the home, so they are destroyed in the reverse order.
struct AssistTest : ::testing::Test {
  boost::asio::io_context loop;
  platform::ManualClock clock;
  KeyboardHome t{loop, clock};
  std::shared_ptr<KeyboardViewModel> vm = t.open();

  // The app answers a prediction request with `answer` once the request arrived, echoing the
  // request's id first as the app does.
  void predict(std::function<void()> answer) {
    // Cleared first, so the wait below ends on this request and not on one seen earlier.
    t.appSaw.clear();
    vm->requestSentencePredictions();
    // A failed assertion here leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(t.waitFor([&] { return !t.appSaw.empty(); }));
    // The id goes first because the reader ignores every other key until the stored id is its own.
    echoRequestId();
    answer();
    // 101 steps of 0.1 s reach just past the 100-poll limit, so the loop ends even when the answer
    // is not taken.
    for (int i = 0; i < 101 && vm->isLoadingSentencePredictions.get(); ++i) t.advance(0.1);
  }
  // Without a stored request an empty id is echoed.
  void echoRequestId() { t.appSet(SP::resultRequestId, t.stored(SP::requestId).value_or("")); }
};

}  // namespace

TEST_F(AssistTest, PredictionAnswersAreTakenInTheirOrder) {
  t.field->setText("See you at");
  std::optional<std::string> seenContext;
  bool staleSuggestionsGone = false;
  // Left by an earlier request on purpose: quick suggestions win over plain results, so "old"
  // would show if the new request did not remove it.
  t.appSetRawJSON(SP::quickSuggestions, R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","type":"positive","text":"old","shortLabel":"Old"}])");
  // The observer looks at the store at the moment the notification arrives, which shows that the
  // keys were written and cleared before the post.
  t.app.observe(std::string(Constants::TethraNotifications::requestSentencePrediction), [&] {
    seenContext = t.stored(SP::context);
    staleSuggestionsGone = !t.has(SP::quickSuggestions);
    t.appSaw.push_back("request");
  });
  // First round: only plain results are stored, and they are taken in their order.
  predict([&] {
    t.appSetRawJSON(SP::results, R"(["the station.","noon."])");
    t.appSet(SP::isProcessing, false);
  });
  EXPECT_EQ(seenContext, "See you at");
  EXPECT_TRUE(staleSuggestionsGone);
  EXPECT_EQ(vm->sentencePredictions.get(), (std::vector<std::string>{"the station.", "noon."}));
  EXPECT_TRUE(vm->showSentencePredictionPanel.get());
  EXPECT_TRUE(t.logged("Typing context: 10 chars"));  // the length only, never the text

  // Second round: both forms are stored, and the quick suggestion must win over "plain".
  predict([&] {
    t.appSetRawJSON(SP::results, R"(["plain"])");
    t.appSetRawJSON(SP::quickSuggestions,
                    R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","type":"positive","text":"Sounds good!","shortLabel":"Yes"}])");
    t.appSet(SP::isProcessing, false);
  });
  EXPECT_EQ(vm->sentencePredictions.get(), std::vector<std::string>{"Sounds good!"});
  EXPECT_EQ(vm->quickSuggestions->size(), 1u);

  // Third round: an error ends the loading and is shown as it was written.
  predict([&] {
    t.appSet(SP::error, "No provider");
    t.appSet(SP::isProcessing, false);
  });
  EXPECT_EQ(vm->sentencePredictionError.get(), "No provider");
  EXPECT_FALSE(vm->isLoadingSentencePredictions.get());

  // Last round: an empty list is a complete answer. It ends the loading, and the error of the
  // round before is gone.
  predict([&] {
    t.appSet(SP::error, "");  // an empty error is no error
    t.appSetRawJSON(SP::results, "[]");
    t.appSet(SP::isProcessing, false);
  });
  EXPECT_FALSE(vm->sentencePredictionError.get());
  EXPECT_TRUE(vm->sentencePredictions->empty());
  EXPECT_FALSE(vm->isLoadingSentencePredictions.get());

  vm->insertSentencePrediction("the end.");
  // The text goes in at the cursor with a space after it and none before it.
  EXPECT_EQ(t.field->text(), "See you atthe end. ");
  EXPECT_FALSE(vm->showSentencePredictionPanel.get());
}

TEST_F(AssistTest, OnlyTheAnswerToTheCurrentRequestIsTaken) {
  t.field->setText("See you at");
  // Called directly and not through predict(), as this test writes ids and answers at moments of
  // its own.
  vm->requestSentencePredictions();
  ASSERT_TRUE(t.waitFor([&] { return t.appSaw.size() == 1; }));
  // Kept so that the first request can be answered after the second has begun.
  const auto first = t.stored(SP::requestId);
  ASSERT_TRUE(first && platform::UUID::parse(*first));
  EXPECT_FALSE(t.has(SP::resultRequestId));

  // A late answer to some older request, and an answer without an id, are left unread.
  for (std::optional<std::string> stale : {std::optional<std::string>("0E8F1D0C-4D7B-4C39-9B55-57A8A1F2B3C4"),
                                           std::optional<std::string>()}) {
    // The empty optional stands for an answer without an id, so the key is removed and not set to
    // an empty text.
    if (stale) t.appSet(SP::resultRequestId, *stale);
    else t.appSuite->removeObject(std::string(SP::resultRequestId));
    t.appSetRawJSON(SP::results, R"(["not yours"])");
    t.appSet(SP::isProcessing, false);
    // Half a second spans several polls of 0.1 s, so the reader has had its chance to take the
    // wrong answer.
    t.advance(0.5);
    EXPECT_TRUE(vm->isLoadingSentencePredictions.get());
    EXPECT_TRUE(vm->sentencePredictions->empty());
  }

  // The user asks again before any answer: the first request's reader gives the panel up.
  t.field->setText("See you at noon");
  vm->requestSentencePredictions();
  ASSERT_TRUE(t.waitFor([&] { return t.appSaw.size() == 2; }));
  const auto second = t.stored(SP::requestId);
  ASSERT_TRUE(second);
  // Two requests must differ in their id, since it is all that tells their answers apart.
  EXPECT_NE(second, first);
  EXPECT_FALSE(t.has(SP::results));  // the request clears the earlier answer's keys

  // The first request's own answer comes late: the second one does not take it.
  t.appSet(SP::resultRequestId, *first);
  t.appSetRawJSON(SP::results, R"(["the station."])");
  t.appSet(SP::isProcessing, false);
  // The store now holds a finished answer under the first id, while the second reader waits for
  // its own.
  t.advance(0.5);
  EXPECT_TRUE(vm->isLoadingSentencePredictions.get());
  EXPECT_TRUE(vm->sentencePredictions->empty());

  // The processing flag is already false from the late answer, so the right id and new results are
  // enough, and the next polls take them.
  echoRequestId();
  t.appSetRawJSON(SP::results, R"(["on the dot."])");
  t.advance(0.2);
  EXPECT_FALSE(vm->isLoadingSentencePredictions.get());
  EXPECT_EQ(vm->sentencePredictions.get(), std::vector<std::string>{"on the dot."});
  // The first reader ended without a word: no time-out comes after the answer.
  t.advance(10.5);
  // The 10.5 s just passed exceed the 10 s limit of both requests, so a reader still running would
  // have set its error by now.
  EXPECT_FALSE(vm->sentencePredictionError.get());
  EXPECT_EQ(vm->sentencePredictions.get(), std::vector<std::string>{"on the dot."});
}

TEST_F(AssistTest, APredictionTheAppNeverAnswersTimesOutAfterAHundredPolls) {
  vm->requestSentencePredictions();
  // The hundredth poll falls at 10.0 s: at 9.95 s the request is still open, and the next step to
  // 10.05 s ends it.
  t.advance(9.95);
  EXPECT_TRUE(vm->isLoadingSentencePredictions.get());
  t.advance(0.1);
  EXPECT_FALSE(vm->isLoadingSentencePredictions.get());
  EXPECT_EQ(vm->sentencePredictionError.get(), "Request timed out. Make sure Orvale app is running.");
  // The time-out changes only the keyboard's own state. The flag in the store stays as the request
  // wrote it.
  EXPECT_TRUE(t.appSuite->boolForKey(std::string(SP::isProcessing)));
}

TEST_F(AssistTest, AnAIResultReplacesTheFieldItWasMadeFor) {
  KeyboardContext both{platform::UUID::random(), "Send", "s", true, true, false};
  struct Case {
    const char* name;
    bool enterSends, enterRuns;
    bool userTypes;
    std::string field, pasteboard;
  };
  // The cases go through one view model in turn: both flags, one flag, and a field edited while
  // the app was at work.
  for (const auto& c : {Case{"both flags send a newline", true, true, false, "Better text\n", ""},
                        Case{"one flag sends nothing", true, false, false, "Better text", ""},
                        Case{"a changed field is left alone", true, false, true, "rough text!", "Better text"}}) {
    SCOPED_TRACE(c.name);
    // The pasteboard and the record of notifications are shared by the cases, so both start empty
    // each time.
    t.pasteboard->clear();
    t.appSaw.clear();
    both.enterSendsMessage = c.enterSends;
    both.enterRunsContext = c.enterRuns;
    vm->activeContext = both;
    t.field->setText("rough text");
    vm->startAIProcess();
    EXPECT_TRUE(vm->isAIProcessing.get());
    EXPECT_EQ(t.stored(AI::pendingText), "rough text");
    EXPECT_EQ(t.stored(AI::contextId), both.id.uuidString());
    ASSERT_TRUE(t.waitFor([&] { return !t.appSaw.empty(); }));
    // The edit comes after the text was sent and before the answer. "rough text!" is no longer
    // what was sent, so the result must go to the pasteboard.
    if (c.userTypes) t.field->userDidEdit("rough text!", 11);
    t.appSet(AI::status, "complete");
    t.appSet(AI::result, "Better text");
    // Posted only after the status and the result are stored, because the handler reads both when
    // it runs.
    t.appPost(AI::resultReady);
    ASSERT_TRUE(t.waitFor([&] { return !vm->isAIProcessing.get(); }));
    EXPECT_EQ(t.field->text(), c.field);
    EXPECT_EQ(t.pasteboard->string().value_or(""), c.pasteboard);
    // The keys are gone in the changed-field case too, as the answer has been used there as well.
    EXPECT_FALSE(t.has(AI::pendingText));
    EXPECT_FALSE(t.has(AI::status));
  }
  ASSERT_FALSE(vm->undoStack.items->empty());
  // The undo item holds the text that was sent and not the result.
  EXPECT_EQ(vm->undoStack.items->front(), UndoItem::aiOperation("rough text"));
}

TEST_F(AssistTest, AIProcessingNeedsAContextOrTranslationAndText) {
  // The three starts pass one guard more each time: nothing chosen, then translation without text,
  // then translation with text.
  vm->startAIProcess();
  EXPECT_TRUE(t.logged("AI Process: No active context or translation"));
  vm->isTranslationEnabled = true;
  vm->selectedLanguage = Language::french;
  vm->startAIProcess();
  EXPECT_TRUE(t.logged("AI Process: No text in field"));
  // An id from an earlier run. With translation alone the start must remove it.
  t.appSet(AI::contextId, "stale");
  t.field->setText("bonjour");
  vm->startAIProcess();
  EXPECT_TRUE(t.logged("AI Process: Starting (context: none + translate to French, 7 chars)"));
  EXPECT_FALSE(t.has(AI::contextId));
  EXPECT_EQ(t.stored(AI::targetLanguage), "fr");

  // No answer: cleared after 30 s; an error leaves the field.
  t.advance(30.01);
  // The limit is 30 s, so a step of 30.01 s lets the timer fire.
  EXPECT_FALSE(vm->isAIProcessing.get());
  EXPECT_TRUE(t.logged("AI Process: Timeout"));
  t.appSet(AI::status, "error");
  // With no result stored, the log falls back to "Unknown error".
  t.appSuite->removeObject(std::string(AI::result));
  // The handler is called directly; no notification is needed to reach the error branch.
  vm->handleAIProcessResult();
  EXPECT_TRUE(t.logged("AI Process: Error - Unknown error"));
  EXPECT_EQ(t.field->text(), "bonjour");
}

TEST_F(AssistTest, TheUndoStackKeepsTheTenNewest) {
  // Eleven pushes, d0 to d10, go onto a stack that keeps ten: d0 drops out, d10 is at the front
  // and d1 at the back.
  for (int i = 0; i < 11; ++i) vm->pushUndo("d" + std::to_string(i), false);
  ASSERT_EQ(vm->undoStack.items->size(), 10u);
  EXPECT_EQ(vm->undoStack.items->front(), UndoItem::deletion("d10"));
  EXPECT_EQ(vm->undoStack.items->back(), UndoItem::deletion("d1"));
  vm->pushAIUndo("");
  EXPECT_EQ(vm->undoStack.items->size(), 10u);

  // The cursor stands inside the text, so the undo has to clear what is on both sides of it.
  t.field->userDidEdit("new text here", 4);
  vm->pushAIUndo("original");
  vm->undo();
  EXPECT_EQ(t.field->text(), "original");
  vm->undo();
  // The second undo is a deletion, so d10 is added at the cursor and "original" stays.
  EXPECT_EQ(t.field->text(), "originald10");
  vm->undoStack.items.set({});
  vm->undo();
  EXPECT_TRUE(t.logged("Undo: stack empty"));
  // Three calls to undo() make three sounds, the one on the empty stack included.
  EXPECT_EQ(t.sounds().size(), 3u);
}

TEST_F(AssistTest, ClipboardListsFromTheHistoryAndThePinnedKey) {
  // Builds 25 records, t0 to t24, to go past the 20 that the recent list holds.
  std::string history = "[";
  for (int i = 0; i < 25; ++i)
    history += std::string(i ? "," : "") + R"({"id":")" + platform::UUID::random().uuidString() + R"(","text":"t)" +
               std::to_string(i) + R"(","timestamp":)" + std::to_string(i) + R"(,"mode":"raw"})";
  t.appSetRawJSON(K::transcriptionHistory, history + "]");
  vm->loadClipboardItems();
  ASSERT_EQ(vm->clipboard.recent->size(), 20u);
  EXPECT_EQ(vm->clipboard.recent->front().text, "t0");
  EXPECT_EQ(vm->clipboard.recent->back().text, "t19");
  EXPECT_TRUE(t.logged("Loaded 20 clipboard items, 0 pinned"));

  // A copy, because pinning takes the item out of the recent list that front() refers to.
  const ClipboardItem first = vm->clipboard.recent->front();
  vm->pinClipboardItem(first);
  vm->pinClipboardItem(first);  // already pinned: only leaves the recent list
  EXPECT_EQ(vm->clipboard.pinned->size(), 1u);
  EXPECT_TRUE(vm->clipboard.pinned->front().isPinned);
  // Spaces count as text and are pinned; the empty string on the next line is not, so the list
  // grows by one.
  vm->addCustomClipboardItem("   ");
  vm->addCustomClipboardItem("");
  EXPECT_EQ(vm->clipboard.pinned->size(), 2u);
  EXPECT_EQ(vm->clipboard.pinned->front().source, ClipboardItemSource::custom);

  // Emptied in memory only, so what the load brings back shows what the pin and add calls saved.
  vm->clipboard.pinned.set({});
  vm->loadClipboardItems();  // reloaded from the stored list, the same id in both lists
  ASSERT_EQ(vm->clipboard.pinned->size(), 2u);
  // The custom item was added last and stands first, which puts the pinned one at index 1.
  EXPECT_EQ(vm->clipboard.pinned->at(1).id, first.id);
  EXPECT_EQ(vm->clipboard.recent->front().id, first.id);

  vm->unpinClipboardItem(first);
  EXPECT_EQ(vm->clipboard.pinned->size(), 1u);
  // An unreadable pinned list keeps what is held.
  t.appSetRawJSON(Constants::KeyboardKeys::pinnedClipboardItems, R"([{"id":"x"}])");
  // The history is readable and empty, so the recent list is cleared while the pinned one stays.
  t.appSetRawJSON(K::transcriptionHistory, "[]");
  vm->loadClipboardItems();
  EXPECT_EQ(vm->clipboard.pinned->size(), 1u);
  EXPECT_TRUE(vm->clipboard.recent->empty());

  vm->insertClipboardItem(vm->clipboard.pinned->front());
  // The item left is the custom one, and its three spaces arrive unchanged.
  EXPECT_EQ(t.field->text(), "   ");
}
