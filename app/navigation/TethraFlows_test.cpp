/*
 * Runs the flows on a RouterHome fixture and checks the URLs opened, the root's state and the
 * exact log lines. Apart from the URL table, a test builds a fixture, sets the settings, capture
 * flag or session outcome, calls a flow and polls the loop before it looks. Starting a flow and
 * seeing its effect are two steps, and the tests use the gap to line up several flows or to change
 * conditions while a start is held.
 */
#include "app/navigation/TethraFlows.h"

#include "app/screens/root/RouterTestSupport.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using testing::error;
using testing::info;
using testing::LoggedLine;
using testing::RouterHome;
using testing::warning;

LoggedLine tethra(std::string m) { return info("Tethra", std::move(m)); }
LoggedLine nav(std::string m) { return info("Navigation", std::move(m)); }
const TethraApp kNotes{"com.notes", "Notes", std::string("notes://"), std::nullopt};

TEST(TethraFlows, ReturnURLsAreBareSchemesOnly) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"notes", "notes://"},  {"notes://", "notes://"}, {"whats-app+1.x", "whats-app+1.x://"},
      {"notes://open", {}},   {"notes:open", {}},       {"https", {}},
      {"https://evil", {}},   {"file://", {}},          {"orvale", {}},
      {"", {}},               {"://", {}},              {"no tes", {}}};
  for (const auto& [scheme, url] : cases) EXPECT_EQ(TethraFlows::returnURL(scheme), url) << scheme;
}

TEST(TethraFlows, AfterRecordingStartsOneBackgroundSessionOnlyWhenNoneRuns) {
  RouterHome h;
  h.flows->startAfterRecording();  // auto-start off
  h.settings->tethraAutoStart = true;
  h.flows->startAfterRecording();
  // Polled after both calls, so the count covers them together: one start and one pair of log
  // lines.
  h.loop.poll();
  EXPECT_EQ(h.session->backgroundStarts, 1);
  // With the first session running, this call adds neither a start nor a log line.
  h.flows->startAfterRecording();  // now one runs
  h.loop.poll();
  EXPECT_EQ(h.session->backgroundStarts, 1);
  EXPECT_EQ(h.logged(), (std::vector<LoggedLine>{tethra("Auto-starting Tethra after recording completed"),
                                                  tethra("Tethra session auto-started for future use")}));
}

// Every request here reaches the session, even after an earlier one has started it, so three calls
// give three background starts. The sentence prediction alone takes the prediction count from 0 to
// 1.
TEST(TethraFlows, BackgroundRequestsSayWhatTheyDo) {
  RouterHome h;
  h.flows->startBackgroundForRequest(true, false);
  h.loop.poll();
  EXPECT_EQ(h.state.tethraSetupMessage.get(), "Processing your text...");
  EXPECT_EQ(h.session->predictions, 0);
  h.flows->startBackgroundForRequest(false, true);
  h.loop.poll();
  EXPECT_EQ(h.state.tethraSetupMessage.get(), "Processing predictions...");
  EXPECT_EQ(h.session->predictions, 1);
  // A marker: a flow that wrote a message for a request of neither kind would overwrite it.
  h.state.tethraSetupMessage.set("kept");
  h.flows->startBackgroundForRequest(false, false);
  h.loop.poll();
  EXPECT_EQ(h.state.tethraSetupMessage.get(), "kept");
  EXPECT_EQ(h.session->backgroundStarts, 3);
}

