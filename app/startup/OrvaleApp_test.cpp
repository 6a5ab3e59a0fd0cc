/*
 * Runs the app's entry structure in a test host and checks what start-up, scene activation,
 * onboarding, storage problems and opened URLs lead to. SceneFixture builds the app over scripted
 * and test-home dependencies, hosts its scene and installs it; a test then changes the phase, taps
 * or opens a URL, and reads the scheduler's counters, the drawn tree, the presented alert and the
 * recorded log. The dependencies call back into the fixture, so they see state a test sets after
 * construction. The last test puts the real memory scheduler in place of the scripted one and lets
 * it talk to a fake HTTP peer.
 */
#include "app/startup/OrvaleApp.h"

#include "app/audio/AudioSessionManager.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/RecordStoreTestSupport.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/security/PasswordPrompt.h"
#include "app/tethra/KeyboardActionHandler.h"
#include "app/tethra/TethraError.h"
#include "app/tethra/TethraTestSupport.h"
#include "platform/store/UserDefaults.h"
#include "platform/ui/TestHost.h"
#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <fstream>
#include <map>

using namespace orvale;
using namespace orvale::testing;
using ui::ScenePhase;
namespace asio = boost::asio;

namespace {

// Answers as scripted and notes what the settings store held when it was asked.
class ScriptedScheduler final : public MemoryUpdateScheduler {
public:
  explicit ScriptedScheduler(SharedSettings* s) : MemoryUpdateScheduler(s) {}
  // Reads the setting at the moment of the check, which lets a test tell whether the settings
  // refresh came first. It awaits nothing, so the scripted results come back without a wait.
  asio::awaitable<std::vector<ScheduledMemoryUpdateResult>> checkAndRunScheduledUpdates() override {
    ++checks;
    translationSeenAtCheck = settings()->isTranslationEnabled.get();
    co_return results;
  }
  int checks = 0;
  bool translationSeenAtCheck = false;
  std::vector<ScheduledMemoryUpdateResult> results;
};

// One memory's result: whether it succeeded and how many records it used.
ScheduledMemoryUpdateResult sceneOutcome(bool success, int records) {
  // Both fields matter to the completion line: a result counts as an updated tier when it
  // succeeded and used at least one record.
  ScheduledMemoryUpdateResult r;
  r.success = success;
  r.recordsProcessed = records;
  return r;
}

// What the root view does with the scene phase: refreshes the keyboard's selections on
// activation and ends the unlocked period in the background.
struct TestRoot {
  // Points into the fixture, which must outlive the drawn tree. The handler below copies this
  // pointer instead of capturing the view, so it does not depend on how long the view value lives.
  int* lockEnded;
  ui::Node body(ui::Context& ctx) const {
    auto& settings = ctx.environmentObject<SharedSettings>();
    int* ended = lockEnded;
    return ui::Text("Root").accessibilityIdentifier("root").onChange<ScenePhase>(
        ctx.scenePhase(), [&settings, ended](const ScenePhase&, const ScenePhase& now) {
          // Passing through inactive adds nothing; one round trip to the background adds exactly
          // one.
          if (now == ScenePhase::background) ++*ended;
          if (now == ScenePhase::active) settings.refreshFromKeyboardSelections();
        });
  }
};

// The onboarding pages as a test draws them: the page number, "Next" and "Done".
ui::Node testOnboarding(ui::Context&, const OnboardingInputs& in) {
  // The two bindings are copied into the button actions, since the inputs are passed by reference
  // and the actions run after this call has returned. The stored page counts from zero, so a
  // stored 2 is drawn as "Page 3 of 5".
  auto page = in.currentPage;
  auto done = in.isComplete;
  return ui::VStack({ui::Text("Page " + std::to_string(page.get() + 1) + " of " + std::to_string(in.totalPages))
                         .accessibilityIdentifier("onboarding.page"),
                     ui::Button("Next", [page] { page.set(page.get() + 1); }),
                     ui::Button("Done", [done] { done.set(true); })});
}

// Declaration order carries the wiring: the scheduler is built from the settings, and the action
// handler from the Tethra home and manager, so those must come first. On destruction the host goes
// before the app, and the app before the stores and managers it refers to. The dependency lambdas
// capture this, so a fixture must stay where it was built.
struct SceneFixture {
  SettingsHome home;
  std::unique_ptr<SharedSettings> settings = home.open();
  std::shared_ptr<ScriptedScheduler> scheduler = std::make_shared<ScriptedScheduler>(settings.get());
  orvale::testing::TethraHome tethraHome;
  std::shared_ptr<TethraSessionManager> tethra = tethraHome.open();
  // Built by a lambda called on the spot, because the handler takes a filled-in struct. It is
  // given the Tethra home's settings, a different object from the fixture's own settings that the
  // scene uses.
  std::shared_ptr<KeyboardActionHandler> actions = [this] {
    KeyboardActionHandler::Dependencies d;
    d.defaults = tethraHome.home.suite();
    d.notifications = &tethraHome.registry;
    d.tethra = tethra.get();
    d.settings = tethraHome.settings.get();
    d.clock = &tethraHome.home.clock;
    d.executor = tethraHome.ctx.get_executor();
    d.log = tethraHome.home.log.logger();
    // Answers that no URL could be opened, so a test never launches anything.
    d.openURL = [](std::string) -> boost::asio::awaitable<bool> { co_return false; };
    return KeyboardActionHandler::create(std::move(d));
  }();
  // Counts how often the app asks for the handler; start-up is expected to ask once.
  int actionHandlersMade = 0;
  int lockEnded = 0;
  // The audio backend the start-up pre-warms, and what it had been asked when the Tethra
  // manager was reached.
  std::shared_ptr<SyntheticAudioInput> audioInput = std::make_shared<SyntheticAudioInput>(tethraHome.ctx.get_executor());
  // Left empty here and made in the constructor body, after the scripted failures have been given
  // to the backend.
  std::unique_ptr<AudioSessionManager> audio;
  // Empty means the app never asked for the Tethra manager, which differs from asking while the
  // count of category calls was still zero.
  std::optional<int> categorySetBeforeTethra;
  std::unique_ptr<OrvaleApp> app;
  std::unique_ptr<ui::TestHost> host;

