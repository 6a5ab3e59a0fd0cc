#pragma once
// "Add Input Action": every input kind, in declaration order, with its symbol, name and the
// picker's own description. A tap plays the selection haptic, closes the picker and then
// reports the kind once; Cancel reports nothing.

#include "core/models/InputAction.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <string_view>

namespace orvale {

struct InputActionTypePicker {
  std::function<void(InputActionType)> onSelect;

  // The picker's own line under each kind's name (not the model's `description`).
  static std::string_view typeDescription(InputActionType type);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
