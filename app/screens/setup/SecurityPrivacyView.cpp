#include "app/screens/setup/SecurityPrivacyView.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/providers/ProviderRowStyle.h"
#include "app/screens/settings/SettingsScreenFrame.h"
#include "app/screens/settings/SettingsView.h"
#include "app/security/BiometricAuthManager.h"
#include "app/security/BiometricGateView.h"
#include "core/ui/AppTheme.h"

namespace orvale {

using namespace ui;
using platform::LAPolicy;

bool SecurityPrivacyView::lockAvailable(platform::LAContext& context) {
  return context.canEvaluatePolicy(LAPolicy::deviceOwnerAuthenticationWithBiometrics) ||
         context.canEvaluatePolicy(LAPolicy::deviceOwnerAuthentication);
}

namespace {

// Asked afresh each time: the owner may set up a password or lose PAM while the app runs.
bool securityLockAvailable(const BiometricAuthManager& manager) {
  auto context = manager.makeContext();
  return context && SecurityPrivacyView::lockAvailable(*context);
}

}  // namespace

Node SecurityPrivacyView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  auto services = SettingsServices::of(ctx);
  BiometricAuthManager* lock = services->biometric ? services->biometric : &BiometricAuthManager::shared();
  ctx.observe(*lock);
  const auto biometry = lock->biometricType.get();
  const std::string name = biometryDisplayName(biometry);

  Node lockLabel = HStack({Symbol(biometryIconName(biometry)).font(Font::title2()).foregroundStyle(AppTheme::accent()).frame(32, std::nullopt),
                           VStack({Text("Require " + name).font(Font::callout()),
                                   Text("Protect Settings and History").font(Font::caption()).foregroundStyle(Color::secondary())},
                                  2, "leading")},
                          12);
  Node lockRow = Toggle(std::move(lockLabel), ctx.binding(settings.biometricProtectionEnabled))
                     .tint(AppTheme::accent())
                     .disabled(!securityLockAvailable(*lock))
                     .accessibilityIdentifier("security.lock");
  const std::string lockFooter = securityLockAvailable(*lock) ? "When enabled, " + name + " is required to access Settings and History."
                                                              : "Biometric authentication is not available on this device.";

  std::vector<PickerOption> periods;
  for (auto period : {DataRetentionPeriod::never, DataRetentionPeriod::sevenDays, DataRetentionPeriod::thirtyDays,
                      DataRetentionPeriod::ninetyDays})
    periods.push_back({std::string(platform::rawValue(period)), std::string(displayName(period)), ""});
  SharedSettings* store = &settings;
  Binding<std::string> retention([store] { return std::string(platform::rawValue(store->dataRetentionPeriod.get())); },
                                 [store](std::string tag) {
                                   // Only the four tags above reach here.
                                   if (auto period = platform::fromRawValue<DataRetentionPeriod>(tag)) store->dataRetentionPeriod = *period;
                                 });
  // The picker's own label is the text; the symbol stands before it in the row.
  Node retentionRow = HStack({Symbol("clock.arrow.circlepath").font(Font::title2()).foregroundStyle(Color::named("orange")).frame(32, std::nullopt),
                              Picker("Auto-Delete History", retention, std::move(periods)).font(Font::callout()).accessibilityIdentifier("security.retention")},
                             12);

  Node content = settingsList(ctx, {Section({settingsRow(ctx, std::move(lockRow))}, "Authentication", lockFooter),
                                    Section({settingsRow(ctx, std::move(retentionRow))}, "Data Retention",
                                            "Automatically delete transcription history after the specified period.")});
  inlineTitle(content, "Security & Privacy");
  return content;
}

}  // namespace orvale
