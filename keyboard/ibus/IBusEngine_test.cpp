// The engine over a private IBus daemon, with libibus apps standing in for real ones: what an
// app receives for the keys it sends, the suggestions in its candidate window, a dictation's
// result and the focus rules around it, password fields, apps without surrounding text.
#include "keyboard/ibus/testing/IBusRig.h"

#include "core/Constants.h"
#include "keyboard/ibus/IBusFieldKind.h"
#include "platform/InputStageTimer.h"

#include <gtest/gtest.h>
#include <ibus.h>

namespace orvale::keyboard::testing {
namespace {

namespace K = Constants::Keys;

constexpr unsigned kCtrlAlt = IBUS_CONTROL_MASK | IBUS_MOD1_MASK;

// BackSpace right after the key that corrected a word puts the typed word back, as the
// keyboard's undo offer does: the space or mark that ended the word becomes a space, a line
// break stays a line break. After Return that holds where the field shows the line break; a
// one-line entry acted on Return (and a field that does not send its text may be a terminal
// that ran the line), so there BackSpace deletes a character as it would anyway.
TEST(IBusEngine, TypingCorrectsTheWordAndBackSpaceUndoesTheCorrection) {
  struct Case {
    unsigned endKey;
    bool surrounding, multiLine;
    std::string corrected, undone, thenBackSpace;
  };
  const Case cases[] = {
      {IBUS_KEY_space, true, false, "the ", "teh ", "teh"},
      {IBUS_KEY_space, false, false, "the ", "teh ", "teh"},
      {IBUS_KEY_period, true, false, "the.", "teh ", "teh"},
      {IBUS_KEY_Return, true, true, "the\n", "teh\n", "teh"},
      {IBUS_KEY_Return, false, true, "the\n", "the", "th"},
      {IBUS_KEY_Return, true, false, "the", "th", "t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.surrounding ? "with" : "without") + " surrounding text, " +
                 (c.multiLine ? "a text view" : "a one-line entry") + ", ending " + c.corrected);
    IBusRig rig;
    rig.home.corrections["teh"] = "the";
    auto app = rig.app({.surroundingText = c.surrounding, .multiLine = c.multiLine});
    app->type("teh");
    EXPECT_TRUE(app->press(c.endKey));
    const int activations = c.endKey == IBUS_KEY_Return && !c.multiLine ? 1 : 0;
    ASSERT_TRUE(app->pump([&] { return app->text() == c.corrected && app->activations == activations; }))
        << app->text() << ", " << app->activations << " activations";
    EXPECT_EQ(app->passedKeys, 0u);
    // Deleting went by the route the app offers.
    if (c.surrounding) EXPECT_GT(app->deletions, 0);
    else EXPECT_FALSE(app->forwardedKeys.empty());
    EXPECT_TRUE(app->press(IBUS_KEY_BackSpace));
    ASSERT_TRUE(app->pump([&] { return app->text() == c.undone; })) << app->text();
    // A second BackSpace is a plain delete.
    EXPECT_TRUE(app->press(IBUS_KEY_BackSpace));
    ASSERT_TRUE(app->pump([&] { return app->text() == c.thenBackSpace; })) << app->text();
  }
}

// The engine picked again while a field has focus (as `ibus engine orvale` does): IBus makes a
// new engine for the field, and the keys that follow are typed through it as before, none lost
// to the one it replaces.
TEST(IBusEngine, KeysAfterTheEngineIsPickedAgainGoWhereTheFieldIs) {
  IBusRig rig;
  rig.home.corrections["teh"] = "the";
  auto app = rig.app();
  IBusBus* bus = ibus_bus_new();
  ASSERT_TRUE(ibus_bus_is_connected(bus));
  std::string expected;
  for (const char* words : {"teh cat ", "sat on ", "teh mat "}) {
    ASSERT_TRUE(rig.pickGlobalEngine(bus));
    app->type(words);
    expected += std::string(words) == "teh cat " ? "the cat " : std::string(words) == "teh mat " ? "the mat " : words;
    ASSERT_TRUE(app->pump([&] { return app->text() == expected; })) << app->text();
  }
  EXPECT_EQ(app->passedKeys, 0u);
  g_object_unref(bus);
}

// A key's commit waits on nothing it does not need: a letter or a mark that ends no word goes
// out without reading the settings (each read asks the settings file whether it changed); the
// keys whose text a setting decides read it.
TEST(IBusEngine, OnlyTheKeysASettingDecidesReadTheSettings) {
  struct Case {
    unsigned keyval;
    std::string expected;
    bool readsSettings;
  };
  const Case cases[] = {
      {IBUS_KEY_k, "hek", false},
      {IBUS_KEY_parenleft, "hek(", false},
      {IBUS_KEY_minus, "hek(-", false},
      {IBUS_KEY_minus, "hek(\u2014", true},       // smart punctuation makes two dashes one
      {IBUS_KEY_quotedbl, "hek(\u2014\u201D", true},  // and straight quotes curly
      {IBUS_KEY_space, "hek(\u2014\u201D ", false},    // after no word: nothing to correct
  };
  IBusRig rig;
  auto app = rig.app();
  int handled = 0;
  auto counting = rig.keyboard->keyHandled().connect([&] { ++handled; });
  app->type("he");
  ASSERT_TRUE(app->pump([&] { return handled == 2; }));
  platform::InputStageRecorder stages;
  platform::InputStageRecorder::install(&stages);
  for (const auto& c : cases) {
    stages.reset();
    const int before = handled;
    EXPECT_TRUE(app->press(c.keyval));
    ASSERT_TRUE(app->pump([&] { return handled > before && app->text() == c.expected; })) << app->text();
    EXPECT_EQ(stages.nanos[static_cast<std::size_t>(platform::InputStage::settings)] > 0, c.readsSettings) << c.expected;
  }
  platform::InputStageRecorder::install(nullptr);
}

// A key is handled while IBus waits for the engine's answer to it: every edit it makes (an
// autocorrection's deletes and commits, an undo, a forwarded BackSpace where the field sends no
// text) reaches the app before that answer, so the app holds the key's text when its key event
// returns, and nothing waits for a later turn of the keyboard.
TEST(IBusEngine, AKeysEditsReachTheAppBeforeTheEnginesAnswerToTheKey) {
  struct Case {
    unsigned keyval;
    std::string expected;
  };
  const Case cases[] = {
      {IBUS_KEY_t, "t"},
      {IBUS_KEY_e, "te"},
      {IBUS_KEY_h, "teh"},
      {IBUS_KEY_space, "the "},      // corrected: the word deleted and committed again
      {IBUS_KEY_BackSpace, "teh "},  // the correction undone
      {IBUS_KEY_BackSpace, "teh"},   // a plain delete
      {IBUS_KEY_period, "teh."},     // the word put back is kept
      {IBUS_KEY_Return, "teh.\n"},
      {IBUS_KEY_a, "teh.\na"},
  };
  for (const bool surrounding : {true, false}) {
    SCOPED_TRACE(surrounding ? "a field that sends its text" : "a field that sends none");
    IBusRig rig;
    rig.home.corrections["teh"] = "the";
    auto app = rig.app({.surroundingText = surrounding, .multiLine = true});
    for (const auto& c : cases) {
      EXPECT_TRUE(app->press(c.keyval));
      EXPECT_EQ(app->text(), c.expected);
      // The app's answers (its surrounding text) are taken before the next key, as typing allows.
      ASSERT_TRUE(app->pump([&] { return app->text() == c.expected; }));
    }
  }
}

// A key asks whether the settings file changed once at most, however many of the settings and
// of what autocorrect leaves alone it reads (the word-ending keys read both); the next key asks
// again, so a change the app made between two keys is seen by the second.
TEST(IBusEngine, EachKeyAsksTheSuitesVersionOnceAndTheNextKeySeesTheAppsChange) {
  struct Case {
    unsigned keyval;
    std::string expected;
  };
  const Case cases[] = {
      {IBUS_KEY_t, "t"},          {IBUS_KEY_e, "te"},          {IBUS_KEY_h, "teh"},
      {IBUS_KEY_space, "the "},  // corrected
      {IBUS_KEY_BackSpace, "teh "}, {IBUS_KEY_h, "teh h"},    {IBUS_KEY_period, "teh h."},
      {IBUS_KEY_Return, "teh h.\n"},
  };
  IBusRig rig;
  rig.home.corrections["teh"] = "the";
  auto app = rig.app({.multiLine = true});
  int handled = 0;
  auto counting = rig.keyboard->keyHandled().connect([&] { ++handled; });
  const auto& cache = *rig.home.services->settingsCache;
  for (const auto& c : cases) {
    const auto asked = cache.versionsAsked();
    const int before = handled;
    EXPECT_TRUE(app->press(c.keyval));
    ASSERT_TRUE(app->pump([&] { return handled > before && app->text() == c.expected; })) << app->text();
    EXPECT_LE(cache.versionsAsked(), asked + 1) << c.expected << ": the key asked more than once";
  }
  // The app keeps the word: the very next word-ending key sees it.
  rig.home.setApp("personalDictionaryWords", std::vector<std::string>{"teh"});
  app->type(" teh ");
  ASSERT_TRUE(app->pump([&] { return app->text() == "teh h.\n teh "; })) << app->text();
}

TEST(IBusEngine, SuggestionsShowInTheCandidateWindowAndANumberKeyTakesOne) {
  IBusRig rig;
  std::vector<std::string> accepted;
  rig.home.services->predict = [](PredictionInput, std::optional<std::string>,
                                  std::string) -> boost::asio::awaitable<std::vector<Prediction>> {
    std::vector<Prediction> out;
    for (const char* w : {"hello", "help", "helmet", "held"}) {
      Prediction p;
      p.id = platform::UUID::random();
      p.text = w;
      out.push_back(p);
    }
    co_return out;
  };
  rig.home.services->reportAccepted = [&](std::string a, std::optional<std::string>) { accepted.push_back(a); };
  auto app = rig.app();
  app->setText("Say ");
  app->type("hel");
  ASSERT_TRUE(rig.pumpPaused(*app, [&] { return app->candidatesVisible && app->candidates.size() == 3; }));
  EXPECT_EQ(app->candidates, (std::vector<std::string>{"hello", "help", "helmet"}));
  EXPECT_TRUE(app->press(IBUS_KEY_2));
  ASSERT_TRUE(app->pump([&] { return app->text() == "Say help "; }))
      << app->text() << " after " << ::testing::PrintToString(app->commits) << ", " << app->deletions << " deletions, "
      << ::testing::PrintToString(app->forwardedKeys);
  EXPECT_EQ(accepted, std::vector<std::string>{"help"});
  // After a space the number keys type digits again.
  ASSERT_TRUE(rig.pumpPaused(*app, [&] { return app->candidatesVisible; }));
  app->type("2");
  ASSERT_TRUE(app->pump([&] { return app->text() == "Say help 2"; })) << app->text();
  // A click in the window takes the same way.
  app->type("x");
  ASSERT_TRUE(rig.pumpPaused(*app, [&] { return app->text() == "Say help 2x" && app->candidatesVisible; }));
  rig.keyboard->candidateClicked(*rig.keyboard->focusedContext(), 0);
  ASSERT_TRUE(app->pump([&] { return app->text() == "Say help hello "; })) << app->text();
}

// Every message IBus carries to the app queues before the next key's commit, so a key whose
// candidates are the ones already shown (or none, as before) sends nothing for the window.
TEST(IBusEngine, AnUnchangedCandidateWindowIsNotSentAgain) {
  IBusRig rig;
  auto words = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"alpha", "beta", "gamma"});
  rig.home.services->predict = [words](PredictionInput, std::optional<std::string>,
                                       std::string) -> boost::asio::awaitable<std::vector<Prediction>> {
    std::vector<Prediction> out;
    for (const auto& w : *words) {
      Prediction p;
      p.id = platform::UUID::random();
      p.text = w;
      out.push_back(p);
    }
    co_return out;
  };
  auto app = rig.app();
  app->type("q");
  ASSERT_TRUE(rig.pumpPaused(*app, [&] { return app->candidatesVisible && app->candidates.size() == 3; }));
  rig.settlePaused(*app);
  const int shown = app->tableMessages;
  for (const char* key : {"r", "s", "t"}) {  // each key and its pause
    app->type(key);
    ASSERT_TRUE(app->pump([&] { return app->text().ends_with(key); })) << app->text();
    rig.settlePaused(*app);
  }
  EXPECT_EQ(app->text(), "qrst");
  EXPECT_EQ(app->tableMessages, shown) << "the same three candidates were sent again";
  words->clear();
  app->type("u");
  ASSERT_TRUE(rig.pumpPaused(*app, [&] { return !app->candidatesVisible; }));
  rig.settlePaused(*app);
  const int hidden = app->tableMessages;
  app->type("vw");
  ASSERT_TRUE(app->pump([&] { return app->text() == "qrstuvw"; })) << app->text();
  rig.settlePaused(*app);
  EXPECT_EQ(app->tableMessages, hidden) << "the hidden window was hidden again";
}

