#include "app/screens/setup/SecurityPrivacyView.h"

#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/screens/settings/SettingsView.h"
#include "app/security/BiometricAuthManager.h"
#include "app/security/BiometricTestSupport.h"
#include "app/security/PasswordPrompt.h"
#include "platform/ui/TestHost.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PAMWrapper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace orvale {
namespace {

using namespace ui;
using platform::LABiometryType;
using platform::LAPolicy;

// A context of a machine that can check nobody: no biometry and no PAM for the password.
class NoOwnerContext : public platform::LAContext {
public:
  explicit NoOwnerContext(LABiometryType type) : type_(type) {}
  bool canEvaluatePolicy(LAPolicy, std::optional<platform::ErrorValue>* error) override {
    if (error != nullptr) *error = platform::makeLAError(platform::LAErrorCode::passcodeNotSet);
    return false;
  }
  LABiometryType biometryType() const override { return type_; }
  boost::asio::awaitable<platform::LAEvaluation> evaluatePolicy(LAPolicy, std::string) override { co_return platform::LAEvaluation{}; }

private:
  LABiometryType type_;
};

// Lets work on the pool (PAM) finish and its result reach the screen.
void securityPumpAWhile(TestHost& host) {
  host.pump();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

struct SecurityPrivacyFixture : ::testing::Test {
  testing::SettingsHome home;
  std::shared_ptr<SharedSettings> settings{home.open().release()};
  std::shared_ptr<testing::LAScript> script = std::make_shared<testing::LAScript>();
  std::unique_ptr<BiometricAuthManager> lock;
  std::unique_ptr<TestHost> host;

  // With no contexts, the screen asks the app's own lock: the system's context behind the
  // app's password prompt.
  void show(platform::LAContextFactory contexts) {
    host = std::make_unique<TestHost>([](Context& c) { return NavigationStack(c.view(SecurityPrivacyView{})); });
    auto services = std::make_shared<SettingsServices>();
    if (contexts) {
      lock = std::make_unique<BiometricAuthManager>(std::move(contexts), host->clock());
      services->biometric = lock.get();
    }
    host->setEnvironmentObject(services);
    host->setEnvironmentObject(settings);
    host->pump();
  }
  bool hasFooter(const std::string& text) {
    return host->exists(Query{"footer " + text, [text](const Node& n) { return n.string(prop::footer) == text; }});
  }
};

using SecurityPrivacy = SecurityPrivacyFixture;

TEST_F(SecurityPrivacy, TheLockRowFollowsTheBiometryAndWhetherTheOwnerCanBeChecked) {
  struct Case {
    const char* name;
    LABiometryType type;
    bool biometrics;  // the biometric policy can be evaluated
    bool owner;       // the owner's password can be checked (PAM)
    const char* title;
    const char* symbol;
    bool enabled;
    const char* footer;
  };
  const std::string unavailable = "Your login password cannot be checked on this computer, so the lock cannot be turned on.";
  const Case cases[] = {
      {"face id set up", LABiometryType::faceID, true, true, "Require Face ID", "faceid", true,
       "When enabled, Face ID is required to access Settings and History."},
      // No face enrolled: the name stays, the password still unlocks.
      {"face id not enrolled", LABiometryType::faceID, false, true, "Require Face ID", "faceid", true,
       "When enabled, Face ID is required to access Settings and History."},
      {"touch id", LABiometryType::touchID, true, true, "Require Touch ID", "touchid", true,
       "When enabled, Touch ID is required to access Settings and History."},
      {"password only", LABiometryType::none, false, true, "Require Login Password", "lock.fill", true,
       "When enabled, your login password is required to access Settings and History."},
      {"no PAM", LABiometryType::none, false, false, "Require Login Password", "lock.fill", false, unavailable.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script = std::make_shared<testing::LAScript>();
    script->biometryType = c.type;
    script->canEvaluateBiometrics = c.biometrics;
    if (c.owner) {
      show(testing::scriptedContexts(script));
    } else {
      show([type = c.type] { return std::make_unique<NoOwnerContext>(type); });
    }
    EXPECT_TRUE(host->exists(byText(c.title)));
    EXPECT_TRUE(host->exists(bySymbol(c.symbol)));
    EXPECT_EQ(host->isEnabled(host->get(byId("security.lock"))), c.enabled);
    EXPECT_TRUE(hasFooter(c.footer)) << host->dump();
    if (c.owner) {
      // Asked of a new context at every build (once for the row and its footer alike).
      const int before = script->contextsMade;
      settings->dataRetentionPeriod = DataRetentionPeriod::thirtyDays;
      host->pump();
      EXPECT_GE(script->contextsMade, before + 1);
      EXPECT_TRUE(script->evaluations.empty());
    }
  }
}

// The lock goes on only once the owner proved they can open it; a failure leaves it off and says
// why. Turning it off asks nothing (the screen is inside the protected area).
TEST_F(SecurityPrivacy, TurningTheLockOnAuthenticatesFirstAndStaysOffWhenThatFails) {
  script->canEvaluateBiometrics = false;
  show(testing::scriptedContexts(script));
  host->toggle(byId("security.lock"), true);
  ASSERT_EQ(script->evaluations.size(), 1u);
  EXPECT_EQ(script->evaluations[0].reason, "Turn on the app lock");
  EXPECT_FALSE(home.suite()->boolForKey("biometricProtectionEnabled"));  // not before the answer
  EXPECT_FALSE(host->isEnabled(host->get(byId("security.lock"))));       // one prompt at a time
  ASSERT_TRUE(script->release(testing::LAScript::failure(platform::LAErrorCode::authenticationFailed)));
  host->pump();
  EXPECT_FALSE(home.suite()->boolForKey("biometricProtectionEnabled"));
  EXPECT_FALSE(host->get(byId("security.lock")).flag(prop::isOn));
  EXPECT_EQ(host->textOf(host->get(byId("security.lockError"))), "The lock stays off: The login password was not accepted.");

  host->toggle(byId("security.lock"), true);
  ASSERT_TRUE(script->release(testing::LAScript::success()));
  host->pump();
  EXPECT_TRUE(home.suite()->boolForKey("biometricProtectionEnabled"));
  EXPECT_FALSE(host->exists(byId("security.lockError")));

  const auto prompts = script->evaluations.size();
  host->toggle(byId("security.lock"), false);
  EXPECT_FALSE(home.suite()->boolForKey("biometricProtectionEnabled"));
  EXPECT_EQ(script->evaluations.size(), prompts);

  // A cancelled prompt leaves it off too.
  host->advance(std::chrono::seconds(300));  // past the unlocked period, so it asks again
  host->toggle(byId("security.lock"), true);
  ASSERT_TRUE(script->release(testing::LAScript::failure(platform::LAErrorCode::userCancel)));
  host->pump();
  EXPECT_FALSE(settings->biometricProtectionEnabled.get());
  EXPECT_EQ(host->textOf(host->get(byId("security.lockError"))), "The lock stays off: Authentication was cancelled.");
}

TEST_F(SecurityPrivacy, ALockThatCanNoLongerBeCheckedCanStillBeTurnedOffButNotOn) {
  settings->biometricProtectionEnabled = true;
  show([] { return std::make_unique<NoOwnerContext>(LABiometryType::none); });
  auto row = host->get(byId("security.lock"));
  EXPECT_TRUE(row.flag(prop::isOn));
  EXPECT_TRUE(host->isEnabled(row));
  EXPECT_TRUE(host->toggle(byId("security.lock"), false));
  EXPECT_FALSE(settings->biometricProtectionEnabled.get());
  EXPECT_FALSE(host->isEnabled(host->get(byId("security.lock"))));
  EXPECT_FALSE(host->toggle(byId("security.lock"), true));
  EXPECT_FALSE(settings->biometricProtectionEnabled.get());
}

TEST_F(SecurityPrivacy, ChoosingARetentionPeriodStoresItsRawValueAndDeletesNothing) {
  TranscriptionRecord old;
  old.timestamp = home.clock.now() - std::chrono::hours(24 * 30);
  old.text = "kept until the next start";
  home.history = InMemoryTranscriptionHistory({old});
  show(testing::scriptedContexts(script));
  std::vector<std::string> labels;
  for (const auto& o : host->findAll(byKind(NodeKind::PickerOption))) labels.push_back(o.string(prop::text));
  EXPECT_EQ(labels, (std::vector<std::string>{"Keep Forever", "7 Days", "30 Days", "90 Days"}));
  host->select(byId("security.retention"), "7days");
  EXPECT_EQ(home.suite()->stringForKey("dataRetentionPeriod"), "7days");
  EXPECT_EQ(home.history.transcriptionHistory().size(), 1u);
  host->select(byId("security.retention"), "never");
  EXPECT_EQ(home.suite()->stringForKey("dataRetentionPeriod"), "never");
  EXPECT_TRUE(hasFooter("Automatically delete transcription history after the specified period."));
}

// The app's own lock over the machine's PAM, as the lock's browser demo runs it: this case runs
// again as a child of this program under libpam_wrapper (which must be loaded from the start),
// once with a "login" service of pam_matrix and once with none. The variable names the
// child's PAM; the child checks the screen and its exit status is the verdict.
constexpr const char* kSecurityPAMVariable = "ORVALE_SECURITY_PAM";

TEST_F(SecurityPrivacy, TheAppsOwnLockFollowsTheMachinesPAM) {
  if (const char* pam = std::getenv(kSecurityPAMVariable)) {
    const bool login = std::string(pam) == "pam_matrix";
    show(nullptr);
    EXPECT_TRUE(host->exists(byText("Require Login Password"))) << host->dump();
    EXPECT_TRUE(host->exists(bySymbol("lock.fill")));
    EXPECT_EQ(host->isEnabled(host->get(byId("security.lock"))), login);
    EXPECT_TRUE(hasFooter(login ? "When enabled, your login password is required to access Settings and History."
                                : "Your login password cannot be checked on this computer, so the lock cannot be turned on."));
    EXPECT_EQ(host->toggle(byId("security.lock"), true), login);
    if (login) {
      // The app's password dialog asks; the wrong password leaves the lock off, the right one turns it on.
      auto prompt = PasswordPromptModel::sharedPointer();
      auto answer = [&](std::string typed) {
        for (int i = 0; i < 1000 && !prompt->current(); ++i) securityPumpAWhile(*host);
        ASSERT_TRUE(prompt->current());
        prompt->answer(prompt->current()->id, typed);
        for (int i = 0; i < 1000 && !host->isEnabled(host->get(byId("security.lock"))); ++i) securityPumpAWhile(*host);
      };
      answer("wrong guess");
      EXPECT_FALSE(home.suite()->boolForKey("biometricProtectionEnabled"));
      EXPECT_TRUE(host->exists(byId("security.lockError")));
      host->toggle(byId("security.lock"), true);
      answer("correct horse battery");
    }
    EXPECT_EQ(home.suite()->boolForKey("biometricProtectionEnabled"), login);
    return;
  }
  testing::TempHome folder;
  testing::PAMServices pam(folder.path());
  ASSERT_TRUE(pam.allowLogin("correct horse battery")) << "pam_matrix.so of libpam-wrapper is not installed";
  const auto* self = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + self->test_suite_name() + "." + self->name();
  for (const char* row : {"pam_matrix", "no_login"}) {
    SCOPED_TRACE(row);
    if (std::string(row) == "no_login") pam.removeLogin();
    auto environment = pam.environment();
    environment[kSecurityPAMVariable] = row;
    testing::ChildProcess child(std::filesystem::read_symlink("/proc/self/exe"), {filter}, environment);
    const auto status = child.wait(std::chrono::seconds(60));
    EXPECT_EQ(status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
  }
}

}  // namespace
}  // namespace orvale
