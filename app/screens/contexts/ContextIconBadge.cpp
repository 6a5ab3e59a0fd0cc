/*
 * Draws a context's icon over a faint disc of its colour, and words the alert for a context whose
 * providers are unavailable.
 */
#include "app/screens/contexts/ContextIconBadge.h"

#include "core/ui/IconText.h"
#include "core/ui/PresetGradient.h"

namespace orvale {

using namespace ui;

Node ContextIconBadge::body(Context&) const {
  const Color tint = presetColor(color);
  Node glyph = EmptyView();
  if (isSymbolIconName(icon)) {
    glyph = Symbol(icon).font(font);
    if (gradientSymbol) glyph.foregroundStyle(presetGradient(color));
    else glyph.foregroundStyle(tint);
  } else {
    glyph = Text(icon).font(font);
  }
  glyph.accessibilityIdentifier("contextIcon");
  // Only the glyph is greyed; the disc behind it keeps its tint.
  if (greyed) glyph.set(prop::grayscale, 1.0).opacity(0.5);
  return ZStack({Circle().fill(tint.opacity(fillOpacity)).frame(diameter, diameter), std::move(glyph)});
}

std::string unavailableProviderMessage(const std::vector<ConversationContext::UnavailableProvider>& unavailable) {
  if (unavailable.empty()) return "Some providers used by this context are not available on this device.";
  // Only the first entry's reason is shown, and the full stop after it is added here.
  return unavailable.front().reason + ". Edit the context to change the provider, or use a different context.";
}

}  // namespace orvale
