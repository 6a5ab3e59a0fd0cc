/*
 * Draws either the protected screen or a locked screen, deciding anew at each draw from the
 * settings switch and the manager's session. One authentication routine serves both the first
 * appearance and the unlock button. It writes its outcome into the gate's named state, from which
 * the next draw makes the error row and the offer to turn the lock off. That offer leads through a
 * confirmation alert to the settings store.
 */
#include "app/screens/security/BiometricGateView.h"

#include "app/persistence/SharedSettings.h"
#include "core/services/SharedLogManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale {

namespace asio = boost::asio;
using platform::LABiometryType;
using namespace ui;

std::string biometryIconName(LABiometryType type) {
  // There is no default label, so a compiler can warn about a kind added without a case; none
  // leaves the switch and gets the padlock.
  switch (type) {
    case LABiometryType::touchID: return "touchid";
    case LABiometryType::faceID: return "faceid";
    case LABiometryType::opticID: return "opticid";
    case LABiometryType::none: break;
  }
  return "lock.fill";
}

std::string biometryDisplayName(LABiometryType type) {
  switch (type) {
    case LABiometryType::touchID: return "Touch ID";
    case LABiometryType::faceID: return "Face ID";
    case LABiometryType::opticID: return "Optic ID";
    case LABiometryType::none: break;
  }
  return "Login Password";
}

// Differs from the display name only for none, where the words must fit inside a sentence: "Use
// your login password to access this section", but "Unlock with Login Password".
std::string biometryPhrase(LABiometryType type) {
  return type == LABiometryType::none ? std::string("your login password") : biometryDisplayName(type);
}

Node LockedView::body(Context&) const {
  const std::string icon = biometryIconName(biometricType);
  const std::string name = biometryDisplayName(biometricType);
  const std::string phrase = biometryPhrase(biometricType);
  const Gradient& gradient = AppTheme::accentGradient();
  // A copy is faded because the gradient itself is const and is drawn at full strength on the
  // symbol and the unlock button.
  Gradient faint = gradient;
  for (auto& c : faint.colors) c = c.opacity(0.15);

  // The symbol gets the circle's frame so that it sits at the centre in every renderer.
  Node badge = ZStack({Circle().fill(faint).frame(120, 120),
                       Symbol(icon).font(Font::system(50, "light")).foregroundStyle(gradient).frame(120, 120)});
  Node header = VStack({std::move(badge),
                        LocalizedText("Authentication Required").font(Font::title2().weighted("semibold")).foregroundStyle(Color::primary()),
                        LocalizedText("Use %@ to access this section", {phrase})
                            .font(Font::subheadline())
                            .foregroundStyle(Color::secondary())
                            .multilineTextAlignment("center")
                            .padding("horizontal", 32)},
                       16);

  // This spacer and the one after the optional error row share the free height, which keeps the
  // header in the middle and the buttons at the bottom.
  std::vector<Node> rows{Spacer(), std::move(header)};
  // Both are required: an error without a message draws no row, and neither does a message while
  // the flag is down.
  if (hasError && errorMessage) {
    const Color orange = Color::named("orange");
    Node row = HStack({Symbol("exclamationmark.triangle.fill").foregroundStyle(orange),
                       Text(*errorMessage).font(Font::caption()).foregroundStyle(Color::secondary())},
                      8);
    // The modifiers change the row in place, so they have to run before it is moved into the list.
    row.padding("horizontal", 24)
        .padding("vertical", 12)
        .background(orange.opacity(0.1))
        .clipShape("roundedRectangle", 12)
        .accessibilityIdentifier("locked.error");
    rows.push_back(std::move(row));
  }
  rows.push_back(Spacer());

  const Font label = Font::body().weighted("semibold");
  Node buttonLabel = HStack({Symbol(icon).font(label), LocalizedText("Unlock with %@", {name}).font(label)}, 12);
  buttonLabel.foregroundStyle(Color::named("white"))
      .maxWidthInfinity()
      .padding("vertical", 16)
      .background(ui::LinearGradient(gradient))
      .clipShape("roundedRectangle", 16);
  auto unlock = onUnlock;
  Node button = Button(
      [unlock] {
        // The haptic answers every tap, even one the gate then ignores because a prompt is already
        // open.
        HapticManager::mediumTap();
        if (unlock) unlock();
      },
      std::move(buttonLabel));
  // The button takes the width its label asks for, as the web renderer does not pass it up.
  button.maxWidthInfinity().padding("horizontal", 24).accessibilityIdentifier("locked.unlock");
  // An empty onTurnOff means no offer. The bottom padding of 48 then goes on the unlock button
  // instead of on the pair, so the gap below stays the same.
  if (onTurnOff) {
    // The way out of a lock that cannot be opened; quieter than the unlock button.
    Node turnOff = Button(onTurnOff, Text(std::string(kTurnOffTitle)).font(Font::subheadline()).foregroundStyle(Color::secondary()));
    turnOff.buttonStyle("plain").accessibilityIdentifier("locked.turnOff");
    rows.push_back(VStack({std::move(button), std::move(turnOff)}, 16).padding("bottom", 48));
  } else {
    button.padding("bottom", 48);
    rows.push_back(std::move(button));
  }

  Node screen = VStack(std::move(rows), 32);
  screen.frameLimits({}, infinity, {}, infinity).background(Color::named("background"));
  return screen;
}

