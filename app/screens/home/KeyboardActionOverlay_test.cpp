/*
 * Exercises the overlay in a test host on top of a KeyboardActionHandler built with test
 * dependencies. The tests write the handler's published fields directly, then look in the host for
 * views by identifier, text or symbol. Time passes only when a test advances the host, which makes
 * the delay of the cancel button exact. Table-driven tests build a new fixture for each row, so no
 * flag or text carries over.
 */
#include "app/screens/home/KeyboardActionOverlay.h"

#include "app/tethra/KeyboardActionHandler.h"
#include "app/tethra/TethraTestSupport.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using Status = KeyboardActionStatus;

// Used as a local object, so one test can build several. Member order matters: destruction runs in
// reverse, so the host with its view goes before the handler whose raw pointer the view holds, and
// the handler before the manager it was given.
struct Overlay : testing::TethraHome {
  std::shared_ptr<TethraSessionManager> manager = open();
  std::shared_ptr<KeyboardActionHandler> handler;
  std::unique_ptr<TestHost> host;
  Overlay() {
    KeyboardActionHandler::Dependencies d;
    d.defaults = home.suite();
    d.notifications = &registry;
    d.tethra = manager.get();
    d.settings = settings.get();
    // Opening a URL reports failure at once, so nothing leaves the test.
    d.openURL = [](std::string) -> boost::asio::awaitable<bool> { co_return false; };
    d.clock = &home.clock;
    d.executor = ctx.get_executor();
    d.log = home.log.logger();
    handler = KeyboardActionHandler::create(std::move(d));
    handler->statusMessage = std::string("Listening...");
    // Comes last, because the view needs a finished handler to point to.
    host = std::make_unique<TestHost>(KeyboardActionOverlay{handler.get()});
  }
  // The destructor's body runs before any member is destroyed, so the session ends while manager,
  // handler and host still exist.
  ~Overlay() { manager->endSession(); }
  bool cancelShown() { return host->exists(byText("Cancel")); }
  // Returns nothing when the line is absent, so a test can compare the result directly with an
  // optional expectation and cover both cases in one check.
  std::optional<std::string> detail() {
    auto d = host->find(byId("detail"));
    if (!d) return std::nullopt;
    return host->textOf(*d);
  }
};

// Sets only the id and the type. The optional fields stay unset, which leads lookOf to its
// fallbacks until a test fills them in.
KeyboardAction actionOf(KeyboardActionType type) {
  KeyboardAction a;
  a.id = platform::UUID::random();
  a.type = type;
  return a;
}

TEST(KeyboardActionOverlay, CancelComesAfterThreeSecondsOnlyWhileTheActionIsLive) {
  Overlay o;
  o.handler->currentAction = actionOf(KeyboardActionType::transcription);
  // No time passes in this loop, so going through the live statuses alone must not bring the
  // button out.
  for (auto s : {Status::pending, Status::starting, Status::recording, Status::processing, Status::streaming}) {
    o.handler->status = s;
    EXPECT_FALSE(o.cancelShown());
  }
  // Stops just short of the delay; the next step of 0.1 completes the three seconds.
  o.host->advance(2.9);
  EXPECT_FALSE(o.cancelShown());
  o.host->advance(0.1);
  for (auto s : {Status::pending, Status::starting, Status::recording, Status::processing, Status::streaming}) {
    o.handler->status = s;
    EXPECT_TRUE(o.cancelShown()) << platform::rawValue(s);
  }
  // The wait is over and its flag stays set, so here only the status hides the button.
  for (auto s : {Status::complete, Status::error, Status::cancelled}) {
    o.handler->status = s;
    EXPECT_FALSE(o.cancelShown()) << platform::rawValue(s);
  }
  // Cancelling goes to the handler, which clears its overlay state.
  o.handler->status = Status::recording;
  // Created right before the tap, so the exact comparison below means that the tap gave one light
  // impact and nothing else.
  HapticRecorder haptics;
  o.host->tap(byText("Cancel"));
  EXPECT_EQ(o.handler->status.get(), Status::cancelled);
  EXPECT_FALSE(o.handler->showOverlay.get());
  EXPECT_FALSE(o.handler->currentAction.get());
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"impact", "light", 1}}));
}

TEST(KeyboardActionOverlay, TheDimmedAreaTakesTapsAndDoesNothing) {
  Overlay o;
  o.handler->currentAction = actionOf(KeyboardActionType::edit);
  o.handler->status = Status::recording;
  // The tap has to be accepted by the dimming view, and the two checks after it show that the
  // action went on untouched.
  EXPECT_TRUE(o.host->tap(byId("dimming")));
  EXPECT_EQ(o.handler->status.get(), Status::recording);
  EXPECT_TRUE(o.handler->currentAction.get());
}