  std::shared_ptr<PasswordPromptModel> prompt = std::make_shared<PasswordPromptModel>();
  // A second receiver of every log line from when it is set.
  OrvaleApp::Logger alsoLog;
  // Makes the scheduler in place of the scripted one (when the scene is installed).
  using SchedulerMaker = std::function<std::shared_ptr<MemoryUpdateScheduler>(SceneFixture&, SharedSettings&)>;

  // With no arguments the scene has no onboarding pages, no record store context in its
  // environment, TestRoot as its root and a sound backend that works.
  explicit SceneFixture(bool withOnboarding = false, std::function<platform::ObjectContext*()> viewContext = [] {
    return static_cast<platform::ObjectContext*>(nullptr);
  }, std::optional<ui::Builder> root = std::nullopt, std::map<std::string, std::string> audioFailures = {},
                        SchedulerMaker makeScheduler = {}, std::function<std::optional<std::string>()> recordStoreProblem = {}) {
    // Must happen before the app is made, since the pre-warm runs inside the app's constructor and
    // would otherwise miss the scripted failures.
    audioInput->failures = std::move(audioFailures);
    audio = std::make_unique<AudioSessionManager>(audioInput, home.log.logger());
    OrvaleApp::Dependencies deps;
    deps.audioSession = [this]() -> AudioSessionManager& { return *audio; };
    deps.viewContext = std::move(viewContext);
    deps.recordStoreProblem = std::move(recordStoreProblem);
    deps.passwordPrompt = prompt;
    deps.settings = [this]() -> SharedSettings& { return *settings; };
    // Called when the scene is installed, not when the app is constructed. By then the host
    // exists, so a maker may use its loop, as the real scheduler's test does.
    deps.memoryScheduler = [this, makeScheduler](SharedSettings& s) -> std::shared_ptr<MemoryUpdateScheduler> {
      if (makeScheduler) return makeScheduler(*this, s);
      return scheduler;
    };
    deps.tethraManager = [this]() -> TethraSessionManager& {
      // Keeps the count from the first request alone; a later request for the manager must not
      // overwrite what start-up saw.
      if (!categorySetBeforeTethra) categorySetBeforeTethra = audioInput->calls("setCategory");
      return *tethra;
    };
    deps.actionHandler = [this]() -> KeyboardActionHandler& {
      ++actionHandlersMade;
      return *actions;
    };
    deps.appDefaults = [this] {
      // The object is new but the paths are the home's, so a test can open its own defaults on the
      // same paths to plant or read the onboarding page.
      return std::make_shared<platform::UserDefaults>(platform::UserDefaults::appDefaults(home.home.paths()));
    };
    deps.root = root ? *root : ui::Builder([this](ui::Context& c) { return c.view(TestRoot{&lockEnded}); });
    if (withOnboarding) deps.onboarding = testOnboarding;
    // The second receiver gets copies and must come first, because the recorder then moves the
    // strings away. alsoLog is looked up for each line, so a test may set it after construction;
    // lines logged before that reach the recorder alone.
    deps.log = [this, recorded = home.log.logger()](std::string m, std::string c, LogEntry::LogLevel l) {
      if (alsoLog) alsoLog(m, c, l);
      recorded(std::move(m), std::move(c), l);
    };
    // Construction does the pre-warm and asks for the Tethra manager and the action handler. The
    // host must then exist before install, which needs its runtime.
    app = std::make_unique<OrvaleApp>(std::move(deps));
    host = std::make_unique<ui::TestHost>(app->scene());
    app->install(host->runtime());
  }
  std::size_t memoryLines(std::string_view text) const { return home.log.count(text); }
};

}  // namespace

