#pragma once
// The home screen's sheet for choosing the active conversation context, or none: one option
// card per stored context, and a row that creates one in the context editor, pushed on the
// sheet's own stack. Choosing closes the sheet; saving a new context makes it active and goes
// back to the list, with the sheet still open.

#include "core/models/ConversationContext.h"
#include "platform/ui/Runtime.h"

namespace orvale {

struct ContextPickerSheet {
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