// While keys come, each sends the app its edit and nothing else: the candidate window waits for
// a pause in the typing, then shows what the text calls for, and the next keys again send only
// their edits until the next pause brings the window up to date.
TEST(IBusEngine, WhileKeysComeEachSendsOnlyItsEditAndTheWindowFollowsThePause) {
  IBusRig rig;
  auto words = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"hello", "help", "helmet"});
  rig.home.services->predict = [words](PredictionInput, std::optional<std::string>,
                                       std::string) -> boost::asio::awaitable<std::vector<Prediction>> {
    std::vector<Prediction> out;
    for (const auto& w : *words) {
      Prediction p;
      p.id = platform::UUID::random();
      p.text = w;
      out.push_back(p);
    }
    co_return out;
  };
  auto app = rig.app();
  const int atStart = app->tableMessages;  // what the daemon itself sent at the focus
  const auto typeAndSettle = [&](const char* keys, const std::string& expected) {
    app->type(keys);
    ASSERT_TRUE(app->pump([&] { return app->text() == expected; })) << app->text();
    app->settle();  // the clock stands still: the user goes on typing
  };
  typeAndSettle("hel", "hel");
  EXPECT_EQ(app->tableMessages, atStart) << "a key sent the candidate window";
  EXPECT_EQ(app->deletions, 0);
  EXPECT_TRUE(app->forwardedKeys.empty());
  ASSERT_TRUE(rig.pumpPaused(*app, [&] { return app->candidatesVisible && app->candidates == *words; }));
  EXPECT_EQ(app->tableMessages, atStart + 1);
  *words = {"hello", "hellos", "helloed"};
  typeAndSettle("lo", "hello");
  EXPECT_EQ(app->tableMessages, atStart + 1) << "a key sent the candidate window";
  ASSERT_TRUE(rig.pumpPaused(*app, [&] { return app->candidates == *words; }));
  EXPECT_EQ(app->tableMessages, atStart + 2);
  // A space ends the word: the window goes with it at once, and a number key typed before the
  // pause is a digit.
  typeAndSettle(" 1", "hello 1");
  EXPECT_FALSE(app->candidatesVisible);
  EXPECT_EQ(app->tableMessages, atStart + 3);
}

