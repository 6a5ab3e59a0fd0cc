/*
 * Runs the whole root view in a test host and checks what the user would see after a tap, a URL, a
 * scene change or a change in a service. The fixture builds the view over scripted or in-memory
 * parts and installs them as environment objects before the first pump; a test then adjusts
 * settings or screens, drives the host and reads the tree. Work is queued, so most steps need a
 * pump before their effect can be seen. URLs the root itself opens are collected in a list instead
 * of leaving the test.
 */
#include "app/screens/root/ContentView.h"

#include "app/navigation/ShareHandOffInbox.h"
#include "core/models/ShareContentConstants.h"

#include "app/dictation/CatalogueTestSupport.h"
#include "app/dictation/DictationTestSupport.h"
#include "app/dictation/StreamingTranscriptionOrchestrator.h"
#include "app/dictation/TranscriptionOrchestrator.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/screens/home/RecordingView.h"
#include "app/screens/root/RootScreens.h"
#include "app/security/BiometricAuthManager.h"
#include "app/security/BiometricTestSupport.h"
#include "app/tethra/KeyboardActionHandler.h"
#include "app/tethra/TethraTestSupport.h"
#include "core/Constants.h"
#include "platform/ui/TestHost.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

// The root view over a Tethra home, a scripted app lock, and a batch dictation that records a
// prepared file.
struct Root {
  // The view and the services hold plain pointers into these members, so the host has to go before
  // them; the destructor sees to that by hand.
  testing::TethraHome t;
  std::shared_ptr<TethraSessionManager> manager = t.open();
  InMemoryDictationRecords history;
  testing::CatalogueHome catalogue;
  std::shared_ptr<testing::LAScript> script = std::make_shared<testing::LAScript>();
  std::unique_ptr<TestHost> host;
  std::unique_ptr<BiometricAuthManager> lock;
  std::unique_ptr<testing::FakeRecorder> recorder;
  // The last pair handed to a recording screen, kept so that a test can read the dictation's
  // state.
  DictationOrchestrators made;
  std::shared_ptr<KeyboardActionHandler> actions;
  std::vector<std::string> opened;

  SharedSettings& s() { return *t.settings; }
  Root() {
    // The builder reads the lock each time it runs, which lets the lock be made after the host
    // whose clock it needs.
    host = std::make_unique<TestHost>(Builder([this](Context& c) {
      return c.view(ContentView{manager.get(), &history, lock.get()});
    }));
    lock = std::make_unique<BiometricAuthManager>(testing::scriptedContexts(script), host->clock());
    recorder = std::make_unique<testing::FakeRecorder>(t.home.home.path() / "recordings");
    RecordingViewServices services;
    // Called for a recording screen's orchestrators; each call replaces the pair in made. The
    // batch one records through the fake recorder, and both write to the in-memory history.
    services.makeOrchestrators = [this](SharedSettings& settings) {
      TranscriptionOrchestrator::Dependencies b;
      b.settings = &settings;
      b.audioRecorder = recorder.get();
      b.records = &history;
      b.pasteboard = [](const std::string&) {};
      b.catalogue = catalogue.manager.get();
      b.appGroup = t.home.suite();
      b.clock = &host->clock();
      StreamingTranscriptionOrchestrator::Dependencies l;
      l.settings = &settings;
      l.records = &history;
      made = {std::make_shared<TranscriptionOrchestrator>(std::move(b)), std::make_shared<StreamingTranscriptionOrchestrator>(std::move(l))};
      return made;
    };
    services.records = &history;
    services.pasteboard = [](const std::string&) {};
    services.catalogue = catalogue.manager.get();
    services.tethraSessionActive = &manager->isSessionActive;
    services.log = [](const std::string&, const std::string&, LogEntry::LogLevel) {};
    services.hostsLocalTranslation = false;
    // The Tethra home owns the settings. The empty deleter lets the environment share them without
    // deleting them a second time.
    host->setEnvironmentObject(std::shared_ptr<SharedSettings>(t.settings.get(), [](SharedSettings*) {}));
    host->setEnvironmentObject(std::make_shared<RecordingViewServices>(std::move(services)));
    KeyboardActionHandler::Dependencies a;
    a.defaults = t.home.suite();
    a.notifications = &t.registry;
    a.tethra = manager.get();
    a.settings = t.settings.get();
    a.clock = &host->clock();
    a.executor = host->loop().get_executor();
    a.log = t.home.log.logger();
    // Opens nothing and records nothing, so an entry in opened can only have come from the root's
    // own opener below.
    a.openURL = [](std::string) -> boost::asio::awaitable<bool> { co_return false; };
    actions = KeyboardActionHandler::create(std::move(a));
    ContentViewServices root;
    root.appGroup = t.home.suite();
    root.catalogue = catalogue.manager.get();
    root.actionHandler = actions.get();
    root.openURL = [this](std::string url) -> boost::asio::awaitable<bool> {
      opened.push_back(url);
      co_return true;
    };
    root.log = t.home.log.logger();
    // Set by the catalogue's own clock, not the host's, since that is the clock its age is
    // measured against.
    catalogue.manager->lastFetchDate = catalogue.clock.now();  // fresh: nothing is fetched
    host->setEnvironmentObject(std::make_shared<ContentViewServices>(std::move(root)));
    // The history tab reads the process's record store; these tests look at the tabs alone.
    RootScreens screens = RootScreens::standard();
    screens.history = {};
    host->setEnvironmentObject(std::make_shared<RootScreens>(std::move(screens)));
  }
  // The order matters: waiting authentications are dropped first, then the orchestrators are
  // released by a job on the host's loop, which the pump runs while the loop still exists. The
  // host goes last here, yet before the lock, the recorder and the history that the view points
  // to.
  ~Root() {
    script->waiting.clear();
    boost::asio::post(host->loop(), [this] { made = {}; });
    host->pump();
    host.reset();
  }
  void select(const std::string& tag) { host->select(byKind(NodeKind::TabView), tag); }
  // The import screen is tested with its own home; here a stand-in shows the item and its type.
  void standInForTheShareImport() {
    RootScreens screens = RootScreens::standard();
    screens.shareImport = [](Context&, std::string id, std::optional<SharedContentType> type) {
      return Text(id + " " + (type ? std::string(platform::rawValue(*type)) : "none")).accessibilityIdentifier("stub.shareImport");
    };
    host->setEnvironmentObject(std::make_shared<RootScreens>(std::move(screens)));
  }
};

