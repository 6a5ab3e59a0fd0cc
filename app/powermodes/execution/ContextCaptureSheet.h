#pragma once
// The guide to starting screen-text capture: the start control, the three steps, and "Skip for
// now". It closes itself one second after a capture has started. `onComplete` runs once per
// presentation, whichever way the sheet is left first (a skip during that second included).

#include "app/powermodes/execution/ScreenContextCapture.h"
#include "platform/desktop/BroadcastPicker.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>

namespace orvale {

struct ContextCaptureSheet {
  static constexpr double kCompletionDelaySeconds = 1.0;

  ScreenContextCapture* captureManager = nullptr;     // ContextCaptureManager::shared() when none
  std::function<void()> onComplete;
  std::shared_ptr<platform::BroadcastPicker> picker;  // the process's picker when none
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
