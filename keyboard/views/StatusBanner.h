#pragma once
// The banner with the app's processing status, with Retry after a failure and a dismiss button
// once the step is over.

#include "keyboard/KeyboardProcessingStatus.h"
#include "platform/ui/Runtime.h"

#include <functional>

namespace orvale::keyboard {

struct StatusBanner {
  KeyboardProcessingStatus status;
  std::function<void()> onDismiss;
  std::function<void()> onRetry;

  ui::Color statusColor() const;
  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
