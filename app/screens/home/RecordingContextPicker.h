#pragma once
// The dictation screen's list of conversation contexts, and "No Context": a tap reports the
// choice to the presenter, which applies it and closes the sheet; Cancel closes it unchanged.

#include "core/models/ConversationContext.h"
#include "platform/UUID.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <vector>

namespace orvale {

struct RecordingContextPicker {
  std::vector<ConversationContext> contexts;
  std::optional<platform::UUID> activeContextId;
  std::function<void(std::optional<ConversationContext>)> onSelect;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
