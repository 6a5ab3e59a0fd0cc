#pragma once
// What the History tab shows while nothing at all is stored.

#include "platform/ui/Runtime.h"

namespace orvale {

struct EmptyHistoryView {
  bool operator==(const EmptyHistoryView&) const = default;
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
