#pragma once
// One typical use on the "Add AI Provider" sheet: its symbol, title and line, the provider
// recommended for it and the alternatives, and why. Its button adds the recommended provider
// while the sheet offers it; otherwise the card says where that provider stands instead.

#include "core/ui/ProviderRecommendations.h"
#include "platform/ui/Runtime.h"

#include <functional>

namespace orvale {

struct ProviderRecommendationCard {
  // What the card can do for its recommended provider.
  enum class Offer {
    add,           // the sheet offers it: the button adds it
    alreadyAdded,  // configured already
    localModel,    // set up as a local model, not on this sheet
  };

  ProviderRecommendation recommendation;
  Offer offer = Offer::add;
  std::function<void()> onAdd;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
