/*
 * Checks the app lock's manager against scripted prompts and a clock moved by hand. The tests
 * share one pattern: a fixture's script is given its replies, an authentication runs to its end,
 * and then the manager's published state is compared with the calls the script recorded. The
 * contexts the manager makes take their replies from that one script in order, so the replies must
 * be in place before the call that uses them. A table covers the routes through the two prompts;
 * the other tests cover the session window and the single reading of the biometry type.
 */
#include "app/security/BiometricAuthManager.h"

#include "app/security/BiometricTestSupport.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using platform::ErrorValue;
using platform::LABiometryType;
using platform::LAErrorCode;
using platform::LAEvaluation;
using platform::LAPolicy;
using testing::LAScript;
using testing::runAsync;
using Kind = BiometricAuthError::Kind;

constexpr auto kBio = LAPolicy::deviceOwnerAuthenticationWithBiometrics;
constexpr auto kOwner = LAPolicy::deviceOwnerAuthentication;

// The manager keeps a reference to the clock, so the clock is declared first and is destroyed
// after it.
struct BiometricFixture {
  platform::ManualClock clock;
  std::shared_ptr<LAScript> script = std::make_shared<LAScript>();
  std::unique_ptr<BiometricAuthManager> manager;

  explicit BiometricFixture(bool biometry = true) {
    script->biometryType = biometry ? LABiometryType::faceID : LABiometryType::none;
    script->canEvaluateBiometrics = biometry;
    // The script is filled in before this line because the constructor already asks a context for
    // the biometry type. Set later, the published type would stay none.
    manager = std::make_unique<BiometricAuthManager>(testing::scriptedContexts(script), clock);
  }
  // The script needs a reply for each prompt the call will show. With the list empty the
  // evaluation waits for release(), which these tests never call.
  BiometricAuthResult authenticate(std::string reason = "Access settings") {
    return runAsync(manager->authenticate(std::move(reason)));
  }
};

// One route through the prompts. Where a case lists two replies, the first answers the biometric
// prompt and the second the owner prompt, so replies and prompts have the same length.
struct FlowCase {
  std::string name;
  bool biometry;
  std::vector<LAEvaluation> replies;
  std::vector<LAPolicy> prompts;              // the policies evaluated, in order
  std::optional<Kind> error;                  // none: success
  std::optional<LAErrorCode> carried = {};    // for unknown: the error it carries
  std::string description = {};
};