// A round trip passes through inactive on the way in and on the way out, and neither step may
// start a check. Three trips must give three checks but one "on app start" line.
TEST(OrvaleAppScene, EveryActivationRefreshesThenChecksMemoryAndOnlyTheFirstSaysSo) {
  SceneFixture f;
  EXPECT_EQ(f.home.log.count("Tethra manager initialized (session active: false)"), 1u);
  EXPECT_EQ(f.host->runtime().environment().colorScheme, ui::ColorScheme::dark);
  f.host->runtime().setScenePhase(ScenePhase::background);  // as the app starts: no page shows it
  f.host->tree();
  EXPECT_EQ(f.scheduler->checks, 0);

  const std::string onStart = "Checking for scheduled memory updates on app start";
  for (int i = 0; i < 3; ++i) {
    // The keyboard changed a setting while the app was away.
    f.home.suite()->set(i % 2 == 0, "isTranslationEnabled");
    // The value written to the suite goes true, false, true, so from the second pass on a check
    // that ran ahead of the refresh would still see the previous pass's value.
    f.host->setScenePhase(ScenePhase::inactive);
    f.host->setScenePhase(ScenePhase::active);
    EXPECT_EQ(f.scheduler->checks, i + 1);
    EXPECT_EQ(f.scheduler->translationSeenAtCheck, i % 2 == 0) << "the check ran before the settings refresh";
    f.host->setScenePhase(ScenePhase::inactive);
    f.host->setScenePhase(ScenePhase::background);
    EXPECT_EQ(f.scheduler->checks, i + 1) << "leaving the front must not check";
  }
  EXPECT_EQ(f.memoryLines(onStart), 1u);
  EXPECT_TRUE(f.app->hasPerformedInitialMemoryUpdate());
  EXPECT_EQ(f.home.log.count("Refreshing shared settings from UserDefaults..."), 3u) << "one refresh per activation";
  EXPECT_EQ(f.lockEnded, 3);  // the root saw each trip to the background
  // The scripted results are empty here, so no pass has an updated tier to report.
  for (const auto& m : f.home.log.messages("Memory")) EXPECT_EQ(m.find("Memory update complete"), std::string::npos);
  // The "on app start" line comes after the settings were read.
  auto lines = f.home.log.messages();
  // A missing start line would be found at the end and pass the comparison below; the count of one
  // checked above rules that out.
  auto refresh = std::find(lines.begin(), lines.end(), "Refreshing shared settings from UserDefaults...");
  auto start = std::find(lines.begin(), lines.end(), onStart);
  EXPECT_LT(refresh, start);
}

