/*
 * Shows the on-device text engine as a list whose content depends on the stored configuration. An
 * available engine gets its capabilities and a switch, plus a status section once it is enabled;
 * an unavailable one gets the reason and what it requires. The sections are laid out from a copy
 * of the configuration taken at the start of the build, whereas the switch reads and writes the
 * store directly. A status task is attached to the finished content, whichever branch built it.
 */
#include "app/screens/engines/AppleIntelligenceSetupView.h"

#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/root/SheetFrame.h"
#include "app/screens/engines/EngineHeader.h"
#include "app/screens/providers/ProviderRowStyle.h"
#include "core/models/LocalModelType.h"

namespace orvale {

using namespace ui;

namespace {

// The symbol gets a fixed width of 32, so the titles line up from row to row although the symbols
// differ in width.
Node intelligenceFeatureRow(const char* icon, Color color, const char* title, const char* description) {
  return HStack({Symbol(icon).font(Font::title3()).foregroundStyle(color).frame(32, std::nullopt),
                 VStack({Text(title).font(Font::callout().weighted("medium")), Text(description).font(Font::caption()).foregroundStyle(Color::secondary())}, 2,
                        "leading")},
                12);
}

// `isMet` sets the symbol and both colours. The accessibility identifier is the same for each row
// made here, so it does not tell several requirements apart.
Node intelligenceRequirementRow(const std::string& text, bool isMet) {
  return HStack({Symbol(isMet ? "checkmark.circle.fill" : "xmark.circle").font(Font::caption()).foregroundStyle(isMet ? Color::named("green") : Color::secondary()),
                 Text(text).font(Font::caption()).foregroundStyle(isMet ? Color::primary() : Color::secondary())},
                8)
      .accessibilityIdentifier("intelligence.requirement");
}

}  // namespace

Node AppleIntelligenceSetupView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // The switch's binding is used after this call has returned, so it captures a pointer to the
  // shared settings, which have to outlive the screen.
  SharedSettings* store = &settings;
  OnDeviceEngineStatus& status = engines.statusOrShared();
  // A copy, so all the decisions of one build rest on the same values. Changing it would store
  // nothing; writing goes through `store`.
  const AppleIntelligenceConfig config = settings.localModels().appleIntelligenceConfig.get();
  const std::string name(displayName(LocalModelType::appleIntelligence));
  const Color purple = Color::named("purple"), pink = Color::named("pink");

  // The header comes first and is common to both branches, which only append to `sections`.
  std::vector<Node> sections{engineHeaderSection(EngineHeader{
      "brain.head.profile",
      Gradient{{purple.opacity(0.3), pink.opacity(0.2)}, "topLeading", "bottomTrailing"},
      Gradient{{purple, pink}, "topLeading", "bottomTrailing"},
      name,
      "On-device AI text processing with a language model on this computer. Write, rewrite, and format text with complete privacy.",
      {{"cpu", "Native", Color::primary()}, {"lock.shield", "Private", Color::named("green")}, {"bolt", "Fast", Color::named("orange")}}})};

