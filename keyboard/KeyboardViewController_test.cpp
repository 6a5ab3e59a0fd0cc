// The controller on its page: heights per face and settings, the activity flags, and the
// appearance that the page's visibility and the next-keyboard switch drive.
#include "keyboard/KeyboardTestSupport.h"
#include "keyboard/KeyboardViewController.h"
#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/prediction/NGramPredictor.h"
#include "keyboard/prediction/PersistedNGramData.h"
#include "platform/ui/TestHost.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::keyboard;
using namespace orvale::ui;
using orvale::keyboard::testing::KeyboardHome;
namespace K = Constants::Keys;
namespace KK = Constants::KeyboardKeys;

namespace {

// Members are destroyed in reverse order of declaration, so the order here matters: `t` is built
// from the host's loop and clock and must go before the host. The controller stands first and
// would therefore outlive both, which `TearDown` prevents by dropping it early. Each test that
// renders has to assign `controller` before it first asks the host for a node.
struct ControllerTest : ::testing::Test {
  std::shared_ptr<KeyboardViewController> controller;
  // The builder looks `controller` up when the scene is built, not when the fixture is
  // constructed. That lets a test assign a new controller later and have the same host show it.
  TestHost host{Builder([this](Context& c) { return controller->scene()(c); })};
  KeyboardHome t{host.loop(), host.clock()};
  std::shared_ptr<platform::UserDefaults> own = std::make_shared<platform::UserDefaults>(t.home.path() / "own.sqlite");

  void TearDown() override { controller.reset(); }
  // Builds a controller on the fixture's field, defaults and clock and runs `viewDidLoad`, so the
  // face and the height are settled when it returns. It does not store the result: a test that
  // wants it on the page assigns it to `controller`. With `suite` false the dependencies are made
  // without the app group's defaults.
  std::shared_ptr<KeyboardViewController> make(bool suite = true, std::function<void()> flushLearning = {}) {
    KeyboardViewController::Dependencies d;
    d.flushLearning = std::move(flushLearning);
    t.withSuite = suite;
    d.model = t.dependencies();
    d.ownDefaults = own;
    d.hostField = t.field;
    auto c = KeyboardViewController::create(std::move(d));
    c->viewDidLoad();
    return c;
  }
  // Counts exact matches of the whole message, so that a line logged twice fails a test that a
  // mere search for it would pass.
  std::size_t logCount(std::string_view text) const {
    return static_cast<std::size_t>(std::count_if(t.logs.begin(), t.logs.end(), [&](auto& l) { return l.message == text; }));
  }
};

}  // namespace

TEST_F(ControllerTest, HeightsByFaceAndTypingSettings) {
  struct Case {
    const char* name;
    std::optional<std::string> theme;
    // Held as property list values rather than Bools so that a case can store the wrong type; an
    // empty optional leaves the key absent.
    std::optional<platform::PropertyListValue> toolbar, predictions;
    double typing;
  };
  // Each hidden row takes its own height off the base of 313, or 263 when compact. Compact without
  // the toolbar is 263 - 36 = 227, without either row 263 - 36 - 26 = 201, and normal without
  // either 313 - 60 - 36 = 217. "Compact" with a capital is not the stored spelling, so it counts
  // as normal: 313 - 36 = 277. A text or an integer zero does not hide a row.
  const std::vector<Case> cases{
      {"nothing stored", std::nullopt, std::nullopt, std::nullopt, 313},
      {"compact without toolbar", "compact", false, std::nullopt, 227},
      {"normal without either", "normal", false, false, 217},
      {"compact without either", "compact", false, false, 201},
      {"unknown theme", "Compact", std::nullopt, false, 277},
      {"a stored text is no Bool", std::nullopt, "false", platform::PropertyListValue(std::int64_t{0}), 313},
      {"shown rows reduce nothing", "compact", true, true, 263},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one suite, so a value left from the case before would leak into one that
    // means the key to be absent.
    for (auto k : {KK::keyboardThemeSize, K::keyboardShowOrvaleBar, K::keyboardShowPredictionRow})
      t.appSuite->removeObject(std::string(k));
    if (c.theme) t.appSet(KK::keyboardThemeSize, *c.theme);
    if (c.toolbar) t.appSet(K::keyboardShowOrvaleBar, *c.toolbar);
    if (c.predictions) t.appSet(K::keyboardShowPredictionRow, *c.predictions);
    // A local controller that hides the fixture's member; the heights are asked for directly and
    // nothing is rendered.
    auto controller = make();
    EXPECT_EQ(controller->keyboardHeight(KeyboardDisplayMode::voice), 260);
    EXPECT_EQ(controller->keyboardHeight(KeyboardDisplayMode::typing), c.typing);
  }
  // The compact size is stored, yet a controller made without the suite cannot read it and falls
  // back to the full 313.
  t.appSet(KK::keyboardThemeSize, "compact");
  EXPECT_EQ(make(false)->keyboardHeight(KeyboardDisplayMode::typing), 313);
}

