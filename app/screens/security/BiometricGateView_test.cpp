#include "app/screens/security/BiometricGateView.h"

#include "app/persistence/SharedSettings.h"
#include "platform/store/UbiquitousKeyValueStore.h"
#include "app/screens/contexts/ContextsTestSupport.h"
#include "app/security/BiometricTestSupport.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using platform::LABiometryType;
using platform::LAErrorCode;
using platform::LAPolicy;
using testing::LAScript;
using namespace ui;

const HapticEvent kImpact{"impact", "medium", 1};
const HapticEvent kErrorFeedback{"notification", "error", 1};

// A tab bar of three tabs, two of them gated, over scripted contexts and an in-memory store.
struct Gates {
  std::shared_ptr<LAScript> script = std::make_shared<LAScript>();
  std::shared_ptr<std::string> tab = std::make_shared<std::string>("settings");
  TestHost host{Builder([this](Context& ctx) { return root(ctx); })};
  std::unique_ptr<BiometricAuthManager> manager;
  std::shared_ptr<SharedSettings> settings;
  HapticRecorder haptics;

  explicit Gates(LABiometryType type = LABiometryType::faceID, bool lockOn = true) {
    script->biometryType = type;
    script->canEvaluateBiometrics = type != LABiometryType::none;
    manager = std::make_unique<BiometricAuthManager>(testing::scriptedContexts(script), host.clock());
    SharedSettings::Dependencies deps;
    deps.clock = &host.clock();
    deps.log = [](std::string, std::string, LogEntry::LogLevel) {};
    settings = std::make_shared<SharedSettings>(std::move(deps));
    settings->biometricProtectionEnabled = lockOn;
    host.setEnvironmentObject(settings);
  }
  // Held replies belong to the host's loop: they go before it does.
  ~Gates() { script->waiting.clear(); }

  Node root(Context&) {
    auto selection = tab;
    Binding<std::string> selected([selection] { return *selection; }, [selection](std::string t) { *selection = std::move(t); });
    auto gate = [this](std::string reason, std::string text) {
      return view(BiometricGateView(std::move(reason), [text](Context&) { return Text(text); }, *manager));
    };
    return TabView(selected, {Tab("home", "Home", "house", Text("Home screen")),
                              Tab("history", "History", "clock", gate("Access transcription history", "All transcriptions")),
                              Tab("settings", "Settings", "gear", gate("Access settings", "All settings"))});
  }
  void select(std::string t) {
    *tab = std::move(t);
    host.runtime().invalidate();
    host.pump();
  }
  std::size_t prompts() {
    host.pump();
    return script->evaluations.size();
  }
  void release(platform::LAEvaluation reply) {
    ASSERT_TRUE(script->release(std::move(reply)));
    host.pump();
  }
  bool locked() { return host.exists(byText("Authentication Required")); }
  std::optional<std::string> errorRow() {
    auto row = host.find(byId("locked.error"));
    if (!row) return std::nullopt;
    return host.textOf(*row);
  }
};

TEST(BiometricGateView, LockOffShowsTheScreenAndNeverPrompts) {
  Gates g(LABiometryType::faceID, false);
  EXPECT_TRUE(g.host.exists(byText("All settings")));
  EXPECT_FALSE(g.locked());
  g.select("history");
  EXPECT_TRUE(g.host.exists(byText("All transcriptions")));
  EXPECT_EQ(g.prompts(), 0u);
}

