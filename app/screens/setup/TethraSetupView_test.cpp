/*
 * Renders the Tethra screen, its picker and start sheets, and the broadcast prompt in a test host,
 * and checks them by accessibility identifier, opened URLs, stored settings and log text. One
 * fixture joins a session manager with a scripted capture, a URL recorder and a real log file; a
 * smaller one shows the sheets alone. The first has two event loops, the home's `ctx` and the
 * host's own, so tests call settle() to run both after an action. It also has two kinds of time:
 * tick() moves the session's clock, while advance() moves the one the page's timers run on.
 */
#include "app/screens/setup/TethraSetupView.h"

#include "app/powermodes/execution/ContextCaptureManager.h"
#include "app/powermodes/execution/ContextCaptureManagerTestSupport.h"
#include "app/screens/settings/SettingsView.h"
#include "app/screens/setup/BroadcastPromptSheet.h"
#include "app/screens/setup/TethraAppPickerSheet.h"
#include "app/screens/setup/TethraAppSection.h"
#include "app/screens/setup/TethraStartSheet.h"
#include "app/tethra/TethraSessionManager.h"
#include "app/tethra/TethraTestSupport.h"
#include "app/powermodes/execution/ScreenContextCapture.h"
#include "core/Constants.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/Containers.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"
#include "tests/support/TestLoop.h"

#include "tests/support/OtherPlatformNames.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orvale {
namespace {

namespace fs = std::filesystem;
using namespace ui;

// Counts the refreshes and does nothing else on them, so `isCapturing` stays at what the test has
// set.
class ScriptedCapture final : public ScreenContextCapture {
public:
  int refreshes = 0;
  boost::asio::awaitable<std::optional<std::string>> requestFreshContext(double) override { co_return std::nullopt; }
  void refreshState() override { ++refreshes; }
};

// Builds an app as the settings hold it. Leaving out the scheme gives an app that no link can
// reopen.
TethraApp stored(std::string bundleId, std::string name, std::optional<std::string> scheme = std::nullopt) {
  return TethraApp{std::move(bundleId), std::move(name), std::move(scheme), std::nullopt};
}

// Names are compared by code point: "W" (0x57) comes before "i" (0x69), "Z" (0x5A) before "z"
// (0x7A), and "É" (0xC9) after both. The two apps named "zed" compare equal and keep their input
// order, 2 before 3.
TEST(TethraAppGroups, DefaultCategoriesThenCodePointOrderStableAndUnknownAppsLast) {
  // The categories are interleaved on purpose, so the order of the groups cannot simply be the
  // order of the input.
  const std::vector<TethraApp> apps{stored("x.unknown.2", "zed"),     stored("com.apple.MobileSMS", "iMessage"),
                                    stored("x.unknown.1", "Zed"),     stored("net.whatsapp.WhatsApp", "WhatsApp"),
                                    stored("x.unknown.3", "zed"),     stored("com.google.Gmail", "Gmail"),
                                    stored("x.unknown.4", "\u00c9mile"), stored("x.unknown.5", "E\u0301mile")};
  const auto groups = tethraAppsByCategory(apps);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].first, AppCategory::messaging);
  EXPECT_EQ(groups[1].first, AppCategory::email);
  EXPECT_EQ(groups[2].first, AppCategory::other);
  auto ids = [](const std::vector<TethraApp>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.bundleId);
    return out;
  };
  // Upper case before lower case; "É" and "E + ◌́" are one name after NFC and keep their order.
  EXPECT_EQ(ids(groups[0].second), (std::vector<std::string>{"net.whatsapp.WhatsApp", "com.apple.MobileSMS"}));
  EXPECT_EQ(ids(groups[2].second), (std::vector<std::string>{"x.unknown.1", "x.unknown.2", "x.unknown.3", "x.unknown.4", "x.unknown.5"}));
}

// `t` owns the settings, the clock and the loop behind the manager, so it is declared first and
// destroyed last.
struct TethraSetupFixture : ::testing::Test {
  testing::TethraHome t;
  std::shared_ptr<TethraSessionManager> manager = t.open();
  ScriptedCapture capture;
  // The same app-group folder that the shared log is pointed at in show(), so logFile() reads what
  // the screen has written.
  fs::path container = t.home.home.paths().appGroupContainer(Constants::appGroupIdentifier);
  std::unique_ptr<TestHost> host;
  std::unique_ptr<SharedLogManager> log;
  std::vector<std::string> opened;