// Checks the tags, titles and icons in order, then the screens behind them, first with the lock
// off and then with it on.
TEST(ContentView, FourTabsWithHistoryAndSettingsBehindTheLock) {
  Root r;
  // Finds skip the tabs not shown: walk the tree itself.
  std::vector<Node> tabs;
  std::function<void(const Node&)> walk = [&](const Node& n) {
    if (n.kind() == NodeKind::Tab) tabs.push_back(n);
    for (const auto& c : n.children()) walk(c);
  };
  walk(r.host->tree());
  // Fatal on a mismatch, because the loop below indexes expected by the number of tabs found.
  ASSERT_EQ(tabs.size(), 4u);
  const std::vector<std::array<std::string, 3>> expected{
      {"0", "Record", "mic.fill"}, {"1", "History", "clock.fill"}, {"2", "Power", "bolt.fill"}, {"3", "Settings", "gear"}};
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    EXPECT_EQ(tabs[i].string(prop::tag), expected[i][0]);
    EXPECT_EQ(tabs[i].string(prop::text), expected[i][1]);
    EXPECT_EQ(tabs[i].string(prop::systemName), expected[i][2]);
  }
  EXPECT_TRUE(r.host->exists(byId("home")));
  r.select("2");
  EXPECT_TRUE(r.host->exists(byId("powerTab.picker"))) << "the Power tab, on its contexts";
  EXPECT_TRUE(r.host->exists(byId("contexts.create")));  // the context list itself
  r.select("1");  // the lock is off: the screen itself
  EXPECT_TRUE(r.host->exists(byId("placeholder.HistoryView")));

  // Turned on between two selections, so the same tabs now ask first. Settings is chosen before
  // History, which is why its reason is evaluation 0 and the history's is evaluation 1.
  r.s().biometricProtectionEnabled = true;
  r.select("3");
  EXPECT_TRUE(r.host->exists(byText("Authentication Required"))) << r.host->dump();
  r.select("1");
  ASSERT_GE(r.script->evaluations.size(), 2u);
  EXPECT_EQ(r.script->evaluations[0].reason, "Access settings");
  EXPECT_EQ(r.script->evaluations[1].reason, "Access transcription history");
}

