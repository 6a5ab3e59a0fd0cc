#pragma once
// The header every on-device engine screen opens with: a tinted emblem, the engine's name and
// what it does, and a row of small benefit badges.

#include "platform/ui/Runtime.h"

#include <string>
#include <vector>

namespace orvale {

// A symbol over a caption.
struct EngineBenefitBadge {
  std::string icon;
  std::string text;
  ui::Color color;
  ui::Node body(ui::Context& ctx) const;
};

struct EngineHeader {
  std::string symbol;
  ui::Gradient circle;  // the emblem's fill
  ui::Gradient glyph;   // the symbol's colour
  std::string title;
  std::string subtitle;
  std::vector<EngineBenefitBadge> badges;
  ui::Node body(ui::Context& ctx) const;
};

// A section holding only the header, on a clear row background.
ui::Node engineHeaderSection(EngineHeader header);

}  // namespace orvale