  SharedSettings& s() { return *t.settings; }
  // The order matters: the folder must exist before anything is logged, the host must exist before
  // the log because the log runs on its loop, and the environment objects must be set before the
  // pump that renders the screen.
  void show() {
    platform::ensurePrivateDirectory(container);
    host = std::make_unique<TestHost>([](Context& c) { return NavigationStack(c.view(TethraSetupView{})); });
    log = std::make_unique<SharedLogManager>([this] { return std::optional<fs::path>(container); }, t.home.clock, host->loop().get_executor(),
                                             [] { return false; });
    auto root = std::make_shared<SettingsServices>();
    // Borrowed pointers: the fixture owns the manager, the capture and the log, and the services
    // only pass them on.
    root->tethra = manager.get();
    root->capture = &capture;
    auto services = std::make_shared<TethraSetupServices>();
    services->log = log.get();
    services->openURL = [this](std::string url) -> boost::asio::awaitable<bool> {
      opened.push_back(std::move(url));
      co_return true;
    };
    host->setEnvironmentObject(root);
    host->setEnvironmentObject(services);
    // The settings belong to `t`, so the host gets a shared_ptr whose deleter does nothing;
    // otherwise they would be freed twice.
    host->setEnvironmentObject(std::shared_ptr<SharedSettings>(t.settings.get(), [](SharedSettings*) {}));
    host->pump();
  }
  // The pump lets log tasks that are already queued finish while the log exists. The log then goes
  // before the host whose executor it holds, and the session ends only when no page is left to
  // react.
  void TearDown() override {
    if (host) host->pump();
    log.reset();
    host.reset();
    manager->endSession();
  }
  // Work crosses between the two loops: a session change has to be rendered, and what the page
  // does can queue new session work. The second round picks up what the first one caused.
  void settle() {
    t.ctx.poll();
    host->pump();
    t.ctx.poll();
    host->pump();
  }
  // Returns an empty string when the file does not exist, so a search in it fails as a normal
  // expectation.
  std::string logFile() {
    std::ifstream in(container / std::string(sharedLogFileName));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Goes the user's way through the start button and the sheet, so it needs a page with no active
  // session and the app in the list. A failed ASSERT leaves only this helper, not the calling
  // test.
  void startWith(const std::string& bundleId) {
    ASSERT_TRUE(host->tap(byId("tethra.start")));
    ASSERT_TRUE(host->presentedSheet()) << host->dump();
    ASSERT_TRUE(host->tap(byId("startSheet.app." + bundleId)));
    EXPECT_FALSE(host->presentedSheet() && host->exists(byId("startSheet")));  // closed before the task runs
    settle();
  }
};

using TethraSetup = TethraSetupFixture;

TEST_F(TethraSetup, AFirstVisitShowsTheDefaultsAndTheEmptyList) {
  show();
  EXPECT_EQ(host->get(byId("tethra.setup")).string(prop::navigationTitle), "Tethra");
  auto picker = host->get(byId("tethra.duration"));
  // The tag is the length in seconds, so the default is 15 minutes.
  EXPECT_EQ(picker.string(prop::selection), "900");
  EXPECT_FALSE(host->get(byId("tethra.contextCapture")).flag(prop::isOn));
  EXPECT_TRUE(host->exists(byId("tethra.noApps")));
  // With no apps to return to there is nothing to start.
  EXPECT_FALSE(host->exists(byId("tethra.start")));
  EXPECT_FALSE(host->exists(byText("Session Active")));
  EXPECT_EQ(orvale::testing::phoneWording((*host).textOf((*host).tree())), std::nullopt);
  host->select(byId("tethra.duration"), "300");
  // The choice goes through to the shared suite as a number, although the picker works with text
  // tags.
  EXPECT_EQ(t.home.suite()->integerForKey("tethraSessionDuration"), 300);
}

TEST_F(TethraSetup, TheCountdownRunsFromFifteenMinutesToOneSecondThenTheSectionGoes) {
  s().tethraApps = {stored("com.apple.MobileSMS", "iMessage", "sms://")};
  show();
  // The length the user chose is what the manager reads from the shared suite.
  host->select(byId("tethra.duration"), "300");
  // 900 is the default already; going by way of 300 makes this a real change to the setting.
  host->select(byId("tethra.duration"), "900");
  startWith("com.apple.MobileSMS");
  ASSERT_TRUE(host->exists(byText("Session Active"))) << host->dump();
  EXPECT_EQ(host->textOf(host->get(byId("tethra.remaining"))), "15:00 remaining");
  EXPECT_FALSE(host->exists(byId("tethra.start")));
  // Leaves 1 s of the 900 s. Only the session's clock moves here, so the page's own redraw timer
  // has not fired yet.
  t.tick(899);
  // Nothing in the session ticks: the shown time is drawn again each second the page shows it.
  host->pump();
  EXPECT_EQ(host->textOf(host->get(byId("tethra.remaining"))), "15:00 remaining");
  // The page's timer fires and reads the session's clock: 900 - 899 = 1, hence "0:01".
  host->advance(1.0);
  EXPECT_EQ(host->textOf(host->get(byId("tethra.remaining"))), "0:01 remaining");
  // The clock reaches 900 s and the session ends by itself; settle() then carries the change to
  // the page.
  t.tick(1);
  settle();
  EXPECT_FALSE(host->exists(byText("Session Active")));
  EXPECT_TRUE(host->exists(byId("tethra.start")));
  EXPECT_EQ(TethraSetupView::remainingText(75.9), "1:15 remaining");
  EXPECT_EQ(TethraSetupView::remainingText(3600), "60:00 remaining");
}

// All branches share one host, and `opened` is never cleared, so its size is a running total: 1
// after the first app, 2 after the second, and 2 from there on. Each session has to be ended
// before the next branch, because the start button is hidden while one is active.
TEST_F(TethraSetup, EachStartBranch) {
  s().tethraApps = {stored("com.apple.MobileSMS", "iMessage", "sms://"), stored("x.bare", "Bare", "bare"),
                    stored("x.web", "Web", "https://x")};
  show();
  // With screen context off, the app opens at once by its stored scheme.
  startWith("com.apple.MobileSMS");
  EXPECT_EQ(opened, (std::vector<std::string>{"sms://"}));
  ASSERT_TRUE(host->tap(byId("tethra.endSession")));
  settle();

  // A bare scheme gets "://".
  startWith("x.bare");
  EXPECT_EQ(opened.back(), "bare://");
  manager->endSession();
  settle();

  // A stored web address opens nothing and says so under "Tethra".
  startWith("x.web");
  // Still 2: the refused address adds no URL, though the session did start and has to be ended
  // below.
  EXPECT_EQ(opened.size(), 2u);
  manager->endSession();
  settle();
  // The warning is written by a detached task, so the file is read only after settle() has let it
  // finish.
  EXPECT_NE(logFile().find("\"category\":\"Tethra\",\"level\":\"WARN\""), std::string::npos) << logFile();

  // Screen context on and no broadcast: the prompt, and the app is not opened.
  s().contextCaptureEnabled = true;
  settle();
  startWith("com.apple.MobileSMS");
  // The session is running at this point; only the return is held back in favour of the prompt.
  EXPECT_EQ(opened.size(), 2u);
  ASSERT_TRUE(host->presentedSheet());
  EXPECT_TRUE(host->exists(byId("broadcastPrompt"))) << host->dump();
  // Closes the prompt so the next branch can present the start sheet.
  host->dismissPresented();
  manager->endSession();
  settle();

  // A start that fails is logged, nothing else.
  s().contextCaptureEnabled = false;
  // The manager refuses to start outside the foreground, which takes the flow into its catch
  // branch.
  t.foreground = false;
  settle();
  startWith("com.apple.MobileSMS");
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_FALSE(host->exists(byText("Session Active")));
  const auto file = logFile();
  EXPECT_NE(file.find("Failed to start Tethra session: Tethra session must be started while app is in foreground"), std::string::npos) << file;
  EXPECT_NE(file.find("\"level\":\"ERROR\""), std::string::npos);
}

TEST_F(TethraSetup, SwipeDeleteRemovesEveryOccurrenceAndTheRowAsksFirst) {
  // The app to be swiped is stored twice with another between, so deleting only the first match
  // would leave two entries instead of one.
  s().tethraApps = {stored("x.dup", "Dup"), stored("com.google.Gmail", "Gmail"), stored("x.dup", "Dup")};
  show();
  EXPECT_TRUE(host->exists(byText("Other")));
  ASSERT_TRUE(host->tap(byId("tethra.swipeDelete.x.dup")));
  host->pump();
  ASSERT_EQ(s().tethraApps.get().size(), 1u);
  // Both removed entries were the only ones in that category, and an empty category has no
  // section.
  EXPECT_FALSE(host->exists(byText("Other")));
  // The row's trash asks; Cancel keeps, Remove removes.
  ASSERT_TRUE(host->tap(byId("tethraApp.remove.com.google.Gmail")));
  ASSERT_TRUE(host->presentedAlert());
  host->tap(byText("Cancel"));
  EXPECT_EQ(s().tethraApps.get().size(), 1u);
  // Cancel closed the alert, so the trash has to be tapped again before Remove can be chosen.
  host->tap(byId("tethraApp.remove.com.google.Gmail"));
  host->tap(byText("Remove"));
  host->pump();
  EXPECT_TRUE(s().tethraApps.get().empty());
  EXPECT_TRUE(host->exists(byId("tethra.noApps")));
}

TEST_F(TethraSetup, AddingFromThePickerStoresTheAppWithItsSchemeOnce) {
  show();
  ASSERT_TRUE(host->tap(byId("tethra.addApp")));
  ASSERT_TRUE(host->exists(byId("appPicker")));
  ASSERT_TRUE(host->tap(byId("appPicker.app.com.apple.MobileSMS")));
  host->pump();
  EXPECT_FALSE(host->exists(byId("appPicker")));
  ASSERT_EQ(s().tethraApps.get().size(), 1u);
  // The scheme did not come from the picker's callback, which passes only an id and a name; it was
  // filled in when the app was stored.
  EXPECT_EQ(s().tethraApps.get()[0].urlScheme, "sms://");
  // Choosing the same app again must not store it twice.
  host->tap(byId("tethra.addApp"));
  host->tap(byId("appPicker.app.com.apple.MobileSMS"));
  host->pump();
  EXPECT_EQ(s().tethraApps.get().size(), 1u);
}

// The prompt over a presenter, as the setup screen shows it after a start, with the real
// capture manager and the broadcast in a process of its own: it writes the capture keys and
// posts "started", and the prompt hears it as the app does.
TEST_F(TethraSetup, TheBroadcastPromptReturnsToTheAppOnceASecondAfterTheCaptureStarts) {
  s().tethraApps = {stored("com.apple.MobileSMS", "iMessage", "sms://")};
  // Started directly on the manager and not through the page, so the prompt has a running session
  // with an app to go back to.
  manager->startSession(s().tethraApps.get()[0]);
  struct Case {
    const char* name;
    bool capturingAtFirst;
    bool closeFirst;
    std::size_t opens;
  };
  // `opens` is the number of URLs expected in the end. A capture that was running before the
  // prompt appeared gives 0, because the prompt returns by itself only when it sees the capture
  // begin; closing the prompt first gives 0 as well.
  for (const auto& c : {Case{"capture starts", false, false, 1}, Case{"closed first", false, true, 0}, Case{"already capturing", true, false, 0}}) {
    SCOPED_TRACE(c.name);
    opened.clear();
    // Made in this order so they go in reverse: the broadcast, the manager, its centre (whose
    // watcher posts to the host's loop), then the host.
    ContextCaptureManager* shown = nullptr;
    // The builder takes `shown` by reference. It is still null here and gets its value below,
    // before the sheet is rendered for the first time.
    TestHost prompt([this, &shown](Context& presenter) {
      // Starts as true, so the first render presents the sheet at once; closing the prompt sets it
      // to false through the binding.
      auto isShown = presenter.state<bool>("shown", true);
      return Text("presenter").sheet(isShown.binding(), [this, &shown](Context& ctx) {
        return ctx.view(BroadcastPromptSheet{shown, manager.get(), [this](std::string url) -> boost::asio::awaitable<bool> {
                                               opened.push_back(std::move(url));
                                               co_return true;
                                             }});
      });
    });
    // Bound to the host's loop, so notices from the other process are handled only while that loop
    // is being pumped.
    std::shared_ptr<platform::DarwinNotificationCenter> centre =
        platform::DarwinNotificationCenter::forAppGroup(t.home.home.paths(), Constants::appGroupIdentifier, prompt.loop().get_executor());
    ContextCaptureManager::Dependencies d;
    d.appGroup = t.home.suite();
    d.notifications = centre;
    // The manager runs on the host's clock, the same one that advance() moves.
    d.clock = &prompt.clock();
    d.log = [](std::string, std::string, LogEntry::LogLevel) {};
    d.executor = prompt.loop().get_executor();
    auto screenText = ContextCaptureManager::make(std::move(d));
    shown = screenText.get();
    // Waits in real time, up to 30 s, because another process has to start, write its keys and
    // post its notice. Each try pumps the loop first, or the notice would never be delivered.
    auto capturingBecomes = [&](bool value) {
      return testing::eventually(
          [&] {
            prompt.pump();
            return screenText->isCapturing.get() == value;
          },
          std::chrono::seconds(30));
    };
    // Optional, so that the child can be launched either before the first render or after it, as
    // the case demands.
    std::optional<testing::BroadcastChild> broadcast;
    if (c.capturingAtFirst) {
      broadcast.emplace(t.home.home.path(), "on screen");
      ASSERT_TRUE(capturingBecomes(true)) << broadcast->process.err;
    }
    // The first render: until now the loop only carried the manager's notifications.
    prompt.setEnvironmentObject(std::shared_ptr<SharedSettings>(t.settings.get(), [](SharedSettings*) {}));
    prompt.pump();
    ASSERT_TRUE(prompt.exists(byId("broadcastPrompt")));
    if (!c.capturingAtFirst) {
      EXPECT_TRUE(prompt.exists(byText("Skip for Now")));
      broadcast.emplace(t.home.home.path(), "on screen");
      ASSERT_TRUE(capturingBecomes(true)) << broadcast->process.err;
    }
    EXPECT_TRUE(prompt.exists(byText("Continue to App")));
    // Closes the prompt after the capture has begun but before the second is over, so a return
    // that is already scheduled must be dropped.
    if (c.closeFirst) {
      prompt.dismissPresented();
      prompt.pump();
      ASSERT_FALSE(prompt.exists(byId("broadcastPrompt")));
    }
    // 0.9 s is below the one-second delay; with the next 0.2 s the total is 1.1 s.
    prompt.advance(0.9);
    EXPECT_TRUE(opened.empty());
    prompt.advance(0.2);
    prompt.pump();
    EXPECT_EQ(opened.size(), c.opens);
    if (c.opens) {
      EXPECT_EQ(opened[0], "sms://");
      EXPECT_FALSE(prompt.exists(byId("broadcastPrompt")));  // it closed itself
    }
    prompt.advance(2.0);
    EXPECT_EQ(opened.size(), c.opens);  // never twice
    // The child is stopped within each round, and the manager has to see the end of the capture,
    // so the next case starts with none running.
    EXPECT_EQ(broadcast->stop(*centre), 0) << broadcast->process.err;
    EXPECT_TRUE(capturingBecomes(false));
  }
}

// ---- the picker and the start sheet on their own ----

struct TethraSheetsFixture : ::testing::Test {
  testing::SettingsHome home;
  std::shared_ptr<SharedSettings> settings{home.open().release()};
  std::unique_ptr<TestHost> host;
  std::vector<std::string> chosen;
  ScriptedCapture capture;

