/*
 * Builds the settings page with the switch that locks Settings and History and the choice of how
 * long history is kept. Both controls read and write the shared settings directly. Switching the
 * lock on starts an authentication in the background, and only its success changes the setting.
 * Two pieces of state, a pending flag and an error text, carry its progress back to the row.
 * Whether a lock can work at all is asked again at each build.
 */
#include "app/screens/setup/SecurityPrivacyView.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/providers/ProviderRowStyle.h"
#include "app/screens/settings/SettingsScreenFrame.h"
#include "app/screens/settings/SettingsView.h"
#include "app/security/BiometricAuthManager.h"
#include "app/screens/security/BiometricGateView.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale {

using namespace ui;
using platform::LAPolicy;

// Either policy is enough. The second is asked only if biometrics can't be used, so a device
// without them but with a password still counts as available.
bool SecurityPrivacyView::lockAvailable(platform::LAContext& context) {
  return context.canEvaluatePolicy(LAPolicy::deviceOwnerAuthenticationWithBiometrics) ||
         context.canEvaluatePolicy(LAPolicy::deviceOwnerAuthentication);
}

namespace {

// Asked afresh each time: the owner may set up a password or lose PAM while the app runs.
bool securityLockAvailable(const BiometricAuthManager& manager) {
  auto context = manager.makeContext();
  // Without a context there is nothing to ask, which counts as no lock available.
  return context && SecurityPrivacyView::lockAvailable(*context);
}

}  // namespace

