#pragma once
// A context's icon on a circle of its colour. An icon that is a symbol name is drawn as that
// symbol (filled with the context's gradient where asked), any other text (an emoji) as text.

#include "core/models/ConversationContext.h"
#include "platform/ui/Runtime.h"

namespace orvale {

struct ContextIconBadge {
  std::string icon;
  PowerModeColorPreset color = PowerModeColorPreset::blue;
  double diameter = 56;
  ui::Font font = ui::Font::title2();
  double fillOpacity = 0.15;
  bool gradientSymbol = false;  // a symbol filled with the gradient, else in the context colour
  bool greyed = false;          // an unavailable context: grey and half transparent

  ui::Node body(ui::Context& ctx) const;
};

// The message of a card's "Provider Not Available" alert for the context's unavailable list.
std::string unavailableProviderMessage(const std::vector<ConversationContext::UnavailableProvider>& unavailable);

}  // namespace orvale