TEST(IBusEngine, EmojiAndArabicAreCommittedWholeAndDeletedByCharacter) {
  IBusRig rig;
  auto app = rig.app();
  app->type("مرحبا 😀");
  ASSERT_TRUE(app->pump([&] { return app->text() == "مرحبا 😀"; })) << app->text();
  app->setText("a\U0001F468\u200D\U0001F469\u200D\U0001F467");
  app->settle();
  EXPECT_TRUE(app->press(IBUS_KEY_BackSpace));
  ASSERT_TRUE(app->pump([&] { return app->text() == "a"; })) << app->text();
}

TEST(IBusEngine, APasswordFieldGetsItsKeysAsTheyAreAndNoDictation) {
  IBusRig rig;
  rig.dictationReady();
  auto app = rig.app({.purpose = IBusFieldKind::password});
  app->type("hunter2 ");
  app->settle();
  EXPECT_EQ(app->text(), "hunter2 ");  // typed by the app itself
  EXPECT_EQ(app->passedKeys, 8u);
  EXPECT_TRUE(app->commits.empty());
  EXPECT_FALSE(app->candidatesVisible);
  // The shortcut is taken but refused.
  EXPECT_TRUE(app->press(IBUS_KEY_space, kCtrlAlt));
  app->settle();
  EXPECT_FALSE(rig.home.viewModel->isTethraRecording.get());
  EXPECT_TRUE(std::find(rig.home.home.appSaw.begin(), rig.home.home.appSaw.end(),
                        std::string(Constants::TethraNotifications::startDictation)) == rig.home.home.appSaw.end());
  EXPECT_EQ(rig.home.logFile().find("hunter"), std::string::npos);
  EXPECT_NE(rig.home.logFile().find("Dictation refused"), std::string::npos);
  EXPECT_TRUE(rig.home.viewModel->undoStack.items.get().empty());
}

