#pragma once
// The full-screen run of a Power Mode that the list opens: the standard builder, and the type
// of a builder the list can be given instead.

#include "core/models/PowerMode.h"
#include "platform/ui/Runtime.h"

#include <functional>

namespace orvale {

using PowerModeRunCoverBuilder =
    std::function<ui::Node(ui::Context&, const PowerMode& mode, bool isFromKeyboard, std::function<void()> onDismiss)>;

// The run screen of `mode`; `onDismiss` is called when the user closes it.
ui::Node powerModeRunCover(ui::Context& ctx, const PowerMode& mode, bool isFromKeyboard, std::function<void()> onDismiss);

}  // namespace orvale
