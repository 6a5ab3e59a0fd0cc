// The system's local authentication: no biometry, and the device owner checked through PAM.
// The PAM cases run in a child process of this program under libpam_wrapper, whose pam_matrix
// module checks a password file of the test's own.

#include "platform/desktop/LocalAuthentication.h"

#include "tests/support/PAMWrapper.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

extern char** environ;

namespace orvale::platform {
namespace {

namespace fs = std::filesystem;
using testing::runAsync;

constexpr std::string_view kRightPassword = "correct horse battery";
constexpr std::string_view kReason = "Access settings";

// A prompt that answers as told and remembers what it was asked.
class ScriptedPrompt : public OwnerPasswordPrompt {
public:
  explicit ScriptedPrompt(std::optional<std::string> answer) : answer_(std::move(answer)) {}
  boost::asio::awaitable<std::optional<SecretText>> requestPassword(OwnerPasswordRequest request) override {
    requests.push_back(std::move(request));
    if (!answer_) co_return std::nullopt;
    std::string typed = *answer_;
    co_return SecretText(typed);
  }
  std::vector<OwnerPasswordRequest> requests;

private:
  std::optional<std::string> answer_;
};

// The child's exit status names the reply: 0 for success, 10 - code for an error (so
// authenticationFailed is 11, userCancel 12, passcodeNotSet 15), 9 for a failure without one.
int exitStatusFor(const LAEvaluation& reply) {
  if (reply.success) return 0;
  if (!reply.error) return 9;
  return 10 - reply.error->code;
}

// In the child (ORVALE_PAM_CHILD names what the person types: "right", "wrong" or "cancel"),
// one owner evaluation through the system context, then exit with its reply.
const bool kRanAsPAMChild = [] {
  const char* mode = std::getenv("ORVALE_PAM_CHILD");
  if (mode == nullptr) return false;
  const std::string m = mode;
  std::optional<std::string> answer;
  if (m == "right") answer = std::string(kRightPassword);
  if (m == "wrong") answer = "Tr0ub4dor&3";
  auto prompt = std::make_shared<ScriptedPrompt>(answer);
  auto context = systemLAContextFactory(prompt)();
  context->localizedCancelTitle = "Cancel";
  const bool can = context->canEvaluatePolicy(LAPolicy::deviceOwnerAuthentication);  // PAM starts for "login"
  const LAEvaluation reply = runAsync(context->evaluatePolicy(LAPolicy::deviceOwnerAuthentication, std::string(kReason)));
  int status = exitStatusFor(reply);
  if (can && (prompt->requests.size() != 1 || prompt->requests[0].reason != kReason ||
              prompt->requests[0].cancelTitle != "Cancel"))
    status = 91;
  std::exit(status);
}();

// This program again, under libpam_wrapper over the test's services.
int runChild(const std::string& mode, const orvale::testing::PAMServices& pam) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  env["ORVALE_PAM_CHILD"] = mode;
  for (const auto& [name, value] : pam.environment())
    if (value) env[name] = *value;
  std::vector<std::string> entries;
  for (auto& [k, v] : env) entries.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string program = fs::read_symlink("/proc/self/exe").string();
  std::vector<char*> argv{program.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(LocalAuthentication, SystemContextHasNoBiometry) {
  auto prompt = std::make_shared<ScriptedPrompt>(std::string(kRightPassword));
  auto context = systemLAContextFactory(prompt)();
  std::optional<ErrorValue> error;
  EXPECT_FALSE(context->canEvaluatePolicy(LAPolicy::deviceOwnerAuthenticationWithBiometrics, &error));
  EXPECT_EQ(context->biometryType(), LABiometryType::none);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(laErrorCode(*error), LAErrorCode::biometryNotAvailable);
  const LAEvaluation reply =
      runAsync(context->evaluatePolicy(LAPolicy::deviceOwnerAuthenticationWithBiometrics, std::string(kReason)));
  EXPECT_FALSE(reply.success);
  EXPECT_EQ(laErrorCode(reply.error.value_or(ErrorValue{})), LAErrorCode::biometryNotAvailable);
  EXPECT_TRUE(prompt->requests.empty());

  // with nobody to ask for the password, the owner policy cannot be evaluated either
  auto promptless = systemLAContextFactory(nullptr)();
  EXPECT_FALSE(promptless->canEvaluatePolicy(LAPolicy::deviceOwnerAuthentication, &error));
  EXPECT_EQ(laErrorCode(*error), LAErrorCode::passcodeNotSet);
}

TEST(LocalAuthentication, ErrorsDescribeThemselves) {
  EXPECT_EQ(makeLAError(LAErrorCode::userCancel).localizedDescription(), "Authentication was cancelled by the user.");
  EXPECT_FALSE(laErrorCode(ErrorValue{"BiometricAuth", -2, ""}).has_value());
}

TEST(LocalAuthentication, SecretTextTakesAndWipesItsSource) {
  std::string typed = "a password longer than the short-string buffer";
  SecretText secret(typed);
  EXPECT_TRUE(typed.empty());
  EXPECT_STREQ(secret.c_str(), "a password longer than the short-string buffer");
  SecretText moved = std::move(secret);
  EXPECT_TRUE(secret.empty());  // NOLINT(bugprone-use-after-move): a moved-from secret is empty
  moved.wipe();
  EXPECT_STREQ(moved.c_str(), "");
}

TEST(LocalAuthentication, OwnerCheckedThroughPAM) {
  orvale::testing::TempHome home;
  orvale::testing::PAMServices pam(home.path());
  ASSERT_TRUE(pam.allowLogin(kRightPassword)) << "pam_matrix.so of libpam-wrapper is not installed";
  auto run = [&](const std::string& mode) { return runChild(mode, pam); };

  EXPECT_EQ(run("right"), 0);
  EXPECT_EQ(run("wrong"), 11);   // authenticationFailed
  EXPECT_EQ(run("cancel"), 12);  // userCancel, PAM never asked

  // a password file that cannot be read: the owner cannot be checked (passcodeNotSet)
  pam.removePasswords();
  EXPECT_EQ(run("right"), 15);
  // no PAM configuration for "login" at all: the same
  pam.removeLogin();
  EXPECT_EQ(run("right"), 15);
}

}  // namespace
}  // namespace orvale::platform
