/*
 * Renders the quick-start sheet in a test host against scripted services, so each case can tap,
 * move time forward by hand and read back what the sheet asked for. A `Sheet` object holds the
 * script: a test sets its fields and calls show(), and the service callbacks then read those
 * fields when called and record the starts and the URLs. A field may therefore change after
 * show(), as when an open fails first and succeeds later. The delayed steps are checked just
 * before and just after their limit.
 */
#include "app/screens/setup/TethraQuickStartSheet.h"

#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/tethra/TethraError.h"
#include "app/powermodes/execution/ScreenContextCapture.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

// Yields no context text. The tests steer the sheet through the inherited `isCapturing` alone,
// which they set by hand to stand for a recording that begins.
class Capture final : public ScreenContextCapture {
public:
  boost::asio::awaitable<std::optional<std::string>> requestFreshContext(double) override { co_return std::nullopt; }
};

// The first two apps have a scheme the sheet can open; `kMine` has none and so must lead to the
// manual-return card.
const TethraApp kSlack{"com.slack.Slack", "Slack", "slack://", "number"};
const TethraApp kNotes{"com.apple.mobilenotes", "Notes", "mobilenotes://", "note.text"};
const TethraApp kMine{"custom.1", "Mine", std::nullopt, std::nullopt};

// The callbacks capture `this`, so an instance must stay where it was built. `host` is declared
// after the settings, capture, services and recorders, so it is destroyed before them and never
// renders against something already gone.
struct Sheet {
  testing::SettingsHome home;
  std::shared_ptr<SharedSettings> settings{home.open().release()};
  Capture capture;
  std::shared_ptr<QuickStartServices> services = std::make_shared<QuickStartServices>();
  std::optional<TethraApp> lastUsed;
  std::optional<std::int64_t> duration = 900;
  std::optional<std::string> startFailure;
  std::vector<TethraApp> starts;
  std::vector<std::string> canOpenAsked, opened;
  bool opens = true;
  int dismissed = 0;
  HapticRecorder haptics;
  std::unique_ptr<TestHost> host;

  explicit Sheet(std::optional<TethraApp> preselected = std::nullopt, std::vector<TethraApp> saved = {}) {
    settings->tethraApps = saved;
    services->startSession = [this](const TethraApp& app) {
      // The attempt is recorded before the scripted failure is thrown, so `starts` counts tries,
      // not successes.
      starts.push_back(app);
      if (startFailure) throw std::runtime_error(*startFailure);
    };
    services->lastUsedApp = [this] { return lastUsed; };
    services->sessionDuration = [this] { return duration; };
    services->capture = &capture;
    services->canOpenURL = [this](std::string url) -> boost::asio::awaitable<bool> {
      // The answer is yes in all cases; what the tests look at is whether the question was asked.
      canOpenAsked.push_back(url);
      co_return true;
    };
    services->openURL = [this](std::string url) -> boost::asio::awaitable<bool> {
      opened.push_back(url);
      co_return opens;
    };
    services->log = [](std::string, LogEntry::LogLevel) {};
    preselectedApp = std::move(preselected);
  }
  std::optional<TethraApp> preselectedApp;
  // Must run before start() or startEnabled(), since `host` is null until then. The settings and
  // services go in before tree() renders for the first time. The dismiss action only counts, so
  // the sheet stays rendered after it and a second return would still be noticed.
  TestHost& show() {
    host = std::make_unique<TestHost>(TethraQuickStartSheet{preselectedApp, {}});
    host->setEnvironmentObject(settings);
    host->setEnvironmentObject(services);
    host->runtime().environment().dismiss = [this] { ++dismissed; };
    host->tree();
    return *host;
  }
  bool startEnabled() { return host->isEnabled(host->get(byId("startSession"))); }
  void start() { host->tap(byId("startSession")); }
};

