#pragma once
// The controls that start the screen-text broadcast. A phone starts it only from the system's
// broadcast picker; this desktop starts the broadcast's desktop entry (platform/desktop/BroadcastPicker)
// when one is installed, and a tap does nothing when none is.
//   BroadcastPickerView     a visible square button of a given size
//   TappableBroadcastPicker a tappable area laid over a control of the caller's design

#include "platform/desktop/BroadcastPicker.h"
#include "platform/desktop/ScreenBroadcastId.h"
#include "platform/ui/Runtime.h"

#include <memory>
#include <string>

namespace orvale {

// The process's picker of the screen-text broadcast.
platform::BroadcastPicker& screenBroadcastPicker();

struct BroadcastPickerView {
  std::string broadcastExtensionBundleId = std::string(platform::kScreenBroadcastBundleId);
  double buttonSize = 44;
  ui::Builder glyph;                                // the picker's own symbol when empty
  std::shared_ptr<platform::BroadcastPicker> picker;  // screenBroadcastPicker() when none
  ui::Node body(ui::Context& ctx) const;
};

// Its label shows where to tap. The picker is handed over once the first drawing is done: a tap
// before that does nothing.
struct TappableBroadcastPicker {
  std::string broadcastExtensionBundleId;
  ui::Builder label;
  std::shared_ptr<platform::BroadcastPicker> picker;  // screenBroadcastPicker() when none
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
