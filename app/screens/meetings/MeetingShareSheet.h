#pragma once
// The share sheet of a meeting's text: the UI layer's share sheet with exactly the texts given,
// saved as files named after the meeting.

#include "platform/ui/Runtime.h"

#include <string>
#include <vector>

namespace orvale {

struct MeetingShareSheet {
  std::vector<std::string> items;
  std::string title;  // the meeting's: the name a saved text takes
  bool operator==(const MeetingShareSheet&) const = default;
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