TEST_F(ControllerTest, OpensWithTheRememberedFace) {
  controller = make();
  EXPECT_EQ(controller->currentDisplayMode, KeyboardDisplayMode::voice);
  EXPECT_EQ(controller->height.get(), 260);
  // The remembered face and the size settings have to be stored before `make`, because
  // `viewDidLoad` settles the face and its first height.
  t.appSet(KK::lastKeyboardMode, "typing");
  t.appSet(KK::keyboardThemeSize, "compact");
  t.appSet(K::keyboardShowOrvaleBar, false);
  controller = make();
  EXPECT_EQ(controller->currentDisplayMode, KeyboardDisplayMode::typing);
  // Typing face, compact, toolbar hidden: 263 - 36 = 227. The next lines check that the rendered
  // keyboard has the same height and shows the typing face.
  EXPECT_EQ(controller->height.get(), 227);
  EXPECT_EQ(host.get(byId("keyboard")).number(prop::height), 227);
  EXPECT_EQ(host.get(byId("keyboard.typingFace")).number(prop::opacity), 1);
  // The stored mode is matched exactly: "Typing" with a capital is not recognised and the keyboard
  // opens with the voice face.
  t.appSet(KK::lastKeyboardMode, "Typing");
  EXPECT_EQ(make()->currentDisplayMode, KeyboardDisplayMode::voice);
}

TEST_F(ControllerTest, AFaceChangeResizesOnceAndRefreshAlwaysAnimates) {
  controller = make();
  // The voice face is already shown at its height of 260, so asking for it again must neither
  // animate nor log.
  controller->updateHeight(KeyboardDisplayMode::voice);
  EXPECT_EQ(controller->heightAnimations, 0);
  EXPECT_FALSE(t.loggedContaining("Height changed"));
  host.tap(byId("voice.keyboardSwitch"));
  EXPECT_EQ(controller->currentDisplayMode, KeyboardDisplayMode::typing);
  EXPECT_EQ(controller->height.get(), 313);
  EXPECT_EQ(controller->heightAnimations, 1);
  EXPECT_TRUE(t.logged("Height changed: 260 -> 313 (typing)"));
  EXPECT_EQ(t.stored(KK::lastKeyboardMode), "typing");
  // Unlike `updateHeight`, a refresh re-applies the constant even when it is unchanged: one
  // animation from the face change plus two refreshes makes three, with the height still 313.
  controller->refreshHeight();
  controller->refreshHeight();
  EXPECT_EQ(controller->heightAnimations, 3);
  EXPECT_EQ(controller->height.get(), 313);
}

TEST_F(ControllerTest, ActivityFlagsAndFullAccessChangesAreLoggedOnlyOnChange) {
  controller = make();
  // The flags are published by `viewDidLoad` alone; nothing has been rendered or shown yet.
  EXPECT_TRUE(t.appSuite->boolForKey(std::string(KK::keyboardIsActive)));
  EXPECT_FALSE(t.appSuite->boolForKey(std::string(KK::keyboardHasFullAccess)));
  // Reading a Bool gives false for an absent key too, so the key's presence is checked separately:
  // the keyboard must write the false.
  EXPECT_TRUE(t.has(KK::keyboardHasFullAccess));
  EXPECT_FALSE(t.loggedContaining("Full Access status changed"));

  host.toggle(byId("host.fullAccess"), true);
  EXPECT_TRUE(own->boolForKey(std::string(KeyboardViewController::kHasFullAccessKey)));
  // Two more updates with the value unchanged must leave the count of log lines at one.
  controller->updateActivityFlags();
  controller->updateActivityFlags();
  EXPECT_TRUE(t.appSuite->boolForKey(std::string(KK::keyboardHasFullAccess)));
  EXPECT_EQ(logCount("Full Access status changed: true"), 1u);
  // Kept in the keyboard's own defaults for the next run.
  EXPECT_TRUE(make()->hasFullAccess());
}

TEST_F(ControllerTest, TheFullAccessSwitchReachesTheViewModel) {
  controller = make();
  EXPECT_FALSE(controller->viewModel->hasFullAccess.get());
  // Nothing is recording, so the main action stops at the missing Full Access and raises the
  // notice instead of going on to the app.
  controller->viewModel->handleMainAction();
  EXPECT_TRUE(host.exists(byId("fullAccessNotice")));
  host.toggle(byId("host.fullAccess"), true);
  EXPECT_TRUE(controller->viewModel->hasFullAccess.get());
  EXPECT_FALSE(host.exists(byId("fullAccessNotice")));
  // The next keyboard starts with it.
  EXPECT_TRUE(make()->viewModel->hasFullAccess.get());
}

