/*
 * Builds a settings page of four sections, first making each row as a node and then moving the
 * rows into one list. The streaming switch writes to the shared settings through a binding, while
 * the retry and webhook rows read their current values into subtitles as the body runs.
 * Destination pages are made by the callbacks given to the links. The page's own state is just
 * whether the Advanced group is open.
 */
#include "app/screens/settings/BehaviorSettingsView.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/root/RootScreens.h"
#include "app/screens/settings/SettingsRow.h"
#include "app/screens/providers/AdvancedTokenLimitsView.h"
#include "app/screens/settings/RetrySettingsView.h"
#include "app/screens/settings/SettingsScreenFrame.h"

namespace orvale {

using namespace ui;

std::string BehaviorSettingsView::webhooksSummary(const SharedSettings& s) {
  // Zero gets a sentence of its own; other counts go through countText and are followed by
  // "configured".
  const auto n = static_cast<std::int64_t>(s.webhooks.get().size());
  return n == 0 ? "No webhooks configured" : countText(n, "webhook") + " configured";
}

Node BehaviorSettingsView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // The false is the starting value; afterwards the group opens and closes through the binding
  // made from this state.
  auto showAdvanced = ctx.state<bool>("showAdvanced", false);

  Node streaming = Toggle(VStack({Text("Stream Power Mode responses").font(Font::callout()),
                                  Text("Show text as it's generated").font(Font::caption()).foregroundStyle(Color::secondary())},
                                 2, "leading"),
                          ctx.binding(settings.powerModeStreamingEnabled))
                       .tint(Color::named("orange"))
                       .accessibilityIdentifier("behavior.streaming");
  Node retry = NavigationLink(ctx.view(SettingsRow{"arrow.clockwise", Color::named("blue"), "Retry Settings",
                                                   settings.autoRetryEnabled.get() ? "Auto-retry enabled" : "Auto-retry disabled"}),
                              [](Context& c) { return c.view(RetrySettingsView{}); })
                   .accessibilityIdentifier("behavior.retry");
  // The webhooks page comes from RootScreens, found through the context the callback receives,
  // whereas the other two destinations are constructed directly here.
  Node webhooks = NavigationLink(ctx.view(SettingsRow{"link", Color::named("cyan"), "Webhooks", webhooksSummary(settings)}),
                                 [](Context& c) { return RootScreens::of(c).showWebhooks(c); })
                      .accessibilityIdentifier("behavior.webhooks");
  // This row is wrapped by settingsRow already here because it sits inside the disclosure group;
  // the other rows are wrapped when the sections are built.
  Node tokenLimits = settingsRow(ctx, NavigationLink(ctx.view(SettingsRow{"slider.horizontal.3", Color::named("purple"), "Token Limits",
                                                                          "Configure AI context usage"}),
                                                     [](Context& c) { return c.view(AdvancedTokenLimitsView{}); })
                                          .accessibilityIdentifier("behavior.tokenLimits"));
  Node advanced = DisclosureGroup("Advanced", showAdvanced.binding(), {std::move(tokenLimits)}).accessibilityIdentifier("behavior.advanced");
  // The group's own text label gives way to the tiled one.
  auto& parts = advanced.mutableData().children;
  // The reference edits the group's children in place, and only those in the label slot go, so the
  // token limits row stays. This has to run before the new label is added, or that one would be
  // erased too.
  std::erase_if(parts, [](const Node& n) { return n.slot() == Slot::Label; });
  advanced.addChild(HStack({ZStack({RoundedRectangle(6).fill(Color::named("gray").opacity(0.2)).frame(28, 28),
                                    Symbol("gearshape.2.fill").font(Font::callout()).foregroundStyle(Color::named("gray"))}),
                            Text("Advanced").font(Font::callout())},
                           12),
                    Slot::Label);

  // The row nodes are moved into the list, so they must not be used after this statement.
  Node content = settingsList(
      ctx, {Section({settingsRow(ctx, std::move(streaming))}, "Streaming", "Streaming shows AI responses progressively instead of waiting for completion."),
            Section({settingsRow(ctx, std::move(retry))}, "Reliability", "Configure automatic retry behavior when transcription fails."),
            Section({settingsRow(ctx, std::move(webhooks))}, "Integrations", "Send transcriptions to external services automatically."),
            Section({settingsRow(ctx, std::move(advanced))}, "Advanced", "Fine-tune AI limits and access diagnostic tools.")});
  content.navigationTitle("Power Mode");
  return content;
}

}  // namespace orvale
