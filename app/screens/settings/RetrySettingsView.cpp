/*
 * Builds the retry settings as a list of two sections whose controls write straight to the shared
 * settings store. Each section starts with a switch, and the row that refines it, the retry limit
 * or the retention period, is added only while that switch is on. The second section also leads to
 * the kept recordings whenever the queue holds some. The bindings read the store when asked, so
 * they keep no copy of a value.
 */
#include "app/screens/settings/RetrySettingsView.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/settings/SettingsRow.h"
#include "app/screens/providers/ProviderRowStyle.h"
#include "app/screens/settings/PendingAudioListView.h"
#include "app/screens/settings/SettingsScreenFrame.h"
#include "core/ui/AppTheme.h"

#include <algorithm>

namespace orvale {

using namespace ui;

namespace {

// Both switches use this two-line label, so their title and caption look alike; the caption is
// smaller and secondary.
Node retrySwitchLabel(std::string title, std::string caption) {
  return VStack({Text(std::move(title)).font(Font::callout()), Text(std::move(caption)).font(Font::caption()).foregroundStyle(Color::secondary())},
                2, "leading");
}

}  // namespace

Node RetrySettingsView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // The hand-written bindings below capture this plain pointer and can be called after the body
  // has returned, so the store has to outlive the shown view.
  SharedSettings* store = &settings;

  std::vector<Node> automatic{settingsRow(ctx, Toggle(retrySwitchLabel("Auto-Retry on Failure", "Automatically retry failed transcriptions"),
                                                      ctx.binding(settings.autoRetryEnabled))
                                                   .tint(AppTheme::accent())
                                                   .accessibilityIdentifier("retry.auto"))};
  if (settings.autoRetryEnabled.get()) {
    const auto count = settings.maxRetryCount.get();
    // The getter keeps the stepper within its limits whatever is stored: 0 reads as 1 and 25 as
    // 10. Clamping happens in 64 bits before the cast, so a huge stored number cannot wrap into
    // the range. Reading changes nothing in the store; only the setter writes.
    Binding<int> maximum([store] { return static_cast<int>(std::clamp<std::int64_t>(store->maxRetryCount.get(), kMinimumRetries, kMaximumRetries)); },
                         [store](int v) { store->maxRetryCount = v; });
    automatic.push_back(settingsRow(
        ctx, HStack({VStack({Text("Maximum Retries").font(Font::callout()),
                             Text("Retry up to " + std::to_string(count) + " times").font(Font::caption()).foregroundStyle(Color::secondary())},
                            2, "leading"),
                     Spacer(), Stepper("", maximum, kMinimumRetries, kMaximumRetries).accessibilityIdentifier("retry.maximum")})));
  }

  std::vector<Node> failed{settingsRow(ctx, Toggle(retrySwitchLabel("Keep Failed Recordings", "Save audio for manual retry"),
                                                   ctx.binding(settings.keepFailedRecordings))
                                                .tint(AppTheme::accent())
                                                .accessibilityIdentifier("retry.keep"))};
  if (settings.keepFailedRecordings.get()) {
    // A stored period that is none of the four leaves no option selected.
    Binding<std::string> days([store] { return std::to_string(store->pendingAudioRetentionDays.get()); },
                              [store](std::string tag) {
                                // The picker works with text tags while the store keeps a number,
                                // so the chosen tag is parsed here. The conversion throws on text
                                // that is no number or is too large, and the stored period then
                                // stays as it was.
                                try {
                                  store->pendingAudioRetentionDays = std::stoll(tag);
                                } catch (const std::exception&) {
                                  // only the four tags below reach here
                                }
                              });
    failed.push_back(settingsRow(ctx, Picker("Auto-Delete After", days,
                                             {{"0", "Never delete", ""}, {"1", "1 day", ""}, {"7", "7 days", ""}, {"30", "30 days", ""}})
                                          .font(Font::callout())
                                          .accessibilityIdentifier("retry.retention")));
  }
  // Counted outside the switch's condition, so recordings kept earlier can still be opened and
  // deleted after keeping has been turned off. With an empty queue the row is left out.
  const auto pending = static_cast<std::int64_t>(settings.pendingAudioQueue.get().size());
  if (pending > 0)
    failed.push_back(settingsRow(ctx, NavigationLink(ctx.view(SettingsRow{"waveform.badge.exclamationmark", Color::named("orange"), "Pending Recordings",
                                                                          countText(pending, "recording") + " pending"}),
                                                     [](Context& c) { return c.view(PendingAudioListView{}); })
                                          .accessibilityIdentifier("retry.pending")));

  Node content = settingsList(ctx, {Section(std::move(automatic), "Automatic Retry", "Failed transcriptions retry with exponential backoff (1s, 2s, 4s...)."),
                                    Section(std::move(failed), "Failed Recordings", "Save recordings that failed to transcribe for manual retry later.")});
  inlineTitle(content, "Retry Settings");
  return content;
}

}  // namespace orvale