// Each row sets status, transcript and error independently of one another, which allows mixes such
// as an error text during processing.
TEST(KeyboardActionOverlay, IconsTranscriptAndErrorLine) {
  struct Case {
    Status status;
    std::string transcript;
    std::optional<std::string> error;
    // Whether the transcript box is expected. It needs both a recording or streaming status and
    // some text, so "left over" during processing expects none.
    bool box;
    std::string mark;  // symbol, "spinner" or "recordDot"
  };
  const std::vector<Case> cases = {
      {Status::recording, "", std::nullopt, false, "recordDot"},
      {Status::recording, "hello", std::nullopt, true, "recordDot"},
      {Status::streaming, "hello", std::nullopt, true, "spinner"},
      {Status::processing, "left over", std::nullopt, false, "spinner"},
      {Status::pending, "", std::nullopt, false, "waveform"},
      {Status::complete, "", std::nullopt, false, "checkmark"},
      {Status::error, "", "It failed", false, "exclamationmark.triangle.fill"},
      {Status::processing, "", "Still shown", false, "spinner"},
      {Status::cancelled, "", std::nullopt, false, "waveform"},
  };
  for (const auto& c : cases) {
    // A new overlay for each row keeps one row's transcript or error out of the next.
    Overlay o;
    o.handler->currentAction = actionOf(KeyboardActionType::transcription);
    o.handler->status = c.status;
    o.handler->streamingTranscript = c.transcript;
    o.handler->errorMessage = c.error;
    const char* what = platform::rawValue(c.status).data();
    EXPECT_EQ(o.host->exists(byId("liveTranscript")), c.box) << what;
    if (c.box) EXPECT_TRUE(o.host->exists(byText("Live transcript:"))) << what;
    EXPECT_EQ(o.host->exists(byId("errorLine")), c.error.has_value()) << what;
    const auto icon = o.host->get(byId("statusIcon"));
    // The spinner and the record dot are not symbols, so they are found by their identifiers; the
    // other marks are found by symbol name.
    const bool found = c.mark == "spinner" || c.mark == "recordDot" ? o.host->exists(byId(c.mark)) : o.host->exists(bySymbol(c.mark));
    EXPECT_TRUE(found) << what << " " << c.mark;
    // A cancelled action keeps its own symbol, so its mark is "waveform" just as when pending. The
    // gray circle is what tells the two apart.
    if (c.status == Status::cancelled) {
      EXPECT_EQ(icon.color(prop::circleColor), Color::named("gray"));
      EXPECT_FALSE(o.host->exists(byId("spinner")));
    }
  }
}

TEST(KeyboardActionOverlay, TheDetailLineOfEachAction) {
  struct Case {
    const char* what;
    // A factory and not a finished action, so the action is built when its row runs.
    std::function<KeyboardAction()> make;
    std::optional<std::string> detail;
    std::string symbol;
  };
  // Returns a function that makes an action of type t and lets f fill in the fields the row is
  // about. Both are captured by copy, since the function outlives this call.
  auto with = [](KeyboardActionType t, std::function<void(KeyboardAction&)> f) {
    return [t, f] {
      auto a = actionOf(t);
      f(a);
      return a;
    };
  };
  // The long edit row captures this string by reference, so it must live until the loop below has
  // called each factory.
  const std::string hundred(100, 'x');
  const std::vector<Case> cases = {
      {"an email dictation", with(KeyboardActionType::transcription, [](KeyboardAction& a) { a.formattingMode = FormattingMode::email; }),
       "Email", "waveform"},
      {"a short edit", with(KeyboardActionType::edit, [](KeyboardAction& a) { a.originalText = "0123456789"; }),
       "Editing: \"0123456789...\"", "pencil"},
      {"a long edit", with(KeyboardActionType::edit, [&](KeyboardAction& a) { a.originalText = hundred; }),
       "Editing: \"" + std::string(30, 'x') + "...\"", "pencil"},
      {"an edit without text", with(KeyboardActionType::edit, [](KeyboardAction&) {}), std::nullopt, "pencil"},
      {"context over Power Mode",
       with(KeyboardActionType::aiProcess, [](KeyboardAction& a) {
         a.contextName = "Work";
         a.powerModeName = "Tidy";
       }),
       "Work", "sparkles"},
      {"a Power Mode", with(KeyboardActionType::aiProcess, [](KeyboardAction& a) { a.powerModeName = "Tidy"; }), "Tidy", "sparkles"},
      {"translation without a target", with(KeyboardActionType::aiProcess, [](KeyboardAction& a) { a.translateEnabled = true; }),
       "Translation", "sparkles"},
      {"translation into German",
       with(KeyboardActionType::aiProcess, [](KeyboardAction& a) {
         a.translateEnabled = true;
         a.targetLanguage = Language::german;
       }),
       "German", "sparkles"},
      {"a prediction", with(KeyboardActionType::prediction, [](KeyboardAction&) {}), "AI Prediction", "text.bubble"},
      {"a prediction in a context", with(KeyboardActionType::prediction, [](KeyboardAction& a) { a.activeContextName = "Home"; }),
       "Home", "text.bubble"},
      {"Tethra from an app", with(KeyboardActionType::enableTethra, [](KeyboardAction& a) { a.sourceAppName = "Notes"; }), "Notes",
       "link"},
  };
  for (const auto& c : cases) {
    Overlay o;
    o.handler->currentAction = c.make();
    o.handler->status = Status::pending;
    // Comparing optionals also checks rows that expect no line at all, such as an edit without
    // text.
    EXPECT_EQ(o.detail(), c.detail) << c.what;
    EXPECT_TRUE(o.host->exists(bySymbol(c.symbol))) << c.what;
  }
  // With no action set there is no detail line and the icon falls back to "sparkles".
  Overlay none;
  EXPECT_FALSE(none.detail());
  EXPECT_TRUE(none.host->exists(bySymbol("sparkles")));
}

}  // namespace
}  // namespace orvale