TEST(BiometricAuthManager, FlowsThroughBothPrompts) {
  // An error from outside local authentication. It must come back as unknown while keeping its own
  // message as the description.
  const ErrorValue foreign{"Files", 4, "The file doesn’t exist."};
  // From the biometric prompt, three replies lead on to the owner prompt: userFallback,
  // biometryLockout and a failure with no error. The other failures listed end the call there.
  // Whatever the owner prompt replies is final, so the same code can differ by position: a lockout
  // from the first prompt opens the second, while userFallback followed by a lockout ends as
  // Kind::biometryLockout.
  const std::vector<FlowCase> cases{
      {"biometric success", true, {LAScript::success()}, {kBio}, std::nullopt},
      {"no biometry: owner prompt first", false, {LAScript::success()}, {kOwner}, std::nullopt},
      {"Use Login Password, then the owner prompt cancelled", true,
       {LAScript::failure(LAErrorCode::userFallback), LAScript::failure(LAErrorCode::userCancel)}, {kBio, kOwner},
       Kind::userCancel, std::nullopt, "Authentication was cancelled."},
      {"locked out, then the owner prompt", true, {LAScript::failure(LAErrorCode::biometryLockout), LAScript::success()},
       {kBio, kOwner}, std::nullopt},
      {"biometric failure without an error", true, {LAScript::failure(), LAScript::success()}, {kBio, kOwner},
       std::nullopt},
      {"biometric prompt cancelled: no owner prompt", true, {LAScript::failure(LAErrorCode::userCancel)}, {kBio},
       Kind::userCancel, std::nullopt, "Authentication was cancelled."},
      {"biometric prompt cancelled by the system", true, {LAScript::failure(LAErrorCode::systemCancel)}, {kBio},
       Kind::systemCancel, std::nullopt, "Authentication was cancelled by the system."},
      {"no passcode and no biometry", false, {LAScript::failure(LAErrorCode::passcodeNotSet)}, {kOwner},
       Kind::passcodeNotSet, std::nullopt, "Your login password cannot be checked on this computer."},
      {"biometric failure -1 is unknown", true, {LAScript::failure(LAErrorCode::authenticationFailed)}, {kBio},
       Kind::unknown, LAErrorCode::authenticationFailed,
       "The login password was not accepted."},
      {"app cancel is unknown", true, {LAScript::failure(LAErrorCode::appCancel)}, {kBio}, Kind::unknown,
       LAErrorCode::appCancel, "Authentication was cancelled by the application."},
      {"not enrolled, from the owner prompt", false, {LAScript::failure(LAErrorCode::biometryNotEnrolled)}, {kOwner},
       Kind::biometryNotEnrolled, std::nullopt,
       "No biometric sign-in is set up on this computer. Please use your login password."},
      {"not available, from the owner prompt", false, {LAScript::failure(LAErrorCode::biometryNotAvailable)}, {kOwner},
       Kind::biometryNotAvailable, std::nullopt, "Biometric authentication is not available on this device."},
      {"locked out, from the owner prompt", true,
       {LAScript::failure(LAErrorCode::userFallback), LAScript::failure(LAErrorCode::biometryLockout)}, {kBio, kOwner},
       Kind::biometryLockout, std::nullopt, "Biometric authentication is locked. Please use your login password."},
      {"fallback reported by the owner prompt", false, {LAScript::failure(LAErrorCode::userFallback)}, {kOwner},
       Kind::userFallback, std::nullopt, "Please use your login password."},
      {"an error of another kind", true, {LAScript::failure(foreign)}, {kBio}, Kind::unknown, std::nullopt,
       "The file doesn’t exist."},
      {"owner failure without an error", false, {LAScript::failure()}, {kOwner}, Kind::unknown, std::nullopt,
       "The operation couldn\u2019t be completed. (BiometricAuth error -1.)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new manager for each case: a success kept from an earlier one would open the session, and
    // the next case would succeed without a prompt.
    BiometricFixture f(c.biometry);
    f.script->replies.assign(c.replies.begin(), c.replies.end());
    const BiometricAuthResult result = f.authenticate("Access transcription history");
    EXPECT_EQ(f.script->policies(), c.prompts);
    for (const auto& e : f.script->evaluations) {
      EXPECT_EQ(e.reason, "Access transcription history");
      EXPECT_EQ(e.cancelTitle, "Cancel");
      // only the biometric prompt offers the fallback
      EXPECT_EQ(e.fallbackTitle, e.policy == kBio ? std::optional<std::string>("Use Login Password") : std::nullopt);
    }
    // A success has no error to look into, so the case ends here, before the checks below that
    // dereference it.
    if (!c.error) {
      EXPECT_TRUE(result.succeeded());
      EXPECT_TRUE(f.manager->isAuthenticated.get());
      EXPECT_TRUE(f.manager->lastAuthTime.has_value());
      EXPECT_FALSE(f.manager->lastError->has_value());
      continue;
    }
    // An assertion rather than an expectation, since the next lines dereference the error. When it
    // fails it leaves the whole test, and the cases after this one do not run.
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->kind(), *c.error);
    EXPECT_EQ(result.error->errorDescription(), c.description);
    // Kind::unknown alone does not tell failures apart, so the code inside is compared too. The
    // foreign error and the absent one are also unknown but list no code.
    if (c.carried) {
      EXPECT_EQ(platform::laErrorCode(*result.error->underlying()), c.carried);
    }
    // Selected by name, so this text must match the table's entry. The prompt gave no error here;
    // the manager supplies one with an empty message, and the expected description shows its
    // domain and code instead.
    if (c.name == "owner failure without an error") {
      EXPECT_EQ(result.error->underlying(), (ErrorValue{"BiometricAuth", -1, ""}));
    }
    EXPECT_EQ(f.manager->lastError.get(), result.error);
    EXPECT_FALSE(f.manager->isAuthenticated.get());
    EXPECT_FALSE(f.manager->lastAuthTime.has_value());
  }
}

