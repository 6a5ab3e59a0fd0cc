#pragma once
// The Power tab: one navigation stack titled "Power" over a choice of three lists (the
// conversation contexts, the meetings and the Power Modes), only the chosen one built. The
// lists come from the screen table; the tab owns nothing but the choice, which starts on
// "Contexts" each time the tab is made.

#include "platform/ui/Runtime.h"

#include <optional>
#include <string_view>

namespace orvale {

struct PowerTabView {
  enum class Tab { contexts, meetings, modes };
  static constexpr Tab allTabs[] = {Tab::contexts, Tab::meetings, Tab::modes};
  // The raw value, which is also the segment's title.
  static std::string_view rawValue(Tab tab);
  // Exactly the three raw values, case-sensitively.
  static std::optional<Tab> tabFromRawValue(std::string_view raw);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