TEST(TethraFlows, ANamedAppIsReturnedToOrOfferedInTheQuickStartSheet) {
  struct Case {
    std::string name;
    std::function<void(RouterHome&)> prepare;
    TethraApp app;
    std::vector<std::string> opened;
    bool quickStart;
    std::vector<LoggedLine> logs;
  };
  TethraApp noScheme = kNotes;
  noScheme.urlScheme.reset();
  TethraApp web = kNotes;
  web.urlScheme = "https://example.com";
  std::vector<Case> cases{
      {"returns", {}, kNotes, {"notes://"}, false,
       {tethra("Tethra auto-started, returning to: notes://"), tethra("Successfully returned to Notes")}},
      {"start fails", [](RouterHome& h) { h.session->failure = "App must be in foreground"; }, kNotes, {}, true,
       {error("Tethra", "Failed to auto-start Tethra: App must be in foreground")}},
      {"no scheme", {}, noScheme, {}, true, {tethra("Tethra started but no URL scheme - showing return button")}},
      {"open fails", [](RouterHome& h) { h.openSucceeds = false; }, kNotes, {"notes://"}, true,
       {tethra("Tethra auto-started, returning to: notes://"),
        warning("Tethra", "Failed to open notes:// - showing return button")}},
      {"refused scheme", {}, web, {}, true,
       {tethra("Tethra auto-started, returning to: https://example.com"),
        warning("Tethra", "Return scheme refused: https://example.com"),
        warning("Tethra", "Failed to open https://example.com - showing return button")}},
      {"capture already running", [](RouterHome& h) { h.settings->contextCaptureEnabled = true, h.capturing = true; },
       kNotes, {"notes://"}, false,
       {tethra("Tethra auto-started, returning to: notes://"), tethra("Successfully returned to Notes")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RouterHome h;
    // An empty prepare has to be skipped, since calling an empty std::function throws.
    if (c.prepare) c.prepare(h);
    h.flows->startSessionAndReturn(c.app, "Notes");
    h.loop.poll();
    EXPECT_EQ(h.opened, c.opened);
    EXPECT_EQ(h.state.showTethraQuickStart.get(), c.quickStart);
    // The sheet gets the app just as it was passed in, with its missing or refused scheme.
    EXPECT_EQ(h.state.tethraPreselectedApp.get(), c.quickStart ? std::optional(c.app) : std::nullopt);
    EXPECT_EQ(h.logged(), c.logs);
  }
}

TEST(TethraFlows, TheReturnWaitsForTheContextCaptureSheet) {
  for (bool fromRecording : {false, true}) {
    SCOPED_TRACE(fromRecording);
    RouterHome h;
    h.settings->contextCaptureEnabled = true;
    if (fromRecording)
      h.flows->autoStartFromRecordRequest("com.notes", "notes", "Notes");
    else
      h.flows->startSessionAndReturn(kNotes, "Notes");
    h.loop.poll();
    // Nothing may open while the sheet is up; the return is parked in the state as a callback.
    EXPECT_TRUE(h.opened.empty());
    ASSERT_TRUE(h.state.showContextCaptureSheet.get());
    // Copied out of the state, so the callback stays whole while it runs even if the state's own
    // is replaced.
    auto pending = h.state.pendingTethraReturn.get();
    ASSERT_TRUE(pending);
    pending();
    // Opening is asynchronous, so the loop must be polled again before the URL shows up.
    h.loop.poll();
    EXPECT_EQ(h.opened, std::vector<std::string>{"notes://"});
    auto logs = h.logged();
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back(), fromRecording ? tethra("Returned to Notes after context capture prompt")
                                         : tethra("Successfully returned to Notes after context capture"));
    if (!fromRecording) EXPECT_EQ(logs[1], info("ContextCapture", "Showing context capture sheet before returning"));
  }
}

TEST(TethraFlows, ARecordingRequestReturnsToTheRecordedApp) {
  struct Case {
    std::string name;
    std::function<void(RouterHome&)> prepare;
    std::string scheme;
    std::vector<std::string> opened;
    bool recording;
    std::vector<LoggedLine> logs;
  };
  std::vector<Case> cases{
      {"bare scheme", {}, "notes", {"notes://"}, false,
       {nav("Tethra auto-start: starting session and returning to Notes"), tethra("Tethra session started for Notes"),
        tethra("Returned to Notes - ready for Tethra dictation")}},
      {"full scheme", {}, "notes://", {"notes://"}, false,
       {nav("Tethra auto-start: starting session and returning to Notes"), tethra("Tethra session started for Notes"),
        tethra("Returned to Notes - ready for Tethra dictation")}},
      {"open fails", [](RouterHome& h) { h.openSucceeds = false; }, "notes", {"notes://"}, false,
       {nav("Tethra auto-start: starting session and returning to Notes"), tethra("Tethra session started for Notes"),
        warning("Tethra", "Failed to return to Notes")}},
      {"start fails", [](RouterHome& h) { h.session->failure = "App must be in foreground"; }, "notes", {}, true,
       {nav("Tethra auto-start: starting session and returning to Notes"),
        error("Tethra", "Failed to start Tethra session: App must be in foreground")}},
      {"a path is refused", {}, "notes://x/../y", {}, false,
       {nav("Tethra auto-start: starting session and returning to Notes"), tethra("Tethra session started for Notes"),
        warning("Tethra", "Return scheme refused: notes://x/../y"), warning("Tethra", "Failed to return to Notes")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RouterHome h;
    if (c.prepare) c.prepare(h);
    h.flows->autoStartFromRecordRequest("com.notes", c.scheme, "Notes");
    h.loop.poll();
    EXPECT_EQ(h.opened, c.opened);
    EXPECT_EQ(h.state.showRecording.get(), c.recording);
    EXPECT_EQ(h.logged(), c.logs);
  }
}

TEST(TethraFlows, CaptureIsDecidedBeforeTheSessionStarts) {
  RouterHome h;
  h.settings->contextCaptureEnabled = true;
  h.session->hold = true;
  h.flows->autoStartFromRecordRequest("com.notes", "notes", "Notes");
  // Runs the flow as far as the held start. This must come before the capture flag changes, or the
  // flow would find the broadcast running and skip the sheet.
  h.loop.poll();
  h.capturing = true;  // the broadcast starts while the session does
  h.session->release();
  h.loop.poll();
  // The choice made while capture was off stands, so the sheet shows although the broadcast runs
  // by now.
  EXPECT_TRUE(h.state.showContextCaptureSheet.get());
  EXPECT_TRUE(h.opened.empty());
}

// The keyboard that asked stays in front and starts its dictation once the session is up: no
// notice sends the user anywhere, and nothing is opened.
TEST(TethraFlows, AFirstRecordingRequestStartsTheSessionAndAsksTheUserForNothing) {
  RouterHome h;
  // Without a bundle id the request counts as having no source app, even though "notes" alone
  // would make a valid return URL.
  h.flows->autoStartFromRecordRequest(std::nullopt, "notes", "Notes");
  h.loop.poll();
  EXPECT_EQ(h.session->backgroundStarts, 1);
  EXPECT_FALSE(h.state.showTethraSetupOverlay.get());
  EXPECT_EQ(h.state.tethraSetupMessage.get(), "");
  // Runs on for five seconds, so that an overlay or an open set off by a timer would be caught
  // too.
  h.run(std::chrono::milliseconds(5000));
  EXPECT_FALSE(h.state.showTethraSetupOverlay.get());
  EXPECT_TRUE(h.opened.empty());
  EXPECT_EQ(h.logged(), (std::vector<LoggedLine>{nav("Tethra auto-start: no source app info (first time setup)"),
                                                  tethra("Tethra session started - the keyboard starts its dictation")}));
}

TEST(TethraFlows, TheQuickStartReturnOpensWithoutWaiting) {
  RouterHome h;
  // A missing scheme ends without a log line, a refused one leaves a warning. All three calls come
  // before the one poll, and the log expects them in call order.
  h.flows->returnToApp(std::nullopt);
  h.flows->returnToApp("notes://open");
  h.flows->returnToApp("notes");
  h.loop.poll();
  EXPECT_EQ(h.opened, std::vector<std::string>{"notes://"});
  EXPECT_EQ(h.logged(), (std::vector<LoggedLine>{warning("Tethra", "Return scheme refused: notes://open"),
                                                  tethra("Returning to app via: notes://")}));
}

}  // namespace
}  // namespace orvale