// The blocks fix the order of choice: the preselected app, then the last used one, then the first
// saved one, and with none of these no start at all.
TEST(TethraQuickStartSheet, TheInitialAppAndTheReturnCard) {
  {
    // Notes is not in the saved list, so its name can come only from the preselection.
    Sheet s(kNotes, {kSlack});
    s.lastUsed = kMine;
    s.show();
    EXPECT_TRUE(s.host->exists(byText("Notes")));  // preselected wins
  }
  {
    Sheet s(std::nullopt, {kSlack, kNotes});
    s.lastUsed = kMine;
    s.show();
    EXPECT_TRUE(s.host->exists(byText("Manual return (no URL scheme)")));  // the last used app
    EXPECT_TRUE(s.host->exists(byText("Mine")));
  }
  {
    Sheet s(std::nullopt, {kSlack, kNotes});
    s.show();
    EXPECT_TRUE(s.host->exists(byText("Will auto-return")));
    EXPECT_TRUE(s.host->exists(byId("chip.com.apple.mobilenotes")));
    EXPECT_FALSE(s.host->exists(byId("chip.com.slack.Slack")));  // the selected one is no chip
  }
  {
    Sheet s;
    s.show();
    EXPECT_TRUE(s.host->exists(byId("selectAppCard")));
    EXPECT_FALSE(s.startEnabled());
    EXPECT_TRUE(s.host->exists(byText("Cancel")));
  }
  {
    // Preselected but nothing saved: the empty card, and yet a session can start; starting saves nothing.
    Sheet s(kSlack);
    s.show();
    EXPECT_TRUE(s.host->exists(byId("selectAppCard")));
    EXPECT_TRUE(s.startEnabled());
    s.start();
    EXPECT_EQ(s.starts, std::vector<TethraApp>{kSlack});
    EXPECT_TRUE(s.settings->tethraApps.get().empty());
  }
  {
    Sheet s(std::nullopt, {kSlack});
    s.show();
    // The chips leave out the selected app, so one saved app minus the selected one gives zero
    // chips and no scroll row.
    EXPECT_FALSE(s.host->exists(byKind(NodeKind::ScrollView)));  // one saved app: no chips
  }
}

// Slack is stored already, so picking it leaves the count at 1. Notes comes from the popular list,
// is appended after Slack and becomes the selection.
TEST(TethraQuickStartSheet, PickingAnAppSavesItOnlyWhenNew) {
  Sheet s(std::nullopt, {kSlack});
  s.show();
  s.host->tap(byId("selectedAppCard"));
  ASSERT_TRUE(s.host->presentedSheet());
  s.host->tap(byId("saved.com.slack.Slack"));
  EXPECT_EQ(s.settings->tethraApps.get().size(), 1u);
  EXPECT_FALSE(s.host->presentedSheet());
  // The first pick closed the picker, so the card has to open it again.
  s.host->tap(byId("selectedAppCard"));
  s.host->tap(byId("popular.com.apple.mobilenotes"));
  EXPECT_EQ(s.settings->tethraApps.get(), (std::vector<TethraApp>{kSlack, kNotes}));
  EXPECT_TRUE(s.host->exists(byText("Notes")));
}

TEST(TethraQuickStartSheet, SessionLengthLabels) {
  struct Case {
    std::optional<std::int64_t> stored;
    std::string label;
  };
  // 0 is a length of its own, no automatic end, and does not fall back. 600 gets the same label as
  // an unreadable store, 15 minutes.
  for (const auto& c : std::vector<Case>{{300, "Session duration: 5 minutes"},
                                         {0, "Session duration: Never (manual)"},
                                         {600, "Session duration: 15 minutes"},
                                         {3600, "Session duration: 1 hour"},
                                         {std::nullopt, "Session duration: 15 minutes"}}) {
    Sheet s;
    s.duration = c.stored;
    s.show();
    EXPECT_TRUE(s.host->exists(byText(c.label))) << c.label;
  }
}

TEST(TethraQuickStartSheet, AFailedStartStaysInTheSetup) {
  Sheet s(kSlack);
  // Taken from the real error, so the text expected below is the one users would see.
  s.startFailure = TethraError::mustStartInForeground().what();
  s.show();
  s.start();
  EXPECT_TRUE(s.host->exists(byText("Tethra session must be started while app is in foreground")));
  EXPECT_TRUE(s.startEnabled());
  EXPECT_TRUE(s.host->exists(byText("Cancel")));
  const auto events = s.haptics.events();
  // The first event answers the tap itself, before the outcome is known; the last one reports the
  // failure.
  EXPECT_EQ(events.front(), (HapticEvent{"impact", "medium", 1}));
  EXPECT_EQ(events.back(), (HapticEvent{"notification", "error", 1}));
}

