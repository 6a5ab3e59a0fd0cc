#pragma once
// A titled card of the defaults sheet: a small header with its symbol, then the content on a
// rounded card.

#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

struct SettingsSection {
  std::string title;
  std::string icon;
  ui::Color iconColor;
  ui::Node content;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