// Without Full Access the shortcut records nothing, and the user is told where to turn it on,
// beside the field and on the desktop (an app may draw no auxiliary text).
TEST(IBusEngine, DictationWithFullAccessOffSaysWhereToTurnItOn) {
  IBusRig rig;
  rig.dictationReady();
  rig.home.viewModel->setHasFullAccess(false);
  auto app = rig.app();
  EXPECT_TRUE(app->press(IBUS_KEY_space, kCtrlAlt));
  ASSERT_TRUE(app->pump([&] { return app->auxiliaryVisible; }));
  EXPECT_NE(app->auxiliary.find("Allow Full Access"), std::string::npos) << app->auxiliary;
  ASSERT_EQ(rig.told.size(), 1u);
  EXPECT_EQ(rig.told[0], std::string(IBusKeyboard::kFullAccessTitle) + ": " + std::string(IBusKeyboard::kFullAccessHint));
  EXPECT_FALSE(rig.home.viewModel->isTethraRecording.get());
}

TEST(IBusEngine, DictationByShortcutCommitsIntoTheFieldItStartedIn) {
  IBusRig rig;
  rig.dictationReady();
  auto app = rig.app();
  EXPECT_TRUE(app->press(IBUS_KEY_space, kCtrlAlt));
  ASSERT_TRUE(app->pump([&] { return rig.home.viewModel->isTethraRecording.get(); }));
  ASSERT_TRUE(app->pump([&] { return app->auxiliaryVisible && app->auxiliary == "Listening..."; })) << app->auxiliary;
  EXPECT_TRUE(app->press(IBUS_KEY_space, kCtrlAlt));
  ASSERT_TRUE(app->pump([&] { return app->auxiliary == "Processing..."; })) << app->auxiliary;
  rig.home.home.appAnswers("complete", "Hello from the app.");
  ASSERT_TRUE(app->pump([&] { return app->text().find("Hello from the app.") != std::string::npos; })) << app->text();
}