// In the failing case the backend refuses setCategory. The launch must still reach the Tethra
// manager and write its start-up line, with one warning level entry as the trace of the failure.
TEST(OrvaleAppStartup, TheAudioSessionIsPreWarmedBeforeTheTethraManagerAndAFailureOnlyLogs) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> failures;
  };
  for (const auto& c : {Case{"a sound server", {}}, Case{"no sound server", {{"setCategory", "Connection refused"}}}}) {
    SCOPED_TRACE(c.name);
    SceneFixture f(false, [] { return static_cast<platform::ObjectContext*>(nullptr); }, std::nullopt, c.failures);
    const bool fails = !c.failures.empty();
    EXPECT_EQ(f.audioInput->calls("setCategory"), 1);
    // The field is optional, so this also fails when the manager was never asked for.
    EXPECT_EQ(f.categorySetBeforeTethra, 1) << "the pre-warm comes before the Tethra manager";
    EXPECT_EQ(f.audioInput->calls("activate"), 0) << "configured, not activated";
    EXPECT_FALSE(f.audio->isSessionActive());
    // The remaining configuration is checked where the category was accepted; the failing case
    // makes no statement about the calls after it.
    if (!fails) {
      EXPECT_EQ(f.audioInput->lastCategoryOptions(), AudioSessionManager::categoryOptions);
      EXPECT_EQ(f.audioInput->calls("setPreferredSampleRate"), 1);
      EXPECT_EQ(f.audioInput->calls("setPreferredIOBufferDuration"), 1);
    }
    bool warned = false, startupLine = false;
    for (const auto& l : f.home.log.lines()) {
      warned |= l.level == LogEntry::LogLevel::warning && l.message.starts_with("Pre-warm failed: ");
      startupLine |= l.message == "Tethra manager initialized (session active: false)" && l.category == "Startup" &&
                     l.level == LogEntry::LogLevel::info;
    }
    // Compared in both directions: the warning must be there on failure and absent when the
    // backend works.
    EXPECT_EQ(warned, fails);
    EXPECT_TRUE(startupLine) << "the launch goes on, and says so in the start-up category";
    EXPECT_EQ(f.actionHandlersMade, 1);
  }
}

// In the mixed case the results are 4 records with success, 9 records with failure and 0 records
// with success. Only the first has both success and records, so the line says 1 tier.
TEST(OrvaleAppScene, TheCompletionLineCountsTiersThatSucceededWithRecords) {
  struct Case {
    std::vector<ScheduledMemoryUpdateResult> results;
    std::optional<std::string> line;
  };
  const std::vector<Case> cases{
      {{}, std::nullopt},                                      // nothing due, or already updating
      {{sceneOutcome(true, 0), sceneOutcome(true, 0), sceneOutcome(true, 0)}, std::nullopt},        // all ran, nothing to process
      {{sceneOutcome(true, 4), sceneOutcome(false, 9), sceneOutcome(true, 0)}, "Memory update complete: 1 tier(s) updated"},
      {{sceneOutcome(true, 1), sceneOutcome(true, 2), sceneOutcome(true, 3)}, "Memory update complete: 3 tier(s) updated"},
  };
  for (const auto& c : cases) {
    // A new fixture for each case keeps the completion lines of earlier cases out of the log being
    // read.
    SceneFixture f;
    f.scheduler->results = c.results;
    // Going to the background first makes the next step a change to active, whatever phase the
    // host began in.
    f.host->runtime().setScenePhase(ScenePhase::background);
    f.host->setScenePhase(ScenePhase::active);
    std::vector<std::string> complete;
    for (const auto& m : f.home.log.messages("Memory"))
      if (m.starts_with("Memory update complete")) complete.push_back(m);
    if (c.line)
      EXPECT_EQ(complete, std::vector<std::string>{*c.line});
    else
      EXPECT_TRUE(complete.empty()) << complete.front();
  }
}

