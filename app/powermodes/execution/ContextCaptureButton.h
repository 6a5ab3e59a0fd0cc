#pragma once
// The round control that starts screen-text capture, with its caption. It reports each start
// of a capture after it appeared (a capture already running when it appears is no start).

#include "app/powermodes/execution/ScreenContextCapture.h"
#include "platform/desktop/BroadcastPicker.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>

namespace orvale {

struct ContextCaptureButton {
  ScreenContextCapture* captureManager = nullptr;     // ContextCaptureManager::shared() when none
  std::function<void()> onStarted;
  std::shared_ptr<platform::BroadcastPicker> picker;  // the process's picker when none
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
