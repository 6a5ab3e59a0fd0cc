#pragma once
// What every sheet of the home screen is framed in: its own navigation stack with an inline
// title, the screen background, and one "Done" button at the top bar's trailing edge that
// only closes the sheet.

#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

// The theme's screen background for the colour scheme, filling the screen.
ui::Node screenBackground(ui::Context& ctx);
ui::Node sheetFrame(ui::Context& ctx, std::string title, ui::Node content);

}  // namespace orvale
