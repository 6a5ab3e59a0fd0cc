#pragma once
// A small capsule naming one kind of data the provider catalogue carries.

#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

struct SyncBadge {
  std::string icon;
  std::string label;  // shown verbatim
  ui::Color color;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