// Two dictations in a row in one field: the second is a word of its own after the first, in a
// field that sends its text and in one that does not (the keyboard knows what it committed).
TEST(IBusEngine, ASecondDictationIsSpacedFromTheFirstsWords) {
  for (const bool surrounding : {true, false}) {
    SCOPED_TRACE(surrounding ? "the field sends its text" : "the field does not send its text");
    IBusRig rig;
    rig.dictationReady();
    auto app = rig.app({.surroundingText = surrounding});
    for (const char* said : {"org", "six"}) {
      EXPECT_TRUE(app->press(IBUS_KEY_space, kCtrlAlt));
      ASSERT_TRUE(app->pump([&] { return rig.home.viewModel->isTethraRecording.get(); }));
      EXPECT_TRUE(app->press(IBUS_KEY_space, kCtrlAlt));
      ASSERT_TRUE(app->pump([&] { return rig.home.viewModel->isWaitingForResult; }));
      rig.home.home.appAnswers("complete", said);
      ASSERT_TRUE(app->pump([&] { return app->text().ends_with(said) && !rig.home.viewModel->isWaitingForResult; })) << app->text();
      app->settle();
    }
    EXPECT_EQ(app->text(), "org six");
  }
}

// No session yet: the first shortcut asks the app for a recording, the app starts a session for
// it, and that first press is already the dictation; the second stops it and the result goes
// into the field the first press was made in.
TEST(IBusEngine, TheFirstShortcutWithoutASessionDictatesAndTheSecondStops) {
  IBusRig rig;
  rig.home.viewModel->transcriptionProvider = KeyboardAIProviderInfo{"Applespeech", std::nullopt, true};
  auto app = rig.app();
  EXPECT_TRUE(app->press(IBUS_KEY_space, kCtrlAlt));
  ASSERT_TRUE(app->pump([&] { return rig.home.home.openedURLs.size() == 1; }));
  EXPECT_TRUE(rig.home.home.openedURLs[0].starts_with("orvale://record?")) << rig.home.home.openedURLs[0];
  rig.home.home.startSession();  // the app's answer to the request
  rig.home.home.appPost(Constants::TethraNotifications::sessionStarted);
  ASSERT_TRUE(app->pump([&] { return rig.home.viewModel->isTethraRecording.get(); }));
  ASSERT_TRUE(app->pump([&] { return app->auxiliaryVisible && app->auxiliary == "Listening..."; })) << app->auxiliary;
  EXPECT_TRUE(app->press(IBUS_KEY_space, kCtrlAlt));
  ASSERT_TRUE(app->pump([&] { return app->auxiliary == "Processing..."; })) << app->auxiliary;
  rig.home.home.appAnswers("complete", "Said once.");
  ASSERT_TRUE(app->pump([&] { return app->text().find("Said once.") != std::string::npos; })) << app->text();
  EXPECT_EQ(rig.home.home.openedURLs.size(), 1u);
}

