/*
 * Runs the settings root, its status card and two of the pushed screens in a TestHost and compares
 * what they show with the state behind them. The fixture owns the store, the session manager, the
 * scripted engines and the capture double, and show() builds a host around them and hands them in
 * as environment objects. A test then either writes to the store or a manager, pumps the host and
 * reads texts back by identifier, or taps a control and looks at the object it changed. Writes
 * made after show() need a pump before the screen is read, while the static summaries can be
 * called at once. There is no host before show() runs, so every test calls it before touching one.
 */
#include "app/screens/settings/SettingsView.h"
#include "app/OrvaleBuildInfo.h"
#include "app/diagnostics/LogExporter.h"
#include "app/engines/EngineTestSupport.h"

#include "app/screens/home/TethraHomeCard.h"
#include "app/screens/settings/BehaviorSettingsView.h"
#include "app/screens/settings/RetrySettingsView.h"
#include "app/screens/settings/TethraStatusCard.h"
#include "app/screens/setup/DiagnosticsView.h"
#include "app/security/BiometricAuthManager.h"
#include "app/security/BiometricTestSupport.h"
#include "app/tethra/TethraTestSupport.h"
#include "app/powermodes/execution/ScreenContextCapture.h"
#include "core/knowledge/ObsidianVault.h"
#include "core/services/SharedLogManager.h"
#include "core/models/WebPages.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"
#include "app/persistence/KeyboardSettingsStore.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace orvale {
namespace {

using namespace ui;

// A capture manager whose state the test sets, counting the refreshes.
class SettingsStandInCapture final : public ScreenContextCapture {
public:
  // Counts what refreshState() was asked to do, so a test can tell that the card re-read the
  // capture state once when it appeared.
  int refreshes = 0;
  // Finishes at once with no text, so no test waits for a real screen capture.
  boost::asio::awaitable<std::optional<std::string>> requestFreshContext(double) override { co_return std::nullopt; }
  void refreshState() override { ++refreshes; }
};

// Members are destroyed in reverse order, so the objects declared above the host outlive it. The
// services hold raw pointers to the manager, capture, lock, status and installer, which is why the
// fixture keeps them as members instead of locals of show().
struct SettingsRootFixture : ::testing::Test {
  testing::TethraHome t;
  std::shared_ptr<TethraSessionManager> manager = t.open();
  SettingsStandInCapture capture;
  std::shared_ptr<testing::LAScript> script = std::make_shared<testing::LAScript>();
  std::unique_ptr<BiometricAuthManager> lock;
  // The addresses that openWebPage received, in tap order; nothing reaches a browser.
  std::vector<std::string> opened;
  // The hub's engine records follow scripted packages, not this machine's package database.
  testing::ScriptedPackages packages;
  // The translator and the language model are doubles as well, so the hub's engine states do not
  // depend on what the test machine offers.
  testing::ScriptedTranslator translator;
  testing::UnavailableLanguageModel languageModel;
  std::unique_ptr<WhisperModelInstaller> installer;
  std::unique_ptr<OnDeviceEngineStatus> status;
  std::unique_ptr<TestHost> host;
  // The diagnostics screen's log, on the host's loop, so no read is still out when the host goes.
  std::unique_ptr<SharedLogManager> diagnosticsLog;