// The two onboarding values live in different places: the current page in the app's own defaults,
// the completion flag in the app group's suite through the shared settings.
TEST(OrvaleAppScene, OnboardingCoversTheRootUntilCompleteAndKeepsItsPageInTheAppsOwnDefaults) {
  SceneFixture f(/*withOnboarding*/ true);
  auto appDefaults = platform::UserDefaults::appDefaults(f.home.home.paths());
  appDefaults.set(static_cast<std::int64_t>(2), std::string(OrvaleApp::kOnboardingCurrentPageKey));
  EXPECT_TRUE(f.host->exists(ui::byId("root")));  // drawn below the pages
  EXPECT_EQ(f.host->textOf(f.host->get(ui::byId("onboarding.page"))), "Page 3 of 5");
  // Matches a ZStack that carries an animation, so the check below also shows that the animation
  // sits on the stack and not on a page inside it.
  const ui::Query animatedStack{"the animated stack", [](const ui::Node& n) {
                                  return n.kind() == ui::NodeKind::ZStack && n.has(ui::prop::animation);
                                }};
  EXPECT_EQ(f.host->get(animatedStack).string(ui::prop::animation), std::string(OrvaleApp::kOnboardingAnimation));

  f.host->tap(ui::byText("Next"));
  EXPECT_EQ(f.host->textOf(f.host->get(ui::byId("onboarding.page"))), "Page 4 of 5");
  EXPECT_EQ(appDefaults.integerForKey(std::string(OrvaleApp::kOnboardingCurrentPageKey)), 3);
  EXPECT_FALSE(f.home.suite()->objectForKey("onboardingCurrentPage").has_value()) << "not an app-group key";

  f.host->tap(ui::byText("Done"));
  EXPECT_FALSE(f.host->exists(ui::byId("onboarding.page")));
  EXPECT_TRUE(f.host->exists(ui::byId("root")));
  EXPECT_TRUE(f.settings->hasCompletedOnboarding.get());
  EXPECT_EQ(f.home.suite()->objectForKey("hasCompletedOnboarding"), platform::PropertyListValue(true));
  // Restarted with onboarding complete: the pages never show.
  SceneFixture again(true);
  // The second fixture has its own settings home, so completion does not carry over from the first
  // and is set by hand.
  again.settings->hasCompletedOnboarding.set(true);
  EXPECT_FALSE(again.host->exists(ui::byId("onboarding.page")));
}

// A full disk on the first run: "Next" still moves the pages on, and an alert says that the
// place could not be kept (and the log has it); "OK" closes it.
TEST(OrvaleAppScene, AnOnboardingPageThatCannotBeKeptMovesOnAndSaysSo) {
  SceneFixture f(/*withOnboarding*/ true);
  EXPECT_EQ(f.host->textOf(f.host->get(ui::byId("onboarding.page"))), "Page 1 of 5");
  {
    // The limit holds for this block alone. It must be gone before the later tap, whose write is
    // expected to succeed.
    orvale::testing::FileSizeLimit full(0);
    ASSERT_TRUE(f.host->tap(ui::byText("Next")));
  }
  EXPECT_EQ(f.host->textOf(f.host->get(ui::byId("onboarding.page"))), "Page 2 of 5");
  auto alert = f.host->presentedAlert();
  ASSERT_TRUE(alert) << f.host->dump();
  EXPECT_EQ(alert->string(ui::prop::title), "Progress Not Saved");
  EXPECT_NE(alert->string(ui::prop::message).find("You can go on"), std::string::npos) << alert->string(ui::prop::message);
  bool logged = false;
  // rfind with position 0 is a prefix test; the text after the colon is the cause of the failure
  // and is left open.
  for (const auto& line : f.home.log.lines())
    logged |= line.level == LogEntry::LogLevel::error && line.message.rfind("Could not keep the onboarding page: ", 0) == 0;
  EXPECT_TRUE(logged);
  ASSERT_TRUE(f.host->tap(ui::byId("storageProblem.ok")));
  EXPECT_FALSE(f.host->presentedAlert());
  // With room again the next page is kept as before.
  ASSERT_TRUE(f.host->tap(ui::byText("Next")));
  // The stored page jumps straight to 2: the first tap moved the pages from 0 to 1 without keeping
  // it, and the second went from 1 to 2 and was kept. The failed write thus did not set the pages
  // back.
  EXPECT_EQ(platform::UserDefaults::appDefaults(f.home.home.paths()).integerForKey(std::string(OrvaleApp::kOnboardingCurrentPageKey)), 2);
  EXPECT_FALSE(f.host->presentedAlert());
}