  // The callback only notes the id and closes nothing, so a test can go on using the picker after
  // a choice.
  void showPicker() {
    host = std::make_unique<TestHost>([this](Context& c) {
      return c.view(TethraAppPickerSheet{[this](AppInfo app) { chosen.push_back(app.id); }});
    });
    host->setEnvironmentObject(settings);
    host->pump();
  }
  // Overlay results and list rows have different identifier prefixes because one app can be in
  // both at the same time.
  std::size_t overlayResults() {
    return host->findAll(Query{"overlay", [](const Node& n) { return n.string(prop::accessibilityIdentifier).starts_with("appPicker.result."); }}).size();
  }
  std::size_t listRows() {
    return host->findAll(Query{"row", [](const Node& n) { return n.string(prop::accessibilityIdentifier).starts_with("appPicker.app."); }}).size();
  }
};

using TethraSheets = TethraSheetsFixture;

TEST_F(TethraSheets, TheOverlayShowsTheFirstTwentyMatchesAndCancelClearsTheSearch) {
  showPicker();
  // Makes every row count, so the list can be compared with the whole catalogue.
  host->showAllRows();
  EXPECT_EQ(listRows(), AppInfo::builtInApps().size());
  host->tap(byId("appPicker.openSearch"));
  const std::string query = "com.";
  const auto matches = AppInfo::search(query);
  // At least 25 matches are needed, or the limit of 20 in the overlay could not be told apart from
  // a short result.
  ASSERT_GE(matches.size(), 25u);
  host->type(byId("appPicker.search"), query);
  host->pump();
  EXPECT_EQ(overlayResults(), 20u);
  // The limit applies to the overlay only; the list beneath shows every match.
  EXPECT_EQ(listRows(), matches.size());
  // Catalogue order, each with its own default category.
  auto first = host->findAll(Query{"overlay", [](const Node& n) { return n.string(prop::accessibilityIdentifier).starts_with("appPicker.result."); }});
  EXPECT_EQ(first.front().string(prop::accessibilityIdentifier), "appPicker.result." + matches.front().id);
  // A capital query finds a lower-case identifier.
  host->type(byId("appPicker.search"), "MOBILESMS");
  host->pump();
  // Exactly one result also shows that the new text replaced the earlier query and was not added
  // to it.
  ASSERT_EQ(overlayResults(), 1u);
  host->tap(byId("appPicker.result.com.apple.MobileSMS"));
  EXPECT_EQ(chosen, std::vector<std::string>{"com.apple.MobileSMS"});
  // A tap on the dimmed area is Cancel: the search is emptied and closed.
  host->tap(byId("appPicker.dim"));
  host->pump();
  EXPECT_FALSE(host->exists(byId("appPicker.search")));
  // Opening the search again shows that the text was really cleared and not just hidden.
  host->tap(byId("appPicker.openSearch"));
  EXPECT_EQ(host->get(byId("appPicker.search")).string(prop::value), "");
}

TEST_F(TethraSheets, AnOverriddenCategoryMovesTheAppInTheListOnly) {
  // Without the override this app belongs to messaging, so finding it under work shows that the
  // grouping asks the settings first.
  settings->setAppCategoryOverride("com.apple.MobileSMS", AppCategory::work);
  const auto groups = TethraAppPickerSheet::groupedApps(AppInfo::search("MobileSMS"), *settings);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].first, AppCategory::work);
}

