#pragma once
// A label on the left, and on the right an optional detail, the value and a chevron.

#include "platform/ui/Runtime.h"

#include <optional>
#include <string>

namespace orvale {

struct SettingsInfoRow {
  std::string label;
  std::string value;
  std::optional<std::string> detail;
  bool showChevron = false;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