// What a page's control failed on reaches the app: an alert and an error line, never nothing.
TEST(OrvaleAppScene, AnEventAControlFailedOnIsToldInAnAlertAndLogged) {
  SceneFixture f;
  f.host->tree();
  EXPECT_FALSE(f.host->presentedAlert());
  // Reports the failure directly to the runtime, with no control involved; the pump then lets the
  // app react before the alert is looked for.
  f.host->runtime().reportEventFailure("database or disk is full");
  f.host->pump();
  auto alert = f.host->presentedAlert();
  ASSERT_TRUE(alert) << f.host->dump();
  EXPECT_EQ(alert->string(ui::prop::title), "Action Failed");
  // The alert and the log wrap the same cause in different sentences, so both texts are checked.
  EXPECT_EQ(alert->string(ui::prop::message), "Orvale could not finish that action: database or disk is full.");
  EXPECT_EQ(f.home.log.count("A control's action failed: database or disk is full"), 1u);
  ASSERT_TRUE(f.host->tap(ui::byId("storageProblem.ok")));
  EXPECT_FALSE(f.host->presentedAlert());
}

// A record store that did not load: the first page says that the history is not kept, and
// what to do; a store that loaded says nothing.
TEST(OrvaleAppScene, AHistoryStoreThatDidNotLoadIsToldOnTheFirstPage) {
  // Fills the store's path with 4096 letters before opening it, which is no database, so loading
  // has to fail.
  RecordHome damaged;
  std::filesystem::create_directories(damaged.container());
  std::ofstream(damaged.storeFile(), std::ios::binary) << std::string(4096, 'x');
  damaged.open();
  // An assertion that ends the test, since the alert checks below would mean nothing had the store
  // loaded.
  ASSERT_TRUE(damaged.persistence->loadFailure());
  SceneFixture f(false, [&] { return &damaged.persistence->viewContext(); }, std::nullopt, {}, {},
                 [&] { return damaged.persistence->loadFailure(); });
  auto alert = f.host->presentedAlert();
  ASSERT_TRUE(alert) << f.host->dump();
  EXPECT_EQ(alert->string(ui::prop::title), "History Not Kept");
  EXPECT_NE(alert->string(ui::prop::message).find("Move the file Orvale.sqlite"), std::string::npos) << alert->string(ui::prop::message);
  ASSERT_TRUE(f.host->tap(ui::byId("storageProblem.ok")));
  EXPECT_FALSE(f.host->presentedAlert());

  // The same wiring over a store that loads, whose problem function answers nothing; this shows
  // the alert depends on the answer, not on a problem function being present.
  RecordHome sound;
  sound.open();
  SceneFixture g(false, [&] { return &sound.persistence->viewContext(); }, std::nullopt, {}, {},
                 [&] { return sound.persistence->loadFailure(); });
  EXPECT_FALSE(g.host->presentedAlert());
}

// Onboarding is switched on here for two reasons: the root is still drawn beneath the pages and
// can note its context, and the password dialog has pages to cover.
TEST(OrvaleAppScene, TheRecordStoresContextIsInTheEnvironmentAndThePasswordPromptAboveAll) {
  RecordHome records;
  records.open();
  platform::ObjectContext* seen = nullptr;
  SceneFixture f(
      true, [&] { return &records.persistence->viewContext(); },
      ui::Builder([&seen](ui::Context& ctx) {
        // Keeps the address, so the comparison below proves it is the very context handed in and
        // not another one on the same store.
        seen = &ctx.environmentObject<platform::ObjectContext>();
        return ui::Text("Root");
      }));
  f.host->tree();
  EXPECT_EQ(seen, &records.persistence->viewContext());

  // The lock asks for the login password while the onboarding pages show: its dialog covers them.
  auto asked = asio::co_spawn(f.host->loop(), f.prompt->requestPassword({"Access settings", "Cancel"}), asio::use_future);
  // The request was spawned on the host's loop and does not show its dialog until that loop runs.
  f.host->pump();
  auto alert = f.host->presentedAlert();
  ASSERT_TRUE(alert.has_value()) << f.host->dump();
  EXPECT_EQ(alert->string(ui::prop::message), "Access settings");
  EXPECT_TRUE(f.host->exists(ui::byId("onboarding.page")));
  f.host->tap(ui::byId("passwordPrompt.cancel"));
  // Waiting on the future does not run the host's loop, so the cancel must already have finished
  // the request. An empty answer stands for cancelled.
  EXPECT_EQ(asked.get(), std::nullopt);
}