TEST(IBusEngine, AResultAfterFocusMovedWaitsForItsFieldAndNeverGoesElsewhere) {
  IBusRig rig;
  rig.dictationReady();
  auto first = rig.app({.client = "first"});
  EXPECT_TRUE(first->press(IBUS_KEY_space, kCtrlAlt));
  ASSERT_TRUE(first->pump([&] { return rig.home.viewModel->isTethraRecording.get(); }));
  EXPECT_TRUE(first->press(IBUS_KEY_space, kCtrlAlt));
  ASSERT_TRUE(first->pump([&] { return rig.home.viewModel->isWaitingForResult; }));
  // The user moves to another app while the result is processed.
  first->focusOut();
  auto second = rig.app({.client = "second"});
  ASSERT_TRUE(second->pump([&] { return rig.keyboard->focusedApp.get() == "second"; }));
  rig.home.home.appAnswers("complete", "For the first field.");
  ASSERT_TRUE(second->pump([&] { return second->auxiliaryVisible && second->auxiliary == "Text ready"; }))
      << second->auxiliary << " / second has " << second->text() << " / first has " << first->text();
  first->settle();
  EXPECT_TRUE(second->commits.empty());
  EXPECT_TRUE(first->commits.empty());
  // Typing in the second app meanwhile goes to the second app.
  second->type("ok");
  ASSERT_TRUE(second->pump([&] { return second->text() == "ok"; }));
  second->focusOut();
  first->focusIn();
  ASSERT_TRUE(first->pump([&] { return first->text().find("For the first field.") != std::string::npos; })) << first->text();
  EXPECT_EQ(second->text(), "ok");
}

TEST(IBusEngine, AWaitingResultStopsWaitingAfterTheTimeOutAndIsKeptOnTheClipboard) {
  IBusRig rig;
  rig.dictationReady();
  auto first = rig.app({.client = "first"});
  ASSERT_TRUE(rig.keyboard->focusedContext());
  const auto firstId = *rig.keyboard->focusedContext();
  first->press(IBUS_KEY_space, kCtrlAlt);
  ASSERT_TRUE(first->pump([&] { return rig.home.viewModel->isTethraRecording.get(); }));
  first->press(IBUS_KEY_space, kCtrlAlt);
  ASSERT_TRUE(first->pump([&] { return rig.home.viewModel->isWaitingForResult; }));
  first->focusOut();
  first->settle();
  rig.home.home.appAnswers("complete", "Too late.");
  ASSERT_TRUE(first->pump([&] { return rig.keyboard->proxy(firstId)->hasPending(); }));
  rig.home.clock.advance(platform::seconds(31));
  first->settle();
  first->focusIn();
  first->settle(std::chrono::milliseconds(300));
  EXPECT_TRUE(first->commits.empty());
  EXPECT_EQ(rig.kept, std::vector<std::string>{"Too late."});
  EXPECT_NE(rig.home.logFile().find("Dictation result kept on the clipboard (9 characters): its field did not have focus"),
            std::string::npos)
      << rig.home.logFile();
}

