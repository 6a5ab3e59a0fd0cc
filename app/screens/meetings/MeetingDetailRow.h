#pragma once
// One label and value line of the meeting detail screen's table.

#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

struct MeetingDetailRow {
  std::string label;
  std::string value;
  bool operator==(const MeetingDetailRow&) const = default;
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
