#pragma once
// The orange strip above the tabs while the keyboard is enabled without Full Access; its
// "Enable" button runs the action the root view hands in.

#include "platform/ui/Runtime.h"

#include <functional>

namespace orvale {

struct FullAccessWarningBanner {
  std::function<void()> onOpenSettings;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
