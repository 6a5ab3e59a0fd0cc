#include "app/screens/providers/LanguageSupportBadge.h"

#include "core/ui/ProviderIcon.h"

namespace orvale {

using namespace ui;

Node LanguageSupportBadge::body(Context&) const {
  const Color tint = systemColor(color(level));
  return HStack({Symbol(std::string(icon(level))).font(Font::caption2()),
                 Text(std::string(shortLabel(level))).font(Font::caption2().weighted("medium"))},
                3)
      .foregroundStyle(tint)
      .padding("horizontal", 8)
      .padding("vertical", 4)
      .background(Capsule().fill(tint.opacity(0.15)))
      .accessibilityIdentifier("languageSupportBadge");
}

}  // namespace orvale