// The cover can't be dismissed from outside: dismissPresented returns false while recording, and
// only the screen's own cancel closes it, leaving no record behind.
TEST(ContentView, TheRecordButtonPresentsTheDictationScreenThatOnlyItsOwnContentCloses) {
  Root r;
  auto openAI = testing::DictationSettings::bare(AIProvider::openAI);
  r.s().providers().configuredAIProviders = std::vector<AIProviderConfig>{openAI};
  r.s().providers().selectedTranscriptionProvider = AIProvider::openAI;
  r.host->pump();
  r.host->tap(byId("home.record"));
  ASSERT_TRUE(r.host->presentedFullScreenCover()) << r.host->dump();
  EXPECT_TRUE(r.host->exists(byId("recording.screen")));
  EXPECT_EQ(r.made.batch->state.get(), RecordingState::recording());
  EXPECT_FALSE(r.host->dismissPresented());
  r.host->tap(byId("recording.cancel"));
  // The cover isn't expected to be gone at the tap itself; the host's clock is moved on first.
  r.host->advance(0.31);
  EXPECT_FALSE(r.host->presentedFullScreenCover());
  EXPECT_TRUE(r.history.transcriptionHistory().empty());
  r.host->tap(byId("home.record"));  // a fresh screen each time
  EXPECT_TRUE(r.host->presentedFullScreenCover());
}

// One import at a time: items an earlier run still holds come up when the root appears, in the
// order they arrived; an item that arrives while one is open waits behind them, and one already
// open or waiting is not added again. Each close brings up the next.
TEST(ContentView, SharedItemsComeUpOneAtATimeInOrder) {
  Root r;
  r.standInForTheShareImport();
  const std::string first = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", second = "0E984725-C51C-4BF4-9960-E1C80E27ABA0",
                    third = "5A1D9B4E-2F7C-4C1A-8E3B-7D6F0A9C1B2E";
  auto suite = r.t.home.suite();
  // Stands for an earlier run. Both items use the same three keys, so the first must be taken into
  // the inbox before the second is written over it. All this happens before the first pump, as the
  // root collects held items when it appears.
  for (const auto& [id, type] : {std::pair{first, "text"}, std::pair{second, "image"}}) {
    suite->set(id, std::string(ShareContentConstants::pendingShareKey));
    suite->set(type, std::string(ShareContentConstants::contentTypeKey));
    suite->set(platform::secondsSince1970(std::chrono::system_clock::now()), std::string(ShareContentConstants::timestampKey));
    ASSERT_TRUE(ShareHandOffInbox::take(*suite, id));
  }
  EXPECT_FALSE(suite->contains(std::string(ShareContentConstants::pendingShareKey)));  // the keys are free again
  auto shown = [&] {
    r.host->pump();
    return r.host->exists(byId("stub.shareImport")) ? r.host->textOf(r.host->get(byId("stub.shareImport"))) : std::string();
  };
  EXPECT_EQ(shown(), first + " text");
  // With the first item open and the second waiting, the third joins the end. The two URLs after
  // it name items already known, so the queue stays at second, third.
  r.host->openURL("orvale://share?file=" + third + "&type=pdf");
  r.host->openURL("orvale://share?file=" + first + "&type=text");   // open already
  r.host->openURL("orvale://share?file=" + second + "&type=image");  // waiting already
  EXPECT_EQ(shown(), first + " text");
  // The first close brings up the second item and the next close the third. Had a repeat been
  // queued, it would show up here or after the last close, where nothing may be left.
  for (const std::string& next : {second + " image", third + " pdf"}) {
    ASSERT_TRUE(r.host->dismissPresented());
    EXPECT_EQ(shown(), next);
  }
  ASSERT_TRUE(r.host->dismissPresented());
  EXPECT_EQ(shown(), "");
  EXPECT_FALSE(r.host->presentedSheet());
}

}  // namespace
}  // namespace orvale

