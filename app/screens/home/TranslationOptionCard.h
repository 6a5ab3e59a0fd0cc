#pragma once
// A selectable option of the translation picker: a tinted icon circle, a name and an optional
// description, and a check mark and outline when selected.

#include "platform/ui/Runtime.h"

#include <functional>
#include <string>

namespace orvale {

struct TranslationOptionCard {
  std::string icon;
  bool iconIsEmoji = true;
  std::string name;
  std::string description;  // left out when empty
  ui::Color color;
  bool isSelected = false;
  std::function<void()> onTap;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
