/*
 * Gives settings screens their shared background and row styling.
 */
#include "app/screens/settings/SettingsScreenFrame.h"

#include "app/screens/root/SheetFrame.h"
#include "app/screens/providers/ProviderRowStyle.h"

namespace orvale {

ui::Node settingsList(ui::Context& ctx, std::vector<ui::Node> sections, std::string style) {
  // The list's own background is hidden, as it would otherwise cover the screen colour beneath it
  // in the stack.
  return ui::ZStack({screenBackground(ctx), ui::List(std::move(sections), std::move(style)).scrollContentBackground("hidden")});
}

ui::Node settingsRow(ui::Context& ctx, ui::Node row) { return withProviderRowBackground(ctx, std::move(row)); }

}  // namespace orvale
