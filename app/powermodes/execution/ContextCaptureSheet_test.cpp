/*
 * Drives the capture sheet through a hosted view tree with fakes for the screen capture and the
 * desktop's program launcher. A fixture shows the sheet, flips the capture flag and re-renders,
 * then counts completions and dismissals while the host's time is advanced by hand. The button
 * tests follow a tap through a real picker, set up over a temporary applications folder, to the
 * arguments the fake launcher recorded.
 */
#include "app/powermodes/execution/ContextCaptureSheet.h"

#include "app/powermodes/execution/BroadcastPickerView.h"
#include "app/powermodes/execution/ContextCaptureButton.h"
#include "platform/ui/TestHost.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvale {
namespace {

using namespace ui;

// A capture the test switches on and off; counts the refreshes.
class SwitchedCapture final : public ScreenContextCapture {
public:
  int refreshes = 0;
  // Leaves isCapturing alone, so a test's own setting survives the sheet's refresh.
  void refreshState() override { ++refreshes; }
  boost::asio::awaitable<std::optional<std::string>> requestFreshContext(double) override { co_return std::nullopt; }
};

// The desktop's launcher: records what it starts.
class StartRecorder final : public platform::ProgramLauncher {
public:
  boost::asio::awaitable<std::optional<int>> run(std::vector<std::string>, platform::Clock::Duration) override { co_return 0; }
  bool start(std::vector<std::string> argv) override {
    started.push_back(std::move(argv));
    return true;
  }
  std::vector<std::vector<std::string>> started;
};

struct PickerDesktop {
  testing::TempHome home;
  std::shared_ptr<StartRecorder> launcher = std::make_shared<StartRecorder>();
  // The folder exists either way; only the desktop entry is missing when not installed.
  std::shared_ptr<platform::BroadcastPicker> picker(bool installed) {
    const auto folder = home.path() / "applications";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the entry is on disk before the
    // picker can look for it.
    if (installed) std::ofstream(folder / "marrowfield.Orvale.OrvaleBroadcast.desktop") << "[Desktop Entry]\nName=Broadcast\n";
    platform::BroadcastPicker::Options o;
    o.launcher = launcher;
    // Every program name resolves, which keeps the outcome independent of the tools on the test
    // machine.
    o.findProgram = [](std::string_view name) -> std::optional<std::filesystem::path> { return std::filesystem::path("/opt/bin") / name; };
    o.applicationFolders = [folder] { return std::vector<std::filesystem::path>{folder}; };
    return std::make_shared<platform::BroadcastPicker>(std::move(o));
  }
};

// The host is declared last and so destroyed first, while the capture and counters its sheet
// refers to still exist.
struct SheetFixture {
  SwitchedCapture capture;
  PickerDesktop desktop;
  int completed = 0, dismissed = 0;
  std::unique_ptr<TestHost> host;
  void show(bool installed = true) {
    host = std::make_unique<TestHost>(ContextCaptureSheet{&capture, [this] { ++completed; }, desktop.picker(installed)});
    // Must be set before the first tree() below, so that the sheet's first build already sees this
    // dismiss handler.
    host->runtime().environment().dismiss = [this] { ++dismissed; };
    host->tree();
  }
  // The sheet learns of the change through the rebuild, so the flag is set first.
  void setCapturing(bool on) {
    capture.isCapturing = on;
    host->tree();
  }
  std::string caption() { return host->textOf(host->get(byId("contextCapture.caption"))); }
};

TEST(ContextCaptureSheet, SkipCompletesAndClosesAtOnce) {
  SheetFixture f;
  f.show();
  EXPECT_EQ(f.capture.refreshes, 1) << "the sheet re-reads the capture when shown";
  EXPECT_TRUE(f.host->exists(byText("Click the button above")));
  EXPECT_TRUE(f.host->exists(byText("Select \"Start Broadcast\"")));
  EXPECT_TRUE(f.host->exists(byText("Return to your app")));
  EXPECT_EQ(f.caption(), "Start Context Capture");
  EXPECT_FALSE(f.host->exists(byId("contextCapture.active")));
  f.host->tap(byId("contextCapture.skip"));
  EXPECT_EQ(f.completed, 1);
  EXPECT_EQ(f.dismissed, 1);
}

// The delay is 1.0 s: at 0.9 nothing has completed, and at 0.9 + 0.2 = 1.1 it has passed. After a
// skip in between, the counts must stay at one.
TEST(ContextCaptureSheet, AStartedCaptureClosesTheSheetASecondLaterOnce) {
  for (bool skipInBetween : {false, true}) {
    SCOPED_TRACE(skipInBetween ? "skipped within the second" : "waited");
    SheetFixture f;
    f.show();
    f.setCapturing(true);
    EXPECT_TRUE(f.host->exists(byId("contextCapture.active")));
    EXPECT_EQ(f.caption(), "Capturing...");
    f.host->advance(0.9);
    EXPECT_EQ(f.completed, 0);
    if (skipInBetween) {
      f.host->tap(byId("contextCapture.skip"));
      EXPECT_EQ(f.completed, 1);
    }
    f.host->advance(0.2);
    EXPECT_EQ(f.completed, 1);
    EXPECT_EQ(f.dismissed, 1);
  }
}

TEST(ContextCaptureSheet, ARunningCaptureDoesNotCloseIt) {
  SheetFixture f;
  // Set before show(), so the sheet never sees a change from off to on, which is what starts the
  // closing delay.
  f.capture.isCapturing = true;
  f.show();
  EXPECT_TRUE(f.host->exists(byId("contextCapture.active")));
  EXPECT_EQ(f.caption(), "Capturing...");
  // Twice the completion delay, so a wrongly started one would have ended.
  f.host->advance(2.0);
  EXPECT_EQ(f.completed, 0);
  // A capture that stops changes the sheet back and calls nothing.
  f.setCapturing(false);
  EXPECT_FALSE(f.host->exists(byId("contextCapture.active")));
  EXPECT_EQ(f.caption(), "Start Context Capture");
  EXPECT_EQ(f.completed, 0);
}

TEST(ContextCaptureSheet, TheButtonStartsTheBroadcastEntryWhenOneIsInstalled) {
  for (bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "installed" : "missing");
    SheetFixture f;
    f.show(installed);
    f.host->tap(byId("broadcastPicker"));
    if (installed) {
      // An assertion, because the next lines index into the recorded arguments.
      ASSERT_EQ(f.desktop.launcher->started.size(), 1u);
      EXPECT_EQ(f.desktop.launcher->started[0][1], "launch");
      EXPECT_TRUE(f.desktop.launcher->started[0][2].ends_with("marrowfield.Orvale.OrvaleBroadcast.desktop"));
    } else {
      EXPECT_TRUE(f.desktop.launcher->started.empty());
    }
  }
}

TEST(TappableBroadcastPicker, ATapOnTheAreaStartsTheBroadcast) {
  PickerDesktop desktop;
  TestHost host(TappableBroadcastPicker{std::string(platform::kScreenBroadcastBundleId),
                                        [](Context&) { return Text("Start").accessibilityIdentifier("start"); },
                                        desktop.picker(true)});
  host.tree();
  // The tap lands on the caller's own text, not on a separate button.
  host.tap(byText("Start"));
  EXPECT_EQ(desktop.launcher->started.size(), 1u);
}

}  // namespace
}  // namespace orvale
