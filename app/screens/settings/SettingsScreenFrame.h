#pragma once
// What the general settings screens share: the theme's screen colour under a list that draws
// no background of its own, each row on the settings row background, and the count texts of
// their summaries ("1 app", "2 apps").

#include "platform/text/Text.h"
#include "platform/ui/Runtime.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

// The sections in a list of `style` over the screen colour of the colour scheme.
ui::Node settingsList(ui::Context& ctx, std::vector<ui::Node> sections, std::string style = "insetGrouped");
// The row on the row background of the colour scheme (white, or white at 5 % in the dark).
ui::Node settingsRow(ui::Context& ctx, ui::Node row);
// `n`, a space and `noun`, with an "s" unless `n` is 1.
using platform::text::countText;

}  // namespace orvale