TEST_F(TethraSheets, TheStartSheetEnablesContextAndHandsOverAChoiceOnce) {
  HapticRecorder haptics;
  std::vector<TethraApp> got;
  const std::vector<TethraApp> apps{stored("x.unknown", "Unknown"), stored("com.apple.MobileSMS", "iMessage", "sms://")};
  host = std::make_unique<TestHost>([&](Context& c) { return c.view(TethraStartSheet{&capture, apps, [&](TethraApp a) { got.push_back(a); }}); });
  host->setEnvironmentObject(settings);
  host->pump();
  // The sheet asks for the capture state once when it appears, so it does not begin with an old
  // one.
  EXPECT_EQ(capture.refreshes, 1);
  EXPECT_TRUE(host->exists(byId("startSheet.context.off")));
  host->tap(byId("startSheet.enable"));
  host->pump();
  EXPECT_TRUE(home.suite()->boolForKey("contextCaptureEnabled"));
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"impact", "light"}}));
  // The context card has three states: off while the setting is off, record once it is on without
  // a capture, and active while one runs. The test goes through them in that order.
  EXPECT_TRUE(host->exists(byId("startSheet.context.record")));
  capture.isCapturing = true;
  host->pump();
  EXPECT_TRUE(host->exists(byId("startSheet.context.active")));
  host->tap(byId("startSheet.app.x.unknown"));
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bundleId, "x.unknown");
  // The sheet hands over the choice and stays open; closing it is left to whoever presented it.
  EXPECT_TRUE(host->exists(byId("startSheet")));
  EXPECT_TRUE(host->exists(byText("Other")));
}

}  // namespace
}  // namespace orvale
