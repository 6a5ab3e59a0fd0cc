#pragma once
// How well one provider supports the chosen language: "Best", "Good", "Limited" or "N/A" in
// the level's colour.

#include "core/models/Language.h"
#include "platform/ui/Runtime.h"

namespace orvale {

struct LanguageSupportBadge {
  LanguageSupportLevel level = LanguageSupportLevel::unsupported;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
