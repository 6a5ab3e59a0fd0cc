#pragma once
// One capsule of the add-provider sheet's capability filter: a symbol, a title and a count.

#include "platform/ui/Runtime.h"

#include <functional>
#include <string>

namespace orvale {

struct FilterChip {
  std::string title;  // shown verbatim
  std::string icon;
  ui::Color color;
  bool isSelected = false;
  int count = 0;
  std::function<void()> action;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