namespace orvale {
namespace {

// Whether a session may start is asked of the Tethra manager itself, which shows that install
// connected it to the app's notion of being in front.
TEST(OrvaleAppScene, TethraStartsOnlyWhileTheSceneIsActiveOrAURLHasJustArrived) {
  SceneFixture f;
  EXPECT_EQ(f.actionHandlersMade, 1);  // made at start-up, beside the session manager
  const TethraApp app{"net.whatsapp.WhatsApp", "WhatsApp", "whatsapp://", std::nullopt};
  // Ends the session at once, so that one attempt leaves no open session to influence the next. A
  // refusal for a reason other than the foreground rule is reported as a test failure.
  auto starts = [&] {
    try {
      f.tethra->startSession(app);
      f.tethra->endSession();
      return true;
    } catch (const TethraError& e) {
      EXPECT_EQ(e.kind(), TethraError::Kind::mustStartInForeground);
      return false;
    }
  };
  f.host->setScenePhase(ScenePhase::background);  // no page shows the scene
  EXPECT_FALSE(starts());
  EXPECT_FALSE(f.app->isApplicationActive());
  // The phase stays background throughout; the arrival of the URL alone makes the app count as in
  // front.
  f.host->openURL("orvale://tethra?bundleId=net.whatsapp.WhatsApp");
  EXPECT_TRUE(f.app->isApplicationActive());
  EXPECT_TRUE(starts());
  // Advances by exactly the window's two seconds, so the window excludes its end: at 2.0 seconds
  // the URL no longer counts.
  f.host->clock().advance(OrvaleApp::kOpenedByURLWindow);
  EXPECT_FALSE(starts());
  f.host->setScenePhase(ScenePhase::active);
  EXPECT_TRUE(starts());
}

}  // namespace
}  // namespace orvale

// ---- The real memory scheduler in the scene ----

#include "core/networking/HTTPClient.h"
#include "core/networking/URLSession.h"
#include "core/services/SharedLogManager.h"
#include "platform/Bytes.h"
#include "platform/store/Containers.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"

#include <boost/asio/detached.hpp>
#include <nlohmann/json.hpp>

#include <thread>