BiometricGateView::BiometricGateView(std::string reason, Builder content)
    : BiometricGateView(std::move(reason), std::move(content), BiometricAuthManager::shared()) {}

// Only a pointer to the manager is kept, so the manager must outlive the gate and any attempt
// still running.
BiometricGateView::BiometricGateView(std::string reason, Builder content, BiometricAuthManager& authManager)
    : authReason_(std::move(reason)), protectedContent_(std::move(content)), authManager_(&authManager) {}

namespace {
// The protected screen as a view of its own, so its state never mixes with the gate's.
struct ProtectedScreen {
  Builder build;
  Node body(Context& ctx) const { return build(ctx); }
};
}  // namespace

Node BiometricGateView::body(Context& ctx) const {
  const SharedSettings& settings = ctx.environmentObject<SharedSettings>();
  BiometricAuthManager* manager = authManager_;
  ctx.observe(*manager);
  // Set by the first attempt and not reset in this class, which is what limits the gate to one
  // prompt of its own accord.
  auto hasAttemptedAuth = ctx.state<bool>("hasAttemptedAuth", false);
  auto showError = ctx.state<bool>("showError", false);
  auto errorMessage = ctx.state<std::optional<std::string>>("errorMessage");
  auto isAuthenticating = ctx.state<bool>("isAuthenticating", false);
  // An attempt failed other than by a cancellation: the locked screen offers to turn the lock off.
  auto couldNotAuthenticate = ctx.state<bool>("couldNotAuthenticate", false);
  auto confirmTurnOff = ctx.state<bool>("confirmTurnOff", false);
  const bool enabled = settings.biometricProtectionEnabled.get();

  // Starts one attempt and returns without waiting for it. It captures the state handles, the
  // reason and the executor by value, and neither ctx nor this, because it is called after body
  // has returned.
  auto performAuthentication = [manager, reason = authReason_, executor = ctx.runtime().executor(), hasAttemptedAuth,
                                showError, errorMessage, isAuthenticating, couldNotAuthenticate] {
    // The flag is raised before the coroutine is spawned, so a second tap during the prompt ends
    // here.
    if (isAuthenticating.get()) return;
    hasAttemptedAuth.set(true);
    isAuthenticating.set(true);
    // The old error row disappears while the prompt is open. couldNotAuthenticate is deliberately
    // not touched: after one real failure, a later cancellation still leaves the offer to turn the
    // lock off.
    showError.set(false);
    errorMessage.set(std::nullopt);
    auto task = [manager, reason, showError, errorMessage, isAuthenticating, couldNotAuthenticate]() -> asio::awaitable<void> {
      // The captures are const in this lambda, so a local copy is made to move from.
      std::string shown = reason;
      const BiometricAuthResult result = co_await manager->authenticate(std::move(shown));
      isAuthenticating.set(false);
      if (result.error) {
        showError.set(true);
        errorMessage.set(result.error->errorDescription());
        using Kind = BiometricAuthError::Kind;
        const Kind kind = result.error->kind();
        // These three kinds show their message but bring neither the error haptic nor the offer to
        // turn the lock off. A failure such as a password that cannot be checked brings both.
        const bool cancelled = kind == Kind::userCancel || kind == Kind::userFallback || kind == Kind::systemCancel;
        if (!cancelled) {
          couldNotAuthenticate.set(true);
          HapticManager::error();
        }
      } else {
        showError.set(false);
        errorMessage.set(std::nullopt);
        couldNotAuthenticate.set(false);
      }
    };
    // The coroutine uses the lambda's captures after it resumes, so the closure must live as long
    // as it does. Passing the lambda itself, and not the result of calling it, lets co_spawn keep
    // it until the end.
    asio::co_spawn(executor, std::move(task), asio::detached);
  };

  Node shown;
  // The session is checked at draw time, so one that runs out while the screen is visible locks it
  // at the next draw, not at the moment of expiry.
  if (!enabled || manager->isWithinSession()) {
    shown = ctx.view(ProtectedScreen{protectedContent_});
  } else {
    std::function<void()> turnOff;
    // Withheld while a prompt is open, so the lock cannot be offered for turning off in the middle
    // of an attempt.
    if (couldNotAuthenticate.get() && !isAuthenticating.get()) turnOff = [confirmTurnOff] { confirmTurnOff.set(true); };
    shown = ctx.view(LockedView{manager->biometricType.get(), showError.get(), errorMessage.get(), performAuthentication, std::move(turnOff)});
  }

  // Reads the switch when the gate appears, not the value taken at this draw. It holds a
  // reference, so the store must outlive the handler.
  auto settingsEnabled = [&settings] { return settings.biometricProtectionEnabled.get(); };
  Node gate = Group({std::move(shown)});
  SharedSettings* store = &ctx.environmentObject<SharedSettings>();
  gate.alert(std::string(kTurnOffAlertTitle), confirmTurnOff.binding(),
             {Button("Cancel", [] {}, "cancel"), Button(
                                                     std::string(LockedView::kTurnOffTitle),
                                                     [store, couldNotAuthenticate, showError, errorMessage] {
                                                       // The next draw then shows the protected screen. The
                                                       // failure state is cleared as well, so a lock turned
                                                       // on again later does not start with the old error
                                                       // row or the old offer.
                                                       store->biometricProtectionEnabled = false;
                                                       couldNotAuthenticate.set(false);
                                                       showError.set(false);
                                                       errorMessage.set(std::nullopt);
                                                       SharedLogManager::logDetached("App lock turned off from the locked screen after a failed authentication",
                                                                                     "Security", LogEntry::LogLevel::warning);
                                                     },
                                                     "destructive")},
             std::string(kTurnOffAlertMessage));
  // Appearing with the lock off or within a session returns before any attempt is recorded. Such a
  // gate can therefore still prompt by itself at a later appearance, once it is locked.
  gate.onAppear([settingsEnabled, manager, hasAttemptedAuth, isAuthenticating, performAuthentication] {
    if (!settingsEnabled()) return;
    if (hasAttemptedAuth.get()) return;
    if (manager->isWithinSession()) return;
    if (!isAuthenticating.get()) performAuthentication();
  });
  return gate;
}

}  // namespace orvale