Node SecurityPrivacyView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  auto services = SettingsServices::of(ctx);
  // A manager supplied by the services is preferred; otherwise the shared one is used. Everything
  // below goes through this one pointer, so the name shown and the authentication belong to the
  // same manager.
  BiometricAuthManager* lock = services->biometric ? services->biometric : &BiometricAuthManager::shared();
  // Ties this page to the manager, whose biometric type decides the row's symbol and its wording.
  ctx.observe(*lock);
  const auto biometry = lock->biometricType.get();
  const std::string name = biometryDisplayName(biometry);
  // Turning the lock on proves first that it can be opened; until then the switch stays off.
  auto isEnabling = ctx.state<bool>("isEnabling", false);
  auto enableError = ctx.state<std::optional<std::string>>("enableError");
  // Decides both whether the switch may be turned on and which footer is shown.
  const bool available = securityLockAvailable(*lock);

  Node lockLabel = HStack({Symbol(biometryIconName(biometry)).font(Font::title2()).foregroundStyle(AppTheme::accent()).frame(32, std::nullopt),
                           VStack({Text("Require " + name).font(Font::callout()),
                                   Text("Protect Settings and History").font(Font::caption()).foregroundStyle(Color::secondary())},
                                  2, "leading")},
                          12);
  SharedSettings* store = &settings;
  // The switch shows the stored setting and not the last tap. While the authentication is pending
  // the setting is still false, so the switch reads as off.
  Binding<bool> lockSwitch([store] { return store->biometricProtectionEnabled.get(); },
                           [store, lock, isEnabling, enableError, executor = ctx.runtime().executor()](bool on) {
                             if (!on) {
                               // Only reachable from inside Settings, which is unlocked or unprotected.
                               store->biometricProtectionEnabled = false;
                               // A message from an earlier failed attempt would no longer fit once
                               // the lock is turned off.
                               enableError.set(std::nullopt);
                               return;
                             }
                             // Ignores a request when the lock is already on or an attempt is
                             // pending, so one page doesn't ask twice at a time.
                             if (store->biometricProtectionEnabled.get() || isEnabling.get()) return;
                             // Set before the coroutine is started, so a second tap already finds
                             // it.
                             isEnabling.set(true);
                             enableError.set(std::nullopt);
                             auto task = [store, lock, isEnabling, enableError]() -> boost::asio::awaitable<void> {
                               // Suspends the coroutine without blocking the thread, so the page
                               // can be drawn with its switch disabled meanwhile.
                               const BiometricAuthResult result = co_await lock->authenticate(std::string(kEnableReason));
                               // Cleared before the result is looked at, so the switch is released
                               // after a failure as well as after a success.
                               isEnabling.set(false);
                               if (result.succeeded()) {
                                 store->biometricProtectionEnabled = true;
                                 HapticManager::success();
                               } else {
                                 // The setting was never touched on this path, so there is nothing
                                 // to undo. Reading the description relies on a failed result
                                 // carrying an error.
                                 enableError.set("The lock stays off: " + result.error->errorDescription());
                                 HapticManager::error();
                               }
                             };
                             // The lambda itself is handed over, not the result of calling it. Its
                             // captures live in the lambda object, which must last until the
                             // coroutine ends, and co_spawn keeps it that long.
                             boost::asio::co_spawn(executor, std::move(task), boost::asio::detached);
                           });
  // A lock that is on can always be turned off here; one that is off needs a lock that works.
  const bool on = settings.biometricProtectionEnabled.get();
  // With no lock available, a switch that is off is disabled while one that is on still works. A
  // pending attempt disables it in both cases.
  Node lockRow = Toggle(std::move(lockLabel), lockSwitch)
                     .tint(AppTheme::accent())
                     .disabled(isEnabling.get() || (!on && !available))
                     .accessibilityIdentifier("security.lock");
  std::vector<Node> lockRows{settingsRow(ctx, std::move(lockRow))};
  // The error gets a row of its own below the switch and goes away at the next attempt or when the
  // lock is turned off.
  if (enableError.get())
    lockRows.push_back(settingsRow(ctx, HStack({Symbol("exclamationmark.triangle.fill").foregroundStyle(Color::named("orange")),
                                                Text(*enableError.get()).font(Font::caption()).foregroundStyle(Color::secondary())},
                                               8)
                                            .accessibilityIdentifier("security.lockError")));
  // Depends on availability alone, so a lock that is on but no longer works shows the unavailable
  // text too.
  const std::string lockFooter = available ? "When enabled, " + biometryPhrase(biometry) + " is required to access Settings and History."
                                           : std::string(kUnavailableFooter);

  std::vector<PickerOption> periods;
  // Written out by hand, so this is the order in the picker, and a new period has to be added here
  // to be offered.
  for (auto period : {DataRetentionPeriod::never, DataRetentionPeriod::sevenDays, DataRetentionPeriod::thirtyDays,
                      DataRetentionPeriod::ninetyDays})
    periods.push_back({std::string(platform::rawValue(period)), std::string(displayName(period)), ""});
  // The picker works with strings, so a period travels as its raw value and is turned back when
  // chosen. A string that matches no period leaves the setting as it was.
  Binding<std::string> retention([store] { return std::string(platform::rawValue(store->dataRetentionPeriod.get())); },
                                 [store](std::string tag) {
                                   // Only the four tags above reach here.
                                   if (auto period = platform::fromRawValue<DataRetentionPeriod>(tag)) store->dataRetentionPeriod = *period;
                                 });
  // The picker's own label is the text; the symbol stands before it in the row.
  Node retentionRow = HStack({Symbol("clock.arrow.circlepath").font(Font::title2()).foregroundStyle(Color::named("orange")).frame(32, std::nullopt),
                              Picker("Auto-Delete History", retention, std::move(periods)).font(Font::callout()).accessibilityIdentifier("security.retention")},
                             12);

  // The lock section has one row, or two while an error is shown; the retention section has one.
  Node content = settingsList(ctx, {Section(std::move(lockRows), "Authentication", lockFooter),
                                    Section({settingsRow(ctx, std::move(retentionRow))}, "Data Retention",
                                            "Automatically delete transcription history after the specified period.")});
  inlineTitle(content, "Security & Privacy");
  return content;
}

}  // namespace orvale