  // Availability is decided before anything else, so the switch cannot be reached for an engine
  // that is not available, even if `isEnabled` is still stored as true.
  if (config.isAvailable) {
    sections.push_back(Section(
        {withProviderRowBackground(ctx, intelligenceFeatureRow("text.badge.checkmark", Color::named("blue"), "Proofread", "Check spelling, grammar, and punctuation")),
         withProviderRowBackground(ctx, intelligenceFeatureRow("arrow.triangle.2.circlepath", purple, "Rewrite", "Adjust tone and style of your text")),
         withProviderRowBackground(ctx, intelligenceFeatureRow("text.alignleft", Color::named("orange"), "Summarize", "Create concise summaries of longer text")),
         withProviderRowBackground(ctx, intelligenceFeatureRow("wand.and.stars", pink, "Compose", "Generate text from prompts"))},
        "Capabilities", name + " features are processed entirely on-device. Your data never leaves this computer."));
    // The getter asks the store on each call and not the copy above, so the switch shows the
    // stored value even if it has changed since this build.
    Binding<bool> enabled([store] { return store->localModels().appleIntelligenceConfig->isEnabled; },
                          [store](bool on) {
                            // Reads the current configuration, changes the one field and writes
                            // the whole back. Starting from the copy made at the top of the build
                            // could overwrite an availability or a reason stored since then.
                            auto c = store->localModels().appleIntelligenceConfig.get();
                            c.isEnabled = on;  // availability and reason stay as stored
                            store->localModels().appleIntelligenceConfig = c;
                          });
    Node toggle = Toggle(VStack({Text("Use " + name).font(Font::callout()),
                                 Text("Enable on-device text formatting").font(Font::caption()).foregroundStyle(Color::secondary())},
                                2, "leading"),
                         enabled)
                      .tint(purple)
                      .accessibilityIdentifier("intelligence.enabled");
    sections.push_back(Section({withProviderRowBackground(ctx, std::move(toggle))}, "Settings",
                               "When enabled, " + name + " will be available for Power Mode formatting and text processing."));
    // Nested inside the available branch, so the ready message needs both flags. Available but
    // switched off shows the capabilities and the switch, with no status section.
    if (config.isEnabled) {
      Node ready = HStack({Symbol("checkmark.circle.fill").font(Font::title2()).foregroundStyle(Color::named("green")),
                           VStack({Text("Ready to Use").font(Font::callout().weighted("medium")),
                                   Text(name + " is enabled and ready for text processing").font(Font::caption()).foregroundStyle(Color::secondary())},
                                  2, "leading")},
                          12)
                       .accessibilityIdentifier("intelligence.ready");
      Node usage = NavigationLink(HStack({Symbol("chart.bar.fill").font(Font::title3()).foregroundStyle(purple), Text("View Usage").font(Font::callout())}, 12),
                                  [](Context&) { return Text("Coming soon"); })
                       .accessibilityIdentifier("intelligence.usage");
      sections.push_back(Section({withProviderRowBackground(ctx, std::move(ready)), withProviderRowBackground(ctx, std::move(usage))}, "Status"));
    }
  } else {
    // An absent reason reads the fallback; an empty stored one stays an empty line.
    const std::string reason = config.unavailableReason.value_or(name + " is not available on this computer.");
    // A centred block rather than an ordinary row: it takes the full width and, unlike the rows of
    // the other branch, is not passed through `withProviderRowBackground`.
    Node unavailable = VStack({Symbol("xmark.circle").font(Font::system(40.0)).foregroundStyle(Color::secondary()),
                               VStack({Text("Not Available").font(Font::headline()),
                                       Text(reason).font(Font::subheadline()).foregroundStyle(Color::secondary()).multilineTextAlignment("center").accessibilityIdentifier(
                                           "intelligence.reason")},
                                      8)},
                              16)
                           .maxWidthInfinity()
                           .padding("vertical", 20);
    // Gives the row a clear background, so the message stands directly on the screen background.
    unavailable.listRowBackground(ColorView(Color::clear()));
    // The requirement is passed as not met without a test, since this branch runs only when the
    // configuration says the engine is unavailable.
    Node footer = VStack({Text("Requirements:").font(Font::caption().weighted("medium")),
                          intelligenceRequirementRow("An on-device language model engine installed", false)},
                         8, "leading");
    // Header and footer are given as nodes here, not as strings as in the sections above, because
    // the footer holds a stack with a symbol.
    sections.push_back(Section({std::move(unavailable)}, Text("Status"), std::move(footer)));
  }

  // The background lies first in the stack, and the list hides its own so that it can be seen.
  Node content = ZStack({screenBackground(ctx), List(std::move(sections), "insetGrouped").scrollContentBackground("hidden")});
  inlineTitle(content, name);
  // Attached to the content and not to a section, so it is there for an unavailable engine too,
  // where a fresh status matters just as much.
  content.task(engineStatusTask(status, settings));
  return content;
}

}  // namespace orvale
