#pragma once
// A selectable option of the context picker: a tinted icon circle with its ring, a name with
// an optional memory badge, a description, and a check mark and outline when selected. Also
// the titled hairline that heads a list of options.

#include "platform/ui/Runtime.h"

#include <functional>
#include <string>

namespace orvale {

struct ContextOptionCard {
  std::string icon;  // a symbol name or an emoji
  std::string name;
  std::string description;
  ui::Color color;
  bool isSelected = false;
  bool memoryEnabled = false;
  std::function<void()> onTap;

  ui::Node body(ui::Context& ctx) const;
};

// Two hairlines with the title between them.
ui::Node sectionDivider(std::string title);

}  // namespace orvale
