#pragma once
// The contexts screen the personalisation hub pushes: the context list in a navigation stack
// titled "Contexts" (which joins the pusher's stack).

#include "platform/ui/Runtime.h"

namespace orvale {

struct ContextsView {
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