TEST_F(ControllerTest, ThePagesVisibilityIsTheKeyboardsAppearance) {
  controller = make();
  // Rendering the scene is what tells the controller that its page is visible; before it the
  // keyboard has not appeared.
  host.tree();
  EXPECT_TRUE(controller->isAppeared());  // the headless scene is active
  EXPECT_TRUE(controller->viewModel->tethraStatusCheckTimer);
  EXPECT_TRUE(t.logged("Keyboard appeared - refreshing state"));

  // Dictating, then hidden: status checks and the result time-out stop, the level polling not.
  auto vm = controller->viewModel;
  // The dictation's start creates the level timer. The time-out and the app checks normally begin
  // when it is stopped, but stopping would drop that timer, so the test starts them by hand to
  // have all of them running at once. `isWaitingForResult` must be set before `startAppChecks`,
  // which otherwise creates no timer.
  vm->startTethraDictation();
  vm->startTethraTimeout();
  vm->isWaitingForResult = true;
  vm->startAppChecks();
  ASSERT_TRUE(vm->appCheckTimer);
  host.setScenePhase(ScenePhase::background);
  EXPECT_FALSE(controller->isAppeared());
  EXPECT_FALSE(vm->tethraStatusCheckTimer);
  EXPECT_FALSE(vm->tethraTimeoutTimer);
  EXPECT_FALSE(vm->appCheckTimer);
  EXPECT_TRUE(vm->audioLevelReadTimer);

  // A status left for automatic insertion is inserted when the keyboard shows again.
  t.appSetRawJSON(KK::processingStatus, R"({"isProcessing":false,"currentStep":"complete","retryAttempt":0,
      "maxRetries":3,"pendingAutoInsert":true,"lastCompletedText":"welcome back"})");
  // No edit flag is stored, so the text goes in as a dictation would rather than replacing the
  // field.
  host.setScenePhase(ScenePhase::active);
  EXPECT_TRUE(controller->isAppeared());
  EXPECT_EQ(t.field->text(), "welcome back");
}

TEST_F(ControllerTest, GoingToTheBackgroundSavesWhatWasLearnedAtOnce) {
  // Declared before the log that runs on its executor, so that the pool outlives the log.
  boost::asio::thread_pool logPool{1};
  KeyboardLogWriter log{[this] { return std::optional(t.container); }, host.clock(), logPool.get_executor()};
  NGramPredictor predictor(std::make_shared<AppGroupDefaults>(t.home.paths()), log, host.clock(), host.loop().get_executor());
  // The callback holds the local predictor by reference, while the controller is a member of the
  // fixture and lives longer. The controller is therefore reset before this test returns.
  controller = make(true, [&predictor] { predictor.flush(); });
  host.tree();
  ASSERT_TRUE(controller->isAppeared());

  // The coroutine runs on the host's loop, which no other thread drives. Waiting on the future
  // without running the loop would block forever, so the loop is stepped until the future is
  // ready.
  auto learned = boost::asio::co_spawn(host.loop(), predictor.learn("quokkas nibble carrots", "en"), boost::asio::use_future);
  while (learned.wait_for(std::chrono::seconds(0)) != std::future_status::ready) host.loop().run_one();
  learned.get();
  const std::string key(Constants::Keys::learnedNGrams);
  EXPECT_FALSE(t.has(key));  // the save waits 2 s on the clock, which stands still here

  host.setScenePhase(ScenePhase::background);
  // The clock has not moved, so the stored data can come only from the flush on disappearance. The
  // pair "quokkas nibble" was learned once, hence the count of 1.
  auto stored = t.appSuite->dataForKey(key);
  ASSERT_TRUE(stored);
  EXPECT_EQ(PersistedNGramData::decode(*stored).bigramsByLanguage.at("en").at("quokkas").at("nibble"), 1);
  controller.reset();
  log.flush();
  logPool.join();  // the log's queue is done before the log goes
}

// Hiding by the next-keyboard switch takes the keyboard off the page and counts as a
// disappearance, although the page itself stays visible. The button that brings it back must undo
// both.
TEST_F(ControllerTest, TheNextKeyboardHidesThisOneUntilItIsBroughtBack) {
  controller = make();
  // No key of either face switches keyboards on the page: the switch is the controller's.
  controller->advanceToNextInputMode();
  EXPECT_FALSE(host.exists(byId("keyboard")));
  EXPECT_FALSE(controller->isAppeared());
  host.tap(byId("host.showKeyboard"));
  EXPECT_TRUE(host.exists(byId("keyboard")));
  EXPECT_TRUE(controller->isAppeared());
}