TEST(BiometricAuthManager, OneSuccessUnlocksForFiveMinutesOnTheMonotonicClock) {
  BiometricFixture f;
  f.script->replies = {LAScript::success()};
  ASSERT_TRUE(f.authenticate().succeeded());
  // The baseline already counts the context made by the constructor and whatever the first
  // authentication made, so the later comparison shows that nothing was added.
  const int contexts = f.script->contextsMade;

  // within the window: success at once, whatever the reason, and no context made
  f.clock.advance(std::chrono::seconds(299));
  f.clock.setNow(f.clock.now() - std::chrono::hours(24));  // the wall clock set back changes nothing
  EXPECT_TRUE(f.authenticate("Anything else").succeeded());
  EXPECT_EQ(f.script->contextsMade, contexts);
  EXPECT_EQ(f.script->evaluations.size(), 1u);

  // at 300 s the prompt comes back; its failure leaves isAuthenticated as it was
  f.clock.advance(std::chrono::seconds(1));
  // 299 s and 1 s make exactly 300 s since the success. The window is strictly shorter than the
  // timeout, so the limit itself is outside it.
  EXPECT_FALSE(f.manager->isWithinSession());
  f.script->replies = {LAScript::failure(LAErrorCode::userCancel)};
  const auto failed = f.authenticate();
  EXPECT_EQ(failed.error->kind(), Kind::userCancel);
  EXPECT_EQ(f.script->evaluations.size(), 2u);
  // The flag still says true although the session has run out and the prompt was cancelled.
  // Whether the lock is open now is therefore a question for isWithinSession(), not for this flag
  // alone.
  EXPECT_TRUE(f.manager->isAuthenticated.get());
  EXPECT_EQ(f.manager->lastError.get(), failed.error);

  // a success clears the error; then the root view ends the period on going to the background
  f.script->replies = {LAScript::success()};
  EXPECT_TRUE(f.authenticate().succeeded());
  EXPECT_FALSE(f.manager->lastError->has_value());
  // Clearing the time is what brings the prompt back; without it the success just above would
  // answer the next call at once.
  f.manager->lastAuthTime.reset();
  f.manager->isAuthenticated = false;
  f.script->replies = {LAScript::success()};
  EXPECT_TRUE(f.authenticate().succeeded());
  // Four prompts in all: the first success, the cancelled one at 300 s, the success after it, and
  // the one after the reset. The call at 299 s added none.
  EXPECT_EQ(f.script->evaluations.size(), 4u);

  // a time stamp ahead of the clock (a span that runs backwards) counts as expired
  f.manager->lastAuthTime = f.clock.monotonicNow() + std::chrono::seconds(10);
  // The span here is -10 s, which a plain comparison with 300 s would accept, so a negative span
  // has to be refused separately.
  EXPECT_FALSE(f.manager->isWithinSession());
}

TEST(BiometricAuthManager, BiometryTypeIsReadOnceAtCreation) {
  BiometricFixture f;
  EXPECT_EQ(f.manager->biometricType.get(), LABiometryType::faceID);
  // Creation costs one context and one can-evaluate call, and shows no prompt. The call is needed
  // because a scripted context reports its type only after being asked whether it can evaluate.
  EXPECT_EQ(f.script->contextsMade, 1);
  EXPECT_EQ(f.script->canEvaluateCalls, 1);
  EXPECT_TRUE(f.script->evaluations.empty());
  f.script->biometryType = LABiometryType::touchID;  // enrolled while the app runs
  f.script->replies = {LAScript::success()};
  ASSERT_TRUE(f.authenticate().succeeded());
  // The script now says touchID, yet the published type keeps the value read at creation, even
  // after a full authentication.
  EXPECT_EQ(f.manager->biometricType.get(), LABiometryType::faceID);

  BiometricFixture none(false);
  EXPECT_EQ(none.manager->biometricType.get(), LABiometryType::none);
}

}  // namespace
}  // namespace orvale