TEST(BiometricGateView, PromptsOnceByItselfThenOnlyFromTheButton) {
  Gates g;
  g.host.tree();
  EXPECT_EQ(g.prompts(), 1u);  // by itself, on first appearance
  EXPECT_EQ(g.script->evaluations[0].reason, "Access settings");
  EXPECT_TRUE(g.locked());
  EXPECT_TRUE(g.host.exists(byText("Use Face ID to access this section")));
  EXPECT_TRUE(g.host.exists(byText("Unlock with Face ID")));
  EXPECT_TRUE(g.host.exists(bySymbol("faceid")));

  // a tap while the prompt runs plays the impact and starts nothing
  g.host.tap(byId("locked.unlock"));
  EXPECT_EQ(g.prompts(), 1u);
  EXPECT_EQ(g.haptics.events(), (std::vector<HapticEvent>{kImpact}));

  // cancelled: the row says so, without error feedback
  g.release(LAScript::failure(LAErrorCode::userCancel));
  EXPECT_EQ(g.errorRow(), "Authentication was cancelled.");
  EXPECT_EQ(g.haptics.events(), (std::vector<HapticEvent>{kImpact}));

  // leaving the tab and coming back does not prompt by itself
  g.select("home");
  g.select("settings");
  EXPECT_EQ(g.prompts(), 1u);
  EXPECT_TRUE(g.locked());

  // the button prompts again and hides the row until the result; a real failure plays the feedback
  g.haptics.clear();
  g.host.tap(byId("locked.unlock"));
  EXPECT_EQ(g.prompts(), 2u);
  EXPECT_FALSE(g.errorRow().has_value());
  g.release(LAScript::failure(LAErrorCode::passcodeNotSet));
  EXPECT_EQ(g.errorRow(), "Your login password cannot be checked on this computer.");
  EXPECT_EQ(g.haptics.events(), (std::vector<HapticEvent>{kImpact, kErrorFeedback}));

  // the fallback chosen in the biometric prompt leads to the owner prompt; its success unlocks
  g.host.tap(byId("locked.unlock"));
  g.release(LAScript::failure(LAErrorCode::userFallback));
  EXPECT_EQ(g.script->policies().back(), LAPolicy::deviceOwnerAuthentication);
  g.release(LAScript::success());
  EXPECT_TRUE(g.host.exists(byText("All settings")));
  EXPECT_FALSE(g.locked());
}

TEST(BiometricGateView, OneUnlockServesEveryTabUntilTheBackground) {
  Gates g;
  g.host.tree();
  g.release(LAScript::success());
  EXPECT_TRUE(g.host.exists(byText("All settings")));

  // another gate within the window: shown at once
  g.select("history");
  EXPECT_TRUE(g.host.exists(byText("All transcriptions")));
  EXPECT_EQ(g.prompts(), 1u);

  // the window runs out: the next draw locks, with no prompt while the gate stays on screen
  g.host.advance(std::chrono::seconds(300));
  g.host.runtime().invalidate();
  EXPECT_TRUE(g.locked());
  EXPECT_EQ(g.prompts(), 1u);
  g.host.tap(byId("locked.unlock"));
  g.release(LAScript::success());
  EXPECT_TRUE(g.host.exists(byText("All transcriptions")));

  // the root view ends the period on going to the background: both gates wait for their button
  g.manager->lastAuthTime.reset();
  g.manager->isAuthenticated = false;
  g.host.pump();
  EXPECT_TRUE(g.locked());
  g.select("settings");
  EXPECT_TRUE(g.locked());
  EXPECT_EQ(g.prompts(), 2u);
}

TEST(BiometricGateView, AGateNeverOnScreenPromptsOnItsFirstAppearance) {
  Gates g;
  g.host.tree();
  g.release(LAScript::failure(LAErrorCode::userCancel));
  g.select("history");  // its first time on screen, still locked
  EXPECT_EQ(g.prompts(), 2u);
  EXPECT_EQ(g.script->evaluations[1].reason, "Access transcription history");
  g.release(LAScript::failure(LAErrorCode::systemCancel));
  EXPECT_EQ(g.errorRow(), "Authentication was cancelled by the system.");
  EXPECT_TRUE(g.haptics.events().empty());
}

TEST(BiometricGateView, WithoutBiometryTheLoginPasswordIsNamed) {
  Gates g(LABiometryType::none);
  g.host.tree();
  EXPECT_EQ(g.script->policies(), std::vector<LAPolicy>{LAPolicy::deviceOwnerAuthentication});
  EXPECT_TRUE(g.host.exists(bySymbol("lock.fill")));
  EXPECT_TRUE(g.host.exists(byText("Use your login password to access this section")));
  EXPECT_TRUE(g.host.exists(byText("Unlock with Login Password")));
  EXPECT_FALSE(g.host.exists(byTextContaining("Passcode")));
}

