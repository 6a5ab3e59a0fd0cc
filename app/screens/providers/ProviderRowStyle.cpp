/*
 * Gives the provider screens one source for their row background, capability colours and symbols,
 * and inline title. The functions keep no state; the background follows the colour scheme of the
 * context passed in.
 */
#include "app/screens/providers/ProviderRowStyle.h"

namespace orvale {

using namespace ui;

Node providerRowBackground(Context& ctx) {
  return ColorView(ctx.colorScheme() == ColorScheme::dark ? Color::white(1, 0.05) : Color::white(1));
}

// Takes the row by value and hands it back, so callers should move their node in and use the
// result.
Node withProviderRowBackground(Context& ctx, Node row) {
  row.listRowBackground(providerRowBackground(ctx));
  return row;
}

Color capabilityColor(ProviderUsageCategory category) {
  switch (category) {
    case ProviderUsageCategory::transcription: return Color::named("blue");
    case ProviderUsageCategory::translation: return Color::named("purple");
    // Formatting shares the case of Power Mode, hence the same orange.
    case ProviderUsageCategory::formatting:
    case ProviderUsageCategory::powerMode: return Color::named("orange");
  }
  return Color::named("blue");
}

std::string capabilitySymbol(ProviderUsageCategory category) {
  switch (category) {
    case ProviderUsageCategory::transcription: return "waveform";
    case ProviderUsageCategory::translation: return "globe";
    case ProviderUsageCategory::formatting: return "text.badge.checkmark";
    case ProviderUsageCategory::powerMode: return "bolt.fill";
  }
  return "waveform";
}

// Changes the node in place and returns the same reference, so the node must outlive its use.
Node& inlineTitle(Node& node, std::string title) {
  node.navigationTitle(std::move(title)).set(prop::navigationBarTitleDisplayMode, std::string("inline"));
  return node;
}

}  // namespace orvale
