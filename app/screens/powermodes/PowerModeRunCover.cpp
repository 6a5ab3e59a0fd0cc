#include "app/screens/powermodes/PowerModeRunCover.h"

#include "app/screens/powermodes/run/PowerModeExecutionView.h"

namespace orvale {

ui::Node powerModeRunCover(ui::Context&, const PowerMode& mode, bool isFromKeyboard, std::function<void()> onDismiss) {
  // The list's run has no field to insert into: no accept handler.
  return ui::view(PowerModeExecutionView{mode, isFromKeyboard, std::move(onDismiss), {}, {}});
}

}  // namespace orvale
