/*
 * Builds the settings card for the on-device model from one snapshot of the stored configuration.
 * The snapshot decides the badge and which section appears: a switch when the model is available,
 * otherwise a row with the reason. The switch does not use the snapshot; it reads and writes
 * through the shared settings object.
 */
#pragma once
// This machine has no on-device language model: the stored availability says so unless one stands in.
// The card of the platform's on-device language model as a formatting engine: the stored
// availability and a switch that turns it on for formatting.

#include "core/models/LocalModelType.h"
#include "core/protocols/LocalModelSettingsProvider.h"
#include "core/ui/LocalEngineCard.h"

#include <concepts>
#include <memory>

namespace orvale {

template <std::derived_from<LocalModelSettingsProvider> Settings>
struct AppleIntelligenceCard {
  // Must not be null: body dereferences it without a check.
  std::shared_ptr<Settings> settings;

  ui::Node body(ui::Context& ctx) const {
    using namespace ui;
    ctx.observe(*settings);
    const AppleIntelligenceConfig config = settings->appleIntelligenceConfig();
    const Color accent = Color::named("purple");
    LocalEngineCardHeader header{"brain.head.profile", accent, std::string(displayName(LocalModelType::appleIntelligence)),
                                 "On-device text formatting", {}, {}};
    // Both flags are required, since the stored switch may still be on while the model is
    // unavailable, and the badge must not say "Enabled" then.
    if (config.isEnabled && config.isAvailable) header.badge = LocalEngineStatusBadge{"Enabled", accent};

    Node section;
    if (config.isAvailable) {
      // The binding's closures hold their own shared pointer, so the settings outlive this card if
      // the switch does.
      auto s = settings;
      Binding<bool> isEnabled([s] { return s->appleIntelligenceConfig().isEnabled; },
                              [s](bool on) { s->modifyAppleIntelligenceConfig([on](AppleIntelligenceConfig& c) { c.isEnabled = on; }); });
      section = VStack({HStack({Symbol("checkmark.circle.fill").foregroundStyle(Color::named("green")),
                                LocalizedText("Available on this device").font(Font::subheadline()).foregroundStyle(Color::secondary())},
                               8),
                        localEngineSwitch("Use for formatting", accent, isEnabled)},
                       12, "leading");
    } else {
      section = config.unavailableReason
                    ? piece(LocalEngineUnavailableRow{"Not available", *config.unavailableReason, true}, "LocalEngineUnavailableRow")
                    : piece(LocalEngineUnavailableRow{"Not available", "This computer has no on-device language model", false},
                            "LocalEngineUnavailableRow");
    }
    return localEngineCard(std::move(header), std::move(section),
                           LocalEngineFeatureLabels{{{"Private", "lock.fill"}, {"Built-in", "sparkles"}}});
  }
};

}  // namespace orvale
