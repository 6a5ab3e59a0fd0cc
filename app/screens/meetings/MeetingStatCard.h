#pragma once
// One statistic tile of the meeting detail screen: a symbol and a title over a value.

#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

struct MeetingStatCard {
  std::string title;
  std::string value;
  std::string icon;  // a system symbol
  bool operator==(const MeetingStatCard&) const = default;
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