// A password that is never accepted (an account without a usable one) or a machine that cannot
// check it must not shut the user out: after such a failure the locked screen offers to turn the
// lock off, and does so only after its warning is confirmed. A cancellation offers nothing.
TEST(BiometricGateView, ALockThatCannotBeOpenedCanBeTurnedOffAfterAWarning) {
  for (auto failure : {LAErrorCode::authenticationFailed, LAErrorCode::passcodeNotSet}) {
    SCOPED_TRACE(static_cast<int>(failure));
    Gates g(LABiometryType::none);
    g.host.tree();
    g.release(LAScript::failure(LAErrorCode::userCancel));
    EXPECT_FALSE(g.host.exists(byId("locked.turnOff")));

    g.host.tap(byId("locked.unlock"));
    EXPECT_FALSE(g.host.exists(byId("locked.turnOff")));  // not while a prompt runs
    g.release(LAScript::failure(failure));
    ASSERT_TRUE(g.host.exists(byId("locked.turnOff"))) << g.host.dump();
    EXPECT_TRUE(g.host.exists(byText("Turn Off Lock")));

    // The warning first; Cancel keeps the lock.
    g.host.tap(byId("locked.turnOff"));
    auto alert = g.host.presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->string(prop::title), "Turn Off the Lock?");
    EXPECT_NE(alert->string(prop::message).find("anyone using this computer"), std::string::npos);
    ASSERT_TRUE(testing::tapAlertButton(g.host, "Cancel"));
    EXPECT_TRUE(g.locked());
    EXPECT_TRUE(g.settings->biometricProtectionEnabled.get());

    g.host.tap(byId("locked.turnOff"));
    ASSERT_TRUE(testing::tapAlertButton(g.host, "Turn Off Lock"));
    EXPECT_FALSE(g.settings->biometricProtectionEnabled.get());
    EXPECT_FALSE(g.locked());
    EXPECT_TRUE(g.host.exists(byText("All settings")));
  }
}

TEST(LockedView, NamesEachBiometryAndDrawsTheErrorRowOnlyWithAMessage) {
  struct Case {
    LABiometryType type;
    std::string icon, name;
  };
  for (const auto& c : {Case{LABiometryType::touchID, "touchid", "Touch ID"}, Case{LABiometryType::faceID, "faceid", "Face ID"},
                        Case{LABiometryType::opticID, "opticid", "Optic ID"}, Case{LABiometryType::none, "lock.fill", "Login Password"}}) {
    SCOPED_TRACE(c.name);
    TestHost host(LockedView{c.type, true, std::nullopt, {}, {}});
    EXPECT_EQ(host.findAll(bySymbol(c.icon)).size(), 2u);  // the badge and the button
    EXPECT_TRUE(host.exists(byText("Unlock with " + c.name)));
    EXPECT_FALSE(host.exists(byId("locked.error")));  // no message, no row
  }
  int unlocks = 0;
  HapticRecorder haptics;
  TestHost host(LockedView{LABiometryType::touchID, true, "Please use your login password.", [&] {
                             EXPECT_EQ(haptics.events(), std::vector<HapticEvent>{kImpact});  // the impact comes first
                             ++unlocks;
                           },
                           {}});
  Node row = host.get(byId("locked.error"));
  EXPECT_TRUE(host.exists(bySymbol("exclamationmark.triangle.fill")));
  EXPECT_EQ(host.get(byText("Please use your login password.")).font()->describe(), "caption");
  EXPECT_EQ(row.number(prop::paddingEdges, "horizontal"), 24);
  EXPECT_EQ(host.get(byText("Authentication Required")).font()->describe(), "title2 semibold");
  host.tap(byId("locked.unlock"));
  EXPECT_EQ(unlocks, 1);
  TestHost hidden(LockedView{LABiometryType::touchID, false, "Please use your login password.", {}, {}});
  EXPECT_FALSE(hidden.exists(byId("locked.error")));
}

}  // namespace
}  // namespace orvale