TEST_F(ControllerTest, TheUsersTypingReachesTheViewModelsField) {
  controller = make();
  // The view model's hold on the field is weak and can be lost. Emptying it here shows that the
  // user's typing alone is enough to hand the field over again.
  controller->viewModel->textDocumentProxy.reset();
  host.type(byId("host.field"), "hello world", 5);
  EXPECT_EQ(t.field->text(), "hello world");
  EXPECT_EQ(t.field->cursor(), 5u);
  ASSERT_EQ(controller->viewModel->textDocumentProxy.lock(), t.field);  // handed over again on the change
  EXPECT_EQ(controller->viewModel->fieldText(), "hello world");
  // The page gets the keyboard's edit and the cursor (UTF-16 units), not the whole text again.
  const double revision = host.get(byId("host.field")).number(prop::revision).value_or(-1);
  // The cursor stands at 5, after "hello", so the comma goes in there and the cursor moves to 6.
  // The page must receive the new revision with offset 5 and the inserted text, without a `value`.
  t.field->insertText(",");
  const auto& node = host.get(byId("host.field"));
  EXPECT_FALSE(node.has(prop::value));
  EXPECT_EQ(node.number(prop::revision), revision + 1);
  ASSERT_TRUE(node.prop(prop::edits) && node.prop(prop::inserts));
  EXPECT_EQ(std::get<std::vector<double>>(*node.prop(prop::edits)), (std::vector<double>{revision + 1, 5, 0}));
  EXPECT_EQ(std::get<std::vector<std::string>>(*node.prop(prop::inserts)), std::vector<std::string>{","});
  EXPECT_EQ(node.number(prop::selection), 6);
  EXPECT_EQ(t.field->text(), "hello, world");
  // A page that lost track asks again and gets the whole text.
  Event askAgain;
  // A text change with the flag set is a request for the whole text, not an edit, so the field
  // must keep its contents.
  askAgain.kind = EventKind::TextChange;
  askAgain.flag = true;
  host.send(host.get(byId("host.field")), askAgain);
  EXPECT_EQ(host.get(byId("host.field")).string(prop::value), "hello, world");
  EXPECT_EQ(t.field->text(), "hello, world");
}

TEST_F(ControllerTest, EveryChangeOfTheFieldReachesTheTypingContext) {
  controller = make();
  auto& context = controller->viewModel->currentTypingContext;
  t.field->userDidEdit("yesterday yessed", 16);
  EXPECT_EQ(context.get(), "yesterday yessed");
  // The field emptied (a message sent), then a dictation put in through the proxy: the
  // suggestions for the old words must not stay.
  t.field->userDidEdit("", 0);
  EXPECT_EQ(context.get(), "");
  t.field->insertText("Dictated words");
  EXPECT_EQ(context.get(), "Dictated words");
  t.field->deleteBackward();
  EXPECT_EQ(context.get(), "Dictated word");
  // "Dictated word" has 13 characters with the cursor at the end; moving back 5 leaves the 8 of
  // "Dictated" before it. The context is the text before the cursor, so a move changes it without
  // any edit.
  t.field->adjustTextPositionByCharacterOffset(-5);
  EXPECT_EQ(context.get(), "Dictated");
}

TEST_F(ControllerTest, EditsMadeAsOneAnnounceTheTypingContextOnceAndOnlyAChange) {
  controller = make();
  auto& vm = *controller->viewModel;
  t.field->userDidEdit("the meetnig", 11);
  std::vector<std::string> heard;
  platform::ScopedConnection listening;
  // Declared after `heard`, which its callback writes to, so the connection is cut before the
  // vector is destroyed.
  listening = vm.currentTypingContext.didChange().connect([&](const std::string& s) { heard.push_back(s); });
  {
    // A correction: the word's deletions and its replacement, then the space.
    KeyboardViewModel::ContextHold hold(vm);
    // "meetnig" has seven letters, so seven deletions leave "the ". Inside the hold none of these
    // nine edits may be announced, and the context still reads as before.
    for (int i = 0; i < 7; ++i) t.field->deleteBackward();
    t.field->insertText("meeting");
    t.field->insertText(" ");
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(vm.currentTypingContext.get(), "the meetnig");
  }
  // Leaving the block ends the hold, and the final text is announced as one change without the
  // steps between.
  EXPECT_EQ(heard, std::vector<std::string>{"the meeting "});
  // A cursor move that leaves the text before it as it was is no change of the context.
  t.field->userDidEdit("the meeting ", 12);
  vm.updateTypingContext();
  EXPECT_EQ(heard.size(), 1u);
}