// An app that goes away while its dictation result is on its way or being typed, the daemon
// staying up: the result is kept where it can be pasted, never typed into the app that has
// focus now. Once while the result is processed, once as the waiting result goes in on focus-in.
TEST(IBusEngine, AResultWhoseAppVanishesIsKeptAndNeverGoesToTheNextApp) {
  for (const bool whileCommitting : {false, true}) {
    SCOPED_TRACE(whileCommitting ? "vanishes as the result goes in" : "vanishes while it is processed");
    IBusRig rig;
    rig.dictationReady();
    auto first = rig.app({.client = "first"});
    first->press(IBUS_KEY_space, kCtrlAlt);
    ASSERT_TRUE(first->pump([&] { return rig.home.viewModel->isTethraRecording.get(); }));
    first->press(IBUS_KEY_space, kCtrlAlt);
    ASSERT_TRUE(first->pump([&] { return rig.home.viewModel->isWaitingForResult; }));
    if (whileCommitting) {
      first->focusOut();
      first->settle();
      rig.home.home.appAnswers("complete", "Keep me.");
      ASSERT_TRUE(first->pump([&] { return rig.home.logFile().find("waits for its field") != std::string::npos; }));
      // Focus comes back and the app is gone before the commit reaches it.
      first->focusIn();
      first.reset();
    } else {
      first.reset();
    }
    auto second = rig.app({.client = "second"});
    ASSERT_TRUE(second->pump([&] { return rig.keyboard->focusedApp.get() == "second"; }));
    if (!whileCommitting) rig.home.home.appAnswers("complete", "Keep me.");
    second->settle();
    EXPECT_TRUE(second->commits.empty()) << second->text();
    // IBus tells the engine only that focus left the field; the result stops waiting for it
    // after the time-out.
    rig.home.clock.advance(platform::seconds(31));
    ASSERT_TRUE(second->pump([&] { return !rig.kept.empty(); })) << rig.home.logFile();
    EXPECT_EQ(rig.kept, std::vector<std::string>{"Keep me."});
    second->type("ok");
    ASSERT_TRUE(second->pump([&] { return second->text() == "ok"; })) << second->text();
  }
}

TEST(IBusEngine, TheEngineServesAgainAfterTheDaemonRestartsAndKeepsAWaitingResult) {
  IBusRig rig;
  rig.dictationReady();
  {
    auto app = rig.app();
    app->type("one");
    ASSERT_TRUE(app->pump([&] { return app->text() == "one"; }));
    // A result that waits for this field when IBus goes away.
    app->press(IBUS_KEY_space, kCtrlAlt);
    ASSERT_TRUE(app->pump([&] { return rig.home.viewModel->isTethraRecording.get(); }));
    app->press(IBUS_KEY_space, kCtrlAlt);
    ASSERT_TRUE(app->pump([&] { return rig.home.viewModel->isWaitingForResult; }));
    app->focusOut();
    app->settle();
    rig.home.home.appAnswers("complete", "Keep me.");
    ASSERT_TRUE(app->pump([&] { return rig.home.logFile().find("waits for its field") != std::string::npos; }));
  }
  rig.ibus.restartDaemon();
  // Its field is gone with the daemon: the result is kept where it can be pasted.
  ASSERT_TRUE(rig.home.home.waitFor([&] { return !rig.kept.empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(rig.kept, std::vector<std::string>{"Keep me."});
  // The engine connects again on its own and a new app types through it.
  std::unique_ptr<IBusTestApp> app;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!app && std::chrono::steady_clock::now() < until) {
    rig.home.home.pump();
    try {
      auto candidate = rig.app();
      candidate->type("x");
      if (candidate->pump([&] { return candidate->text() == "x"; }, std::chrono::milliseconds(500))) app = std::move(candidate);
    } catch (const std::exception&) {
    }
  }
  ASSERT_TRUE(app) << "no engine after the restart";
  EXPECT_TRUE(rig.keyboard->connected.get());
}

}  // namespace
}  // namespace orvale::keyboard::testing
