#pragma once
// What the provider screens' rows share: the row background (white at 5 % in the dark
// colour scheme, plain white in the light one), the capability colours and symbols, and the
// inline navigation title.

#include "core/models/AIProvider.h"
#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

ui::Node providerRowBackground(ui::Context& ctx);
// The node with that background as its list-row background.
ui::Node withProviderRowBackground(ui::Context& ctx, ui::Node row);
// Blue, purple, orange, orange for transcription, translation, formatting and Power Mode.
ui::Color capabilityColor(ProviderUsageCategory category);
// "waveform", "globe", "text.badge.checkmark", "bolt.fill".
std::string capabilitySymbol(ProviderUsageCategory category);
ui::Node& inlineTitle(ui::Node& node, std::string title);

}  // namespace orvale
