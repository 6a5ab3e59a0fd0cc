#pragma once
// "Add Output Action": every output kind, in declaration order, with its symbol, name and the
// picker's own description. A tap plays the selection haptic, closes the picker and then
// reports the kind once; Cancel reports nothing.

#include "core/models/OutputAction.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <string_view>

namespace orvale {

struct OutputActionTypePicker {
  std::function<void(OutputActionType)> onSelect;

  static std::string_view typeDescription(OutputActionType type);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