namespace orvale {
namespace {

using namespace ui;

// Goes through the combinations that matter, including a keyboard that has reported nothing: its
// keys are left unset and read as false.
TEST(ContentView, TheBannerShowsWhileTheKeyboardLacksFullAccessAndEachSuchCheckWarns) {
  namespace K = Constants::KeyboardStatus;
  const std::string warning = "Keyboard Full Access warning: enabled=true, fullAccess=false";
  struct Case {
    std::optional<bool> enabled, fullAccess;
    bool banner;
  };
  for (const Case& c : std::vector<Case>{{true, false, true}, {true, true, false}, {false, false, false}, {{}, {}, false}}) {
    SCOPED_TRACE(::testing::Message() << c.enabled.value_or(false) << c.fullAccess.value_or(false));
    // A new fixture for each case, so the warnings are counted from zero and no flag is carried
    // over.
    Root r;
    if (c.enabled) r.t.keyboard->set(platform::PropertyListValue(*c.enabled), std::string(K::isActive));
    if (c.fullAccess) r.t.keyboard->set(platform::PropertyListValue(*c.fullAccess), std::string(K::hasFullAccess));
    // Leaves active first, so that the next line is a real change of phase and its handler runs.
    r.host->setScenePhase(ScenePhase::inactive);  // the appearance checked once already
    r.host->setScenePhase(ScenePhase::active);
    EXPECT_EQ(r.host->exists(byId("fullAccessBanner")), c.banner);
    // Two warnings where the banner shows: one from the check on appearance and one from the
    // return to active. The other cases log none.
    EXPECT_EQ(r.t.home.log.count(warning), c.banner ? 2u : 0u);
  }
}

TEST(ContentView, TheBannerOpensTheSettingsTab) {
  Root r;
  r.t.keyboard->set(platform::PropertyListValue(true), std::string(Constants::KeyboardStatus::isActive));
  std::vector<std::string> asked;
  // Notes the URL and passes it back to the runtime, so the tap goes the full way round: banner,
  // opener, the root's URL handler, and at last tab 3.
  r.host->runtime().environment().openURL = [&](const std::string& url) {
    asked.push_back(url);
    r.host->runtime().openURL(url);  // the opener hands orvale:// URLs back to the app
    return true;
  };
  r.host->setScenePhase(ScenePhase::inactive);
  r.host->setScenePhase(ScenePhase::active);
  r.host->tap(byId("fullAccessBanner.enable"));
  r.host->pump();
  EXPECT_EQ(asked, std::vector<std::string>{"orvale://settings"});
  EXPECT_EQ(r.host->get(byKind(NodeKind::TabView)).string(prop::selection), "3") << r.host->dump();
}

// Passing through inactive must keep the unlock; only the background drops it. Both the flag and
// the time are given values first, so that clearing either one can be seen.
TEST(ContentView, GoingToTheBackgroundLocksAndComingBackRereadsTheKeyboard) {
  Root r;
  r.lock->isAuthenticated = true;
  r.lock->lastAuthTime = r.host->clock().monotonicNow();
  r.host->setScenePhase(ScenePhase::inactive);
  EXPECT_TRUE(r.lock->isAuthenticated.get());
  r.host->setScenePhase(ScenePhase::background);
  EXPECT_FALSE(r.lock->isAuthenticated.get());
  EXPECT_FALSE(r.lock->lastAuthTime.has_value());
  // The keyboard changed the dictation language meanwhile; the return re-reads it.
  r.t.keyboard->set(platform::PropertyListValue(std::string("fr")), std::string(Constants::Keys::selectedDictationLanguage));
  r.t.keyboard->set(platform::PropertyListValue(true), std::string(Constants::KeyboardStatus::isActive));
  r.host->setScenePhase(ScenePhase::active);
  // The return to active reads the keyboard's choice into the settings, without any restart of the
  // view.
  EXPECT_EQ(r.s().selectedDictationLanguage.get(), std::optional(Language::french));
  EXPECT_TRUE(r.host->exists(byId("fullAccessBanner")));
}

TEST(ContentView, TheCatalogueNewsOpensOnlyForChanges) {
  for (bool withChanges : {true, false}) {
    Root r;
    using C = ConfigChange;
    // Set before the first pump, so the root's task finds it at its start. The catalogue is fresh,
    // so no fetch can add to the list; the empty list checks that a present but empty value opens
    // nothing.
    r.catalogue.manager->pendingChanges =
        withChanges ? std::vector<C>{C::Value{C::PricingDecrease{AIProvider::deepgram, "nova-3", 0.02, 0.01}}} : std::vector<C>{};
    r.host->pump();
    EXPECT_EQ(r.host->presentedSheet().has_value(), withChanges) << r.host->dump();
  }
}

// Covers both ways to hide the overlay, one after the other, and that each URL brings its own
// message.
TEST(ContentView, TheSetupOverlayGoesOnATapOrWhenThePredictionEnds) {
  Root r;
  r.s().tethraAutoStart = false;  // nothing starts: the overlay waits for its signal
  r.host->openURL("orvale://sentenceprediction");
  r.host->pump();
  ASSERT_TRUE(r.host->exists(byId("tethraSetupOverlay"))) << r.host->dump();
  EXPECT_EQ(r.host->textOf(r.host->get(byId("tethraSetup.message"))), "Generating predictions...");
  // Stands in for the end of a prediction: the root listens to this signal of the manager it was
  // given.
  r.manager->dismissTethraOverlay.emit();
  r.host->pump();
  EXPECT_FALSE(r.host->exists(byId("tethraSetupOverlay")));
  r.host->openURL("orvale://aiprocess");
  r.host->pump();
  EXPECT_EQ(r.host->textOf(r.host->get(byId("tethraSetup.message"))), "Setting up Tethra...");
  r.host->tap(byId("tethraSetupOverlay"));
  EXPECT_FALSE(r.host->exists(byId("tethraSetupOverlay")));
}

// The second URL is the real check: it names no file, so an id kept from the closed sheet could
// otherwise come up again.
TEST(ContentView, ClosingTheShareSheetForgetsTheItem) {
  Root r;
  r.standInForTheShareImport();
  r.host->openURL("orvale://share?file=E621E1F8-C36C-495A-93FC-0C247A3E6E5F&type=text");
  r.host->pump();
  ASSERT_TRUE(r.host->exists(byId("stub.shareImport"))) << r.host->dump();
  EXPECT_EQ(r.host->textOf(r.host->get(byId("stub.shareImport"))), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F text");
  EXPECT_TRUE(r.host->dismissPresented());
  r.host->pump();
  r.host->openURL("orvale://share");  // no item: the sheet stays closed
  r.host->pump();
  EXPECT_FALSE(r.host->presentedSheet());
}

}  // namespace
}  // namespace orvale

namespace orvale {
namespace {

using namespace ui;

// The replaced screen is a bare button whose action is the completion itself, so each tap is one
// completion.
TEST(ContentView, TheContextCaptureSheetRunsTheParkedReturnOnceWhenDone) {
  Root r;
  RootScreens screens = RootScreens::standard();
  screens.contextCapture = [](Context&, std::function<void()> onComplete) {
    return Button("Done", std::move(onComplete)).accessibilityIdentifier("capture.done");
  };
  r.host->setEnvironmentObject(std::make_shared<RootScreens>(std::move(screens)));
  // With capture enabled, the link leads to the prompt first and the return to the app is parked,
  // which is why nothing has been opened before the button is tapped.
  r.s().contextCaptureEnabled = true;
  r.host->openURL("orvale://tethra?app=Notes&scheme=notes&bundleId=com.notes");
  r.host->pump();
  // The Tethra home has a context of its own beside the host's loop; its queued work is run here,
  // between two pumps of the host.
  r.t.ctx.poll();
  r.host->pump();
  ASSERT_TRUE(r.host->exists(byId("capture.done"))) << r.host->dump();
  EXPECT_TRUE(r.opened.empty());
  r.host->tap(byId("capture.done"));
  r.host->pump();
  r.host->tap(byId("capture.done"));  // a second completion finds nothing parked
  r.host->pump();
  // Two taps but one entry: the first ran the parked return, built from the link's scheme "notes",
  // and emptied it.
  EXPECT_EQ(r.opened, std::vector<std::string>{"notes://"});
}

}  // namespace
}  // namespace orvale

#include "app/screens/setup/TethraQuickStartSheet.h"

namespace orvale {
namespace {

using namespace ui;

// Follows the path from a link, through the real sheet, to the session's start and back to the
// root, which does the return through its flows.
TEST(ContentView, TheQuickStartSheetStartsASessionAndTheRootReturnsToItsApp) {
  Root r;
  auto quick = std::make_shared<QuickStartServices>();
  std::vector<std::string> started;
  quick->startSession = [&started](const TethraApp& app) { started.push_back(app.bundleId); };
  quick->lastUsedApp = [] { return std::optional<TethraApp>(); };
  quick->sessionDuration = [] { return std::optional<std::int64_t>(900); };
  quick->canOpenURL = [](std::string) -> boost::asio::awaitable<bool> { co_return true; };
  // Reports success without noting the URL, so the return seen at the end has to be the root's
  // work and not the sheet's.
  quick->openURL = [](std::string) -> boost::asio::awaitable<bool> { co_return true; };
  quick->log = [](std::string, LogEntry::LogLevel) {};
  r.host->setEnvironmentObject(quick);
  // Without automatic starts the link leads to the sheet, where the user starts the session.
  r.s().tethraAutoStart = false;
  r.host->openURL("orvale://tethra?app=WhatsApp&bundleId=net.whatsapp.WhatsApp");
  r.host->pump();
  ASSERT_TRUE(r.host->presentedSheet()) << r.host->dump();
  EXPECT_FALSE(r.host->exists(byId("placeholder.TethraQuickStartSheet")));
  r.host->pump();  // the sheet takes the preselected app as it appears
  r.host->tap(byId("startSession"));
  r.host->pump();
  r.host->advance(0.1);
  EXPECT_EQ(started, std::vector<std::string>{"net.whatsapp.WhatsApp"});
  // The link carried a bundle id but no scheme, so the scheme opened here was not simply copied
  // from it.
  EXPECT_EQ(r.opened, std::vector<std::string>{"whatsapp://"}) << r.host->dump();
}

TEST(ContentView, TheKeyboardActionsOverlayShowsWhileTheHandlerAsksForIt) {
  Root r;
  EXPECT_FALSE(r.host->exists(byId("dimming")));
  // Set directly on the handler. The root observes this value, so a pump is enough for the overlay
  // to appear, and later to go.
  r.actions->showOverlay = true;
  r.host->pump();
  EXPECT_TRUE(r.host->exists(byId("dimming"))) << r.host->dump();
  EXPECT_TRUE(r.host->exists(byId("statusIcon")));
  r.host->tap(byId("dimming"));  // swallowed: the overlay stays until the action ends
  EXPECT_TRUE(r.host->exists(byId("dimming")));
  r.actions->showOverlay = false;
  r.host->pump();
  EXPECT_FALSE(r.host->exists(byId("dimming")));
}

}  // namespace
}  // namespace orvale

#include "platform/json/JSONCoding.h"

namespace orvale {
namespace {

using namespace ui;

// In the stale round the missing fetch date leads to a fetch, the second edition replaces the
// first, and the changed status of a configured provider opens the sheet. In the fresh round the
// same files are in place but the version, the date and the closed sheet all stay as they were.
TEST(ContentView, AStaleCatalogueIsRefreshedAndItsNewsShownAFreshOneIsLeftAlone) {
  for (bool stale : {true, false}) {
    SCOPED_TRACE(stale ? "stale" : "fresh");
    Root r;
    auto& catalogue = *r.catalogue.manager;
    const std::string deepgram = R"({"deepgram":{"displayName":"Deepgram","status":"%s","pricing":{"nova-2":{"unit":"minute","cost":0.0043}}}})";
    auto providers = [&](const std::string& status) {
      std::string s = deepgram;
      // Swaps the two characters of the marker for the status, so both editions differ in that one
      // field alone.
      s.replace(s.find("%s"), 2, status);
      return s;
    };
    r.catalogue.load(providers("operational"), "v1");
    // The refreshed edition reports the configured provider degraded.
    platform::writeFileAtomically(r.catalogue.home.path() / "resources" / "fallback-provider-config.json",
                                  R"({"version":"v2","lastUpdated":"2026-12-01T00:00:00Z","schemaVersion":1,"providers":)" +
                                      providers("degraded") + "}");
    std::vector<AIProviderConfig> configured{AIProviderConfig::make(AIProvider::deepgram, "key")};
    // Goes into the catalogue's own group as JSON bytes, since the settings of the Tethra home are
    // a separate store.
    r.catalogue.group.set(platform::PropertyListValue(platform::bytesFromString(platform::json::encodeJSONText(configured))),
                          "configuredAIProviders");
    // Read and set after the load above, so that the load can't decide how old the catalogue
    // looks. No date at all counts as stale.
    const auto fetched = stale ? std::nullopt : catalogue.lastFetchDate.get();
    catalogue.lastFetchDate = fetched;
    r.host->pump();
    // The first pump starts the root's task; the fetch then waits on the catalogue's clock, not
    // the host's. Going 10 ms beyond the delay lets it finish in the pump that follows.
    r.catalogue.clock.advance(RemoteConfigManager::fetchDelay + std::chrono::milliseconds(10));
    r.host->pump();
    EXPECT_EQ(catalogue.config.get()->version, stale ? "v2" : "v1");
    EXPECT_EQ(r.host->presentedSheet().has_value(), stale) << r.host->dump();
    if (!stale) {
      EXPECT_EQ(catalogue.lastFetchDate.get(), fetched);
    }
  }
}

}  // namespace
}  // namespace orvale