  // The store belongs to the home in t; the tests and the shown views work on this same object, so
  // a write here is what the next pump displays.
  SharedSettings& s() { return *t.settings; }
  // Builds a host for the given view, the settings root by default. The host comes first because
  // the lock, the installer and the log take its clock or its loop's executor, and the closing
  // pump comes last so that the view finds its environment objects. A second call replaces the
  // earlier host.
  void show(Builder b = [](Context& c) { return c.view(SettingsView{}); }) {
    // Gives work already queued on the old host's loop a chance to run before that host is
    // replaced.
    if (host) host->pump();
    diagnosticsLog.reset();  // its strand is on the loop of the host about to go
    host = std::make_unique<TestHost>(std::move(b));
    lock = std::make_unique<BiometricAuthManager>(testing::scriptedContexts(script), host->clock());
    installer = std::make_unique<WhisperModelInstaller>(WhisperModelInstaller::Dependencies{
        std::nullopt, std::filesystem::path(::testing::TempDir()) / "settings-root-support", host->loop().get_executor(), nullptr});
    // Takes the installer by raw pointer, so the installer has to be built before it.
    status = std::make_unique<OnDeviceEngineStatus>(
        OnDeviceEngineStatus::Dependencies{&packages, &translator, &languageModel, installer.get(), "/nonexistent/modes"});
    // With this object set, the root uses the fixture's doubles; without it, SettingsServices::of
    // would fall back to the process's standard services.
    auto services = std::make_shared<SettingsServices>();
    services->tethra = manager.get();
    services->capture = &capture;
    services->biometric = lock.get();
    services->engines = EngineServices{status.get(), installer.get()};
    services->openWebPage = [this](const std::string& url) { opened.push_back(url); };
    host->setEnvironmentObject(services);
    // The first function yields no path, so the log is given no folder of this machine.
    diagnosticsLog = std::make_unique<SharedLogManager>([] { return std::optional<std::filesystem::path>(); }, host->clock(),
                                                        host->loop().get_executor(), [] { return false; });
    auto diagnostics = std::make_shared<DiagnosticsServices>();
    diagnostics->log = diagnosticsLog.get();
    host->setEnvironmentObject(diagnostics);
    // The deleter does nothing because t already owns the store; an ordinary shared_ptr would
    // delete it a second time when the host lets go.
    host->setEnvironmentObject(std::shared_ptr<SharedSettings>(t.settings.get(), [](SharedSettings*) {}));
    host->pump();
  }
  // A status pass the hub started on the pool ends before the host and the engines go.
  void TearDown() override {
    // Bounds the wait: a status pass that does not finish costs ten seconds here instead of
    // hanging the test run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (host && status && status->isChecking.get() && std::chrono::steady_clock::now() < deadline) {
      host->pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The same order as in show(): pump, then the log, then the host whose loop the log runs on.
    if (host) host->pump();
    diagnosticsLog.reset();
    host.reset();
  }
  // Reads the text of the whole row, not just its summary, so callers search in it with find
  // instead of comparing for equality.
  std::string subtitle(const char* row) { return host->textOf(host->get(byId(std::string("settings.") + row))); }
};

using SettingsRoot = SettingsRootFixture;

// Checks the wording a row falls back to when there is nothing to count or name.
TEST_F(SettingsRoot, FreshInstallSummaries) {
  // The store starts with its preset contexts and Power Modes; without them:
  s().contexts = std::vector<ConversationContext>{};
  // A single mode that is not archived would turn the row into a count such as "1 active" and hide
  // the fallback text.
  s().powerModes = std::vector<PowerMode>{};
  show();
  EXPECT_EQ(host->textOf(host->get(byId("settings.tethra.summary"))), "Click to set up");
  EXPECT_TRUE(host->exists(byId("settings.tethra.auto")));  // the store starts with auto-start on
  // Pairs a row's identifier suffix with a fragment its text has to contain; a failure prints the
  // row and the text found.
  for (auto [row, text] : std::vector<std::pair<const char*, const char*>>{{"voiceLanguage", "Auto-detect"},
                                                                         {"transcriptionAI", "Configure AI providers"},
                                                                         {"personalization", "Contexts, memory, apps"},
                                                                         {"powerMode", "AI agents, RAG"},
                                                                         {"keyboard", "Layout and quick actions"},
                                                                         {"security", "Configure security"},
                                                                         {"usage", "View usage statistics"},
                                                                         {"vaults", "Configure Obsidian vaults"},
                                                                         {"diagnostics", "View and export logs"}})
    EXPECT_NE(subtitle(row).find(text), std::string::npos) << row << ": " << subtitle(row);
  // The one version of the build, as the exported report and `orvale --version` give it.
  EXPECT_NE(host->textOf(host->get(byId("settings.version"))).find(std::string("Version ") + buildinfo::kVersionText), std::string::npos);
  // Ties the exporter to the same constant as the version row, so the two cannot drift apart.
  EXPECT_EQ(LogExporter::appVersion(), buildinfo::kVersionText);
  EXPECT_FALSE(host->exists(byId("settings.tethraCard")));
}

// Changes the store while the root is on screen, first to one item of each kind for the singular
// wording, then to two for the plural.
TEST_F(SettingsRoot, SummariesFollowTheStore) {
  show();
  s().tethraAutoStart = false;
  s().tethraApps = {TethraApp{"a.one", "One", std::nullopt, std::nullopt}};
  s().contexts = {ConversationContext{}};
  s().obsidianVaults = {ObsidianVault{}};
  s().providers().configuredAIProviders = {AIProviderConfig::make(AIProvider::openAI, "sk-settings-4711")};
  s().selectedDictationLanguage = Language::japanese;
  // Hides the prediction row alone at first; the bar is hidden in the second round, which shows
  // how two hidden parts are joined.
  s().keyboard().keyboardShowPredictionRow = false;
  PowerMode archived;
  archived.isArchived = true;
  s().powerModes = {archived};
  host->pump();
  EXPECT_FALSE(host->exists(byId("settings.tethra.auto")));
  EXPECT_EQ(host->textOf(host->get(byId("settings.tethra.summary"))), "1 app configured");
  EXPECT_NE(subtitle("personalization").find("1 context"), std::string::npos);
  // "1 context" is also found inside "1 contexts", so the singular needs this second check that
  // the plural is absent.
  EXPECT_EQ(subtitle("personalization").find("contexts"), std::string::npos);
  EXPECT_NE(subtitle("vaults").find("1 vault configured"), std::string::npos);
  EXPECT_NE(subtitle("transcriptionAI").find("1 provider"), std::string::npos);
  EXPECT_NE(subtitle("voiceLanguage").find("Japanese"), std::string::npos);
  EXPECT_NE(subtitle("keyboard").find("Predictions hidden"), std::string::npos);
  EXPECT_NE(subtitle("powerMode").find("AI agents, RAG"), std::string::npos);  // archived ones do not count

  s().tethraApps = {TethraApp{"a.one", "One", std::nullopt, std::nullopt}, TethraApp{"a.two", "Two", std::nullopt, std::nullopt}};
  s().contexts = {ConversationContext{}, ConversationContext{}};
  s().obsidianVaults = {ObsidianVault{}, ObsidianVault{}};
  s().providers().configuredAIProviders = {AIProviderConfig::make(AIProvider::openAI, "sk-settings-4711"),
                               AIProviderConfig::make(AIProvider::deepgram, "dg-settings-4712")};
  s().keyboard().keyboardShowOrvaleBar = false;
  // Two modes are stored but one is archived, so the row has to say "1 active" and not "2 active".
  s().powerModes = {archived, PowerMode{}};
  // Works on a copy of the configuration: changing its status does nothing to the store until the
  // whole value is assigned back.
  auto whisper = s().localModels().whisperKitConfig.get();
  whisper.status = LocalModelStatus::ready;
  s().localModels().whisperKitConfig = whisper;
  host->pump();
  EXPECT_EQ(host->textOf(host->get(byId("settings.tethra.summary"))), "2 apps configured");
  EXPECT_NE(subtitle("personalization").find("2 contexts"), std::string::npos);
  EXPECT_NE(subtitle("vaults").find("2 vaults configured"), std::string::npos);
  // Two providers and a ready on-device engine are joined as "2 providers + " and the engine's
  // name.
  EXPECT_NE(subtitle("transcriptionAI").find("2 providers + " + std::string(kOnDeviceWhisperName)), std::string::npos);
  EXPECT_NE(subtitle("keyboard").find("Bar hidden, Predictions hidden"), std::string::npos);
  EXPECT_NE(subtitle("powerMode").find("1 active"), std::string::npos);

  s().providers().configuredAIProviders = std::vector<AIProviderConfig>{};
  host->pump();
  EXPECT_EQ(SettingsView::transcriptionSummary(s()), std::string(kOnDeviceWhisperName));  // the engine alone, no " + "
  // An engine still downloading does not count, and with no providers left the summary returns to
  // the invitation to configure. The static function reads the store directly, so no pump comes
  // between.
  whisper.status = LocalModelStatus::downloading;
  s().localModels().whisperKitConfig = whisper;
  EXPECT_EQ(SettingsView::transcriptionSummary(s()), "Configure AI providers");
}

// The wording depends on the biometry type the lock reports, with "Login Password" when it is none
// of the three named kinds.
TEST_F(SettingsRoot, SecurityNamesTheBiometryAndTheLoginPasswordForAnyOther) {
  show();
  s().biometricProtectionEnabled = true;
  host->pump();
  EXPECT_NE(subtitle("security").find("Login Password enabled"), std::string::npos);
  // Changing the type on the lock and pumping is enough to update the row, so the root follows the
  // lock as well as the store.
  lock->biometricType = platform::LABiometryType::faceID;
  host->pump();
  EXPECT_NE(subtitle("security").find("Face ID enabled"), std::string::npos);
  // The two remaining kinds are passed straight to the summary function, without going through the
  // lock.
  EXPECT_EQ(SettingsView::securitySummary(s(), platform::LABiometryType::touchID), "Touch ID enabled");
  EXPECT_EQ(SettingsView::securitySummary(s(), platform::LABiometryType::opticID), "Optic ID enabled");
}

// The card follows isSessionActive in both directions while the root stays on screen.
TEST_F(SettingsRoot, TheCardComesAndGoesWithTheSession) {
  show();
  EXPECT_FALSE(host->exists(byId("settings.tethraCard")));
  manager->isSessionActive = true;
  host->pump();
  EXPECT_TRUE(host->exists(byId("settings.tethraCard")));
  // The root was shown before without a session and without a refresh, so the one call counted
  // here comes from the card appearing.
  EXPECT_EQ(capture.refreshes, 1);  // the card re-reads the capture state when it shows
  manager->isSessionActive = false;
  host->pump();
  EXPECT_FALSE(host->exists(byId("settings.tethraCard")));
}

TEST_F(SettingsRoot, KeyboardValuesWrittenElsewhereShowAfterAnAppear) {
  show();
  // Writes to the keyboard's defaults behind the store's back. The store picks the value up when
  // the root appears again, which the push and the way back bring about.
  t.keyboard->set(platform::PropertyListValue(false), "keyboardShowOrvaleBar");
  ASSERT_TRUE(host->tap(byId("settings.powerMode")));
  EXPECT_TRUE(host->exists(byId("behavior.streaming")));
  ASSERT_TRUE(host->back());
  EXPECT_FALSE(s().keyboard().keyboardShowOrvaleBar.get());
  EXPECT_NE(subtitle("keyboard").find("Bar hidden"), std::string::npos);
}

// Comparing the whole list checks the order of the two pages and also that the tap on the version
// row added nothing.
TEST_F(SettingsRoot, AboutRowsOpenOnlyTheProductPages) {
  show();
  host->tap(byId("settings.privacy"));
  host->tap(byId("settings.terms"));
  host->tap(byId("settings.version"));
  EXPECT_EQ(opened, (std::vector<std::string>{WebPages::privacyPolicy(), WebPages::termsOfService()}));
}

// Pushes one row's screen after another; the root has to disappear under it and be there again
// after going back, or the next tap would find no row.
TEST_F(SettingsRoot, EveryPushedScreenCanBeLeft) {
  show();
  for (const char* row : {"tethra", "voiceLanguage", "transcriptionAI", "personalization", "powerMode", "keyboard", "security", "usage", "vaults",
                          "diagnostics"}) {
    ASSERT_TRUE(host->tap(byId(std::string("settings.") + row))) << row;
    EXPECT_FALSE(host->exists(byId("settings.root"))) << row;
    ASSERT_TRUE(host->back()) << row;
    EXPECT_TRUE(host->exists(byId("settings.root"))) << row;
  }
}

// ---- the status card ----

struct TethraCardTimeCase {
  // Seconds until the session ends; none stands for a session without an end time.
  std::optional<double> remaining;
  const char* text;
};

// Covers how the remaining time is written and which stored name the card accepts as this
// session's app.
TEST_F(SettingsRoot, CardTimeAndTargetApp) {
  manager->isSessionActive = true;
  show();
  // Seconds are cut, not rounded, and padded to two digits: 125 is 2 minutes and 5 seconds, so
  // "2:05", and 59.9 stays "0:59" where rounding would give "1:00".
  const std::vector<TethraCardTimeCase> cases{{59, "Time remaining: 0:59"}, {125, "Time remaining: 2:05"}, {600, "Time remaining: 10:00"},
                                              {59.9, "Time remaining: 0:59"}, {std::nullopt, "No time limit"}};
  for (const auto& c : cases) {
    // The end time is set relative to the fixture's clock. The exact texts rely on that clock
    // standing still until the pump; if it ran on, 600 seconds would already read "9:59".
    manager->sessionEndTime = c.remaining ? std::optional(t.home.clock.now() + std::chrono::duration_cast<platform::Clock::Duration>(
                                                                                   std::chrono::duration<double>(*c.remaining)))
                                          : std::nullopt;
    host->pump();
    EXPECT_EQ(host->textOf(host->get(byId("settings.tethraCard.time"))), c.text);
  }
  // No app for this session: no app row, and never "Unknown App"; the last used app of an
  // earlier session is not this one's.
  t.keyboard->set(platform::PropertyListValue(platform::bytesFromString(R"({"bundleId":"com.x","name":"Notes Pro"})")), "tethraLastUsedApp");
  // Ending and restarting the session takes the card away and builds a new one, so that the
  // defaults written just before are read afresh.
  manager->isSessionActive = false;
  host->pump();
  manager->isSessionActive = true;
  host->pump();
  EXPECT_FALSE(host->exists(byId("settings.tethraCard.app")));
  EXPECT_FALSE(host->exists(byTextContaining("Unknown App")));
  EXPECT_EQ(host->textOf(host->get(byId("settings.tethra.summary"))), "Session active") << "not \"Tap to set up\" above the card";
  manager->isSessionActive = false;
  host->pump();
  // This is the key the card does read: with a name stored here, the next card gets its app row.
  t.keyboard->set(platform::PropertyListValue(std::string("Notes Pro")), std::string(Constants::Keys::tethraWidgetTargetAppName));
  manager->isSessionActive = true;
  host->pump();
  EXPECT_EQ(host->textOf(host->get(byId("settings.tethraCard.app"))), "Notes Pro");
}

// Starts a session through the manager instead of setting its flags, then compares the settings
// card with the home card.
TEST_F(SettingsRoot, ASessionADictationStartedReadsTheSameOnBothCards) {
  // Started by a dictation: no app, the auto-end setting's 15 minutes (nothing stored means
  // the setting's default).
  show();
  manager->startBackgroundSession();
  host->pump();
  EXPECT_EQ(host->textOf(host->get(byId("settings.tethra.summary"))), "Session active");
  EXPECT_EQ(host->textOf(host->get(byId("settings.tethraCard.time"))), "Time remaining: 15:00");
  EXPECT_FALSE(host->exists(byId("settings.tethraCard.app")));
  // A second host for the home card on the same manager. Both cards derive their time from one end
  // time, so they must agree; the home card shows the bare "15:00" without the words before it.
  TestHost home(TethraHomeCard{manager.get(), [] {}, t.keyboard});
  EXPECT_EQ(home.textOf(home.get(byId("tethraCard.status"))), "15:00");
  // Ending the session through the manager, not through the card's button, must remove the card
  // too.
  manager->endSession();
  host->pump();
  EXPECT_FALSE(host->exists(byId("settings.tethraCard")));
}

// Walks through the combinations of setting and capture state, then ends the session from the
// card's own button.
TEST_F(SettingsRoot, CardScreenContextAndEndSession) {
  manager->isSessionActive = true;
  show();
  struct ScreenCase {
    bool enabled, capturing;
    const char* state;  // none: the Start control
  };
  // The setting outranks the capture: with it off the state reads "Disabled" even while capturing.
  // The symbol follows the capture alone, so the first case shows the recording symbol beside
  // "Disabled".
  for (const auto& c : std::vector<ScreenCase>{{false, true, "Disabled"}, {false, false, "Disabled"}, {true, true, "Active"}, {true, false, nullptr}}) {
    s().contextCaptureEnabled = c.enabled;
    capture.isCapturing = c.capturing;
    host->pump();
    EXPECT_TRUE(host->exists(bySymbol(c.capturing ? "rectangle.dashed.badge.record" : "rectangle.dashed")));
    if (c.state) {
      EXPECT_EQ(host->textOf(host->get(byId("settings.tethraCard.screenState"))), c.state);
      EXPECT_FALSE(host->exists(byId("settings.tethraCard.start")));
    } else {
      // Enabled but not capturing is the one case that offers Start in place of a state text.
      EXPECT_TRUE(host->exists(byId("settings.tethraCard.start")));
    }
  }
  manager->isRecording = true;
  host->pump();
  EXPECT_EQ(host->textOf(host->get(byId("settings.tethraCard.micState"))), "Active");
  // Created just before the tap, after the screen was set up, so that the first event recorded is
  // the button's.
  HapticRecorder haptics;
  ASSERT_TRUE(host->tap(byId("settings.tethraCard.end")));
  // Ending the session also stops the recording that was switched on above.
  EXPECT_FALSE(manager->isSessionActive.get());
  EXPECT_FALSE(manager->isRecording.get());
  ASSERT_FALSE(haptics.events().empty());
  EXPECT_EQ(haptics.events().front().kind, "impact");
  EXPECT_EQ(haptics.events().front().style, "medium");
  // No pump stands between the tap and this check: the tap alone has to bring the screen up to
  // date.
  EXPECT_FALSE(host->exists(byId("settings.tethraCard")));
}

// ---- behaviour and retry ----

TEST_F(SettingsRoot, BehaviorScreen) {
  // Shows the screen without the settings root, so it brings its own navigation stack.
  show([](Context& c) { return NavigationStack(c.view(BehaviorSettingsView{})); });
  EXPECT_TRUE(host->get(byId("behavior.streaming")).flag(prop::isOn));
  EXPECT_NE(host->textOf(host->get(byId("behavior.retry"))).find("Auto-retry enabled"), std::string::npos);
  EXPECT_NE(host->textOf(host->get(byId("behavior.webhooks"))).find("No webhooks configured"), std::string::npos);
  // Goes the other way from the lines around it: the control is switched and the store has to
  // change.
  host->toggle(byId("behavior.streaming"), false);
  EXPECT_FALSE(s().powerModeStreamingEnabled.get());
  s().autoRetryEnabled = false;
  s().webhooks = {Webhook{}};
  host->pump();
  EXPECT_NE(host->textOf(host->get(byId("behavior.retry"))).find("Auto-retry disabled"), std::string::npos);
  EXPECT_NE(host->textOf(host->get(byId("behavior.webhooks"))).find("1 webhook configured"), std::string::npos);
  s().webhooks = {Webhook{}, Webhook{}};
  host->pump();
  EXPECT_NE(host->textOf(host->get(byId("behavior.webhooks"))).find("2 webhooks configured"), std::string::npos);
}

// Whether the advanced part is open belongs to one opening of the screen and is not stored:
// leaving and pushing it again starts closed.
TEST_F(SettingsRoot, AdvancedStartsClosedAtEachOpening) {
  show();
  host->tap(byId("settings.powerMode"));
  EXPECT_FALSE(host->exists(byId("behavior.tokenLimits")));
  host->tap(byId("behavior.advanced"));
  EXPECT_TRUE(host->exists(byId("behavior.tokenLimits")));
  host->back();
  host->tap(byId("settings.powerMode"));
  EXPECT_FALSE(host->exists(byId("behavior.tokenLimits")));
  EXPECT_FALSE(host->get(byId("behavior.advanced")).flag(prop::isExpanded));
}

// Checks the limits of the retry count, the retention choices, the parts hidden by the switches
// and the row for pending recordings.
TEST_F(SettingsRoot, RetrySettings) {
  show([](Context& c) { return NavigationStack(c.view(RetrySettingsView{})); });
  EXPECT_TRUE(host->exists(byText("Retry up to 3 times")));
  EXPECT_EQ(host->get(byId("retry.retention")).string(prop::selection), "7");
  EXPECT_FALSE(host->exists(byId("retry.pending")));
  // The count stays within 1 to 10. At 1 a decrement leaves 1 and at 10 an increment leaves 10,
  // while a decrement from 10 gives 9, so the control still works away from its limit.
  s().maxRetryCount = 1;
  host->pump();
  host->decrement(byId("retry.maximum"));
  EXPECT_EQ(s().maxRetryCount.get(), 1);
  s().maxRetryCount = 10;
  host->pump();
  host->increment(byId("retry.maximum"));
  EXPECT_EQ(s().maxRetryCount.get(), 10);
  host->decrement(byId("retry.maximum"));
  EXPECT_EQ(s().maxRetryCount.get(), 9);
  // The order makes each selection a real change: the stored value starts at 7 and goes to 0, 1,
  // 30 and back to 7.
  for (auto [tag, days] : std::vector<std::pair<const char*, std::int64_t>>{{"0", 0}, {"1", 1}, {"30", 30}, {"7", 7}}) {
    host->select(byId("retry.retention"), tag);
    EXPECT_EQ(s().pendingAudioRetentionDays.get(), days);
  }
  s().pendingAudioRetentionDays = 14;  // none of the four: nothing selected
  host->pump();
  for (const auto& option : host->get(byId("retry.retention")).children()) EXPECT_FALSE(option.flag(prop::selected));

  // Switching off retry and keeping hides their detail controls, but the count of 9 set above must
  // survive.
  host->toggle(byId("retry.auto"), false);
  host->toggle(byId("retry.keep"), false);
  EXPECT_FALSE(host->exists(byId("retry.maximum")));
  EXPECT_FALSE(host->exists(byId("retry.retention")));
  EXPECT_EQ(s().maxRetryCount.get(), 9);  // hidden, kept
  PendingAudio one;
  one.id = platform::UUID::random();
  s().pendingAudioQueue = {one};
  host->pump();
  EXPECT_NE(host->textOf(host->get(byId("retry.pending"))).find("1 recording pending"), std::string::npos);
  // Copies the first recording but gives it its own id, so the queue holds two distinct entries.
  auto two = one;
  two.id = platform::UUID::random();
  s().pendingAudioQueue = {one, two};
  host->pump();
  EXPECT_NE(host->textOf(host->get(byId("retry.pending"))).find("2 recordings pending"), std::string::npos);
  // With the queue empty the row goes away entirely instead of showing a count of zero.
  s().pendingAudioQueue = std::vector<PendingAudio>{};
  host->pump();
  EXPECT_FALSE(host->exists(byId("retry.pending")));
}

}  // namespace
}  // namespace orvale