TEST(TethraQuickStartSheet, AStartReturnsToTheAppOnce) {
  Sheet s(kSlack);
  s.opens = false;  // the first open fails: the panel shows why, the automatic return tries again
  s.show();
  s.start();
  EXPECT_TRUE(s.host->exists(byText("Tethra Active")));
  EXPECT_FALSE(s.host->exists(byText("Cancel")));
  // No time has been advanced yet, so this open belongs to the tap and not to the delayed return.
  EXPECT_EQ(s.opened, std::vector<std::string>{"slack://"});
  EXPECT_TRUE(s.host->exists(byText("Failed to open Slack. Please switch apps manually.")));
  s.opens = true;
  // 0.29 s is still short of the 0.3 s delay; the further 0.02 s makes 0.31 s and lets the second
  // attempt run.
  s.host->advance(0.29);
  EXPECT_EQ(s.opened.size(), 1u);
  s.host->advance(0.02);
  EXPECT_EQ(s.opened.size(), 2u);
  EXPECT_EQ(s.dismissed, 1);

  // A return that succeeded is not repeated by the automatic one.
  Sheet once(kSlack);
  once.show();
  once.start();
  // Well past 0.3 s, so an automatic return that was still pending would have added a second URL.
  once.host->advance(1.0);
  EXPECT_EQ(once.opened, std::vector<std::string>{"slack://"});
  EXPECT_EQ(once.canOpenAsked, std::vector<std::string>{"slack://"});
  EXPECT_EQ(once.dismissed, 1);
}

TEST(TethraQuickStartSheet, TheScreenRecordingStep) {
  {
    // Screen context on, not capturing at the tap: the step instead of the return.
    Sheet s(kSlack);
    s.settings->contextCaptureEnabled = true;
    s.show();
    s.start();
    EXPECT_TRUE(s.host->exists(byText("Skip and Continue")));
    EXPECT_TRUE(s.host->presentedSheet());
    EXPECT_TRUE(s.opened.empty());
    // Capture begins: 0.5 s later the step closes and the app is opened.
    s.capture.isCapturing = true;
    // 0.4 s is below the 0.5 s capture delay; with the next 0.15 s the total is 0.55 s.
    s.host->advance(0.4);
    EXPECT_TRUE(s.opened.empty());
    s.host->advance(0.15);
    EXPECT_EQ(s.opened, std::vector<std::string>{"slack://"});
    EXPECT_EQ(s.dismissed, 1);
  }
  {
    // Skipped: only the automatic return, 0.3 s after the panel shows.
    Sheet s(kSlack);
    s.settings->contextCaptureEnabled = true;
    s.show();
    s.start();
    s.host->tap(byText("Skip and Continue"));
    EXPECT_TRUE(s.host->exists(byText("Returning to Slack...")));
    s.host->advance(0.35);
    EXPECT_EQ(s.opened, std::vector<std::string>{"slack://"});
    // The automatic return opens the URL without asking first whether it can be opened, unlike the
    // return made directly after a start.
    EXPECT_TRUE(s.canOpenAsked.empty());
  }
  {
    // Already capturing: the start returns at once.
    Sheet s(kSlack);
    s.settings->contextCaptureEnabled = true;
    s.capture.isCapturing = true;
    s.show();
    s.start();
    EXPECT_EQ(s.opened, std::vector<std::string>{"slack://"});
  }
  {
    // Recording started from the setup's card starts the session by itself, 0.5 s later.
    Sheet s(kSlack);
    s.settings->contextCaptureEnabled = true;
    s.show();
    EXPECT_TRUE(s.host->exists(byText("Start Screen Recording")));
    s.capture.isCapturing = true;
    // 0.45 s is too early for the 0.5 s delay, and 0.55 s is past it. Nobody taps start in this
    // case.
    s.host->advance(0.45);
    EXPECT_TRUE(s.starts.empty());
    s.host->advance(0.1);
    EXPECT_EQ(s.starts, std::vector<TethraApp>{kSlack});
  }
  {
    // The sheet closed before the delay ran out: nothing happens afterwards.
    Sheet s(kSlack);
    s.settings->contextCaptureEnabled = true;
    s.show();
    s.capture.isCapturing = true;
    // Lets the sheet notice the capture, so the delayed start is pending when the host is
    // destroyed on the next line.
    s.host->pump();
    s.host.reset();
    EXPECT_TRUE(s.starts.empty());
  }
}

TEST(TethraQuickStartSheet, EnableTurnsScreenContextOn) {
  Sheet s(kSlack);
  s.show();
  s.host->tap(byText("Enable"));
  EXPECT_TRUE(s.settings->contextCaptureEnabled.get());
  // The setting alone captures nothing: `isCapturing` is still false, so the card now asks for the
  // recording.
  EXPECT_TRUE(s.host->exists(byText("Click here to enable screen context")));
}

}  // namespace
}  // namespace orvale