namespace {

// Takes one record through the real path: activation, request to the peer, new global memory, log
// file. The peer, client and records are declared before the fixture because its scheduler holds
// pointers to them.
TEST(OrvaleAppScene, TheRealSchedulerRewritesOnceOverThreeActivationsAndTheLogFileSaysSo) {
  RecordHome records;
  records.open();
  orvale::testing::FakePeer peer;
  peer.on("POST", "/v1/chat/completions",
          orvale::testing::providers::openAIChatCompletions(orvale::testing::Reply::json(
              200, R"({"id":"chatcmpl-1","object":"chat.completion","created":1,"model":"gpt-4o-mini","choices":[{"index":0,)"
                   R"("message":{"role":"assistant","content":"Names: Ana"},"finish_reason":"stop"}],)"
                   R"("usage":{"prompt_tokens":10,"completion_tokens":4,"total_tokens":14}})")));
  URLSession session;
  HTTPClient client{session, platform::Clock::system(), [](const std::string&) {}};
  SceneFixture f(false, [] { return static_cast<platform::ObjectContext*>(nullptr); }, std::nullopt, {},
                 [&](SceneFixture& self, SharedSettings& s) {
                   MemoryUpdateScheduler::Dependencies d;
                   d.settings = &s;
                   d.history = records.manager.get();
                   // Sends the provider's requests to the fake peer instead of the public service.
                   d.endpoints.baseURLs[AIProvider::openAI] = peer.baseURL();
                   d.endpoints.httpClient = &client;
                   // The request runs on the host's loop, so it makes progress only while the test
                   // pumps that loop.
                   d.endpoints.executor = self.host->loop().get_executor();
                   d.endpoints.clock = &self.home.clock;
                   d.clock = &self.home.clock;
                   return std::make_shared<MemoryUpdateScheduler>(std::move(d));
                 });
  TempHome logHome;
  SharedLogManager fileLog([&] { return std::optional(logHome.path()); }, f.host->clock(), f.host->loop().get_executor(),
                           [] { return false; });
  f.alsoLog = [&](std::string m, std::string c, LogEntry::LogLevel l) {
    // The write is detached and waits for the host's loop, so the file is complete only after a
    // later pump.
    asio::co_spawn(f.host->loop(), fileLog.log(std::move(m), std::move(c), l), asio::detached);
  };
  f.settings->providers().configuredAIProviders = std::vector<AIProviderConfig>{AIProviderConfig::make(AIProvider::openAI, "sk-test")};
  f.settings->providers().selectedPowerModeProvider = AIProvider::openAI;
  // Emptying the contexts and power modes leaves global memory as the one thing to update, which
  // is why each check below expects exactly one result.
  f.settings->contexts = std::vector<ConversationContext>{};
  f.settings->powerModes = std::vector<PowerMode>{};
  auto r = TranscriptionRecord::make(platform::UUID::random(), std::nullopt, "met Ana", FormattingMode::raw, AIProvider::openAI,
                                     f.home.clock.now(), 1.0, false);
  r.globalMemoryEnabled = true;
  records.manager->saveTranscription(r);
  records.pump();

  // The first pass rewrites the memory; the next two follow with no advance of home.clock, which
  // the scheduler goes by, and are skipped as too soon.
  const std::vector<std::optional<ScheduledMemoryUpdateResult::SkipReason>> expected{
      std::nullopt, ScheduledMemoryUpdateResult::SkipReason::tooSoon, ScheduledMemoryUpdateResult::SkipReason::tooSoon};
  for (const auto& skip : expected) {
    // Cleared so that the wait below ends on this pass's result and not on the one left by the
    // pass before.
    f.app->memoryScheduler().lastUpdateResults = std::vector<ScheduledMemoryUpdateResult>{};
    f.host->setScenePhase(ScenePhase::background);
    f.host->setScenePhase(ScenePhase::active);
    // The deadline uses real time because the request goes through a real client; it keeps a lost
    // reply from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (f.app->memoryScheduler().lastUpdateResults->empty() && std::chrono::steady_clock::now() < deadline) {
      f.host->pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto& results = f.app->memoryScheduler().lastUpdateResults.get();
    // After a timeout the list is still empty, and stopping here keeps the next lines from reading
    // a missing element.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].skippedReason, skip);
    // A skipped update still reports success, so success alone cannot tell a rewrite from a skip.
    EXPECT_TRUE(results[0].success);
  }
  // Lets the detached log writes finish before the file is read.
  f.host->pump();
  EXPECT_EQ(peer.requestCount(), 1u);
  EXPECT_EQ(f.settings->memory().globalMemory.get(), std::optional<std::string>("Names: Ana"));

  std::vector<std::string> memoryLines;
  auto bytes = platform::readFileBytes(logHome.path() / std::string(SharedLogManager::logFileName));
  ASSERT_TRUE(bytes);
  const std::string text = platform::stringFromBytes(*bytes);
  std::size_t start = 0;
  // Splits the file at newlines and parses each non-empty piece as one JSON object. A last line
  // without a newline ends at the text's size, and start then passes the size and ends the loop.
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      auto entry = nlohmann::json::parse(text.substr(start, end - start));
      if (entry.value("category", "") == "Memory") memoryLines.push_back(entry.value("message", ""));
    }
    start = end + 1;
  }
  // The whole list is compared, so three activations may leave one start line and one completion
  // line, in that order; a completion line from a skipped pass would fail here.
  EXPECT_EQ(memoryLines, (std::vector<std::string>{"Checking for scheduled memory updates on app start",
                                                   "Memory update complete: 1 tier(s) updated"}));
}

}  // namespace
