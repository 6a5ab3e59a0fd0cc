#pragma once
// The small capsule of one cost part in a history row's footer: a symbol and the amount in
// its compact form ("Free" for 0; the row makes badges for positive amounts only).

#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

struct CostBadge {
  std::string icon;  // a system symbol
  double cost = 0;   // US dollars

  bool operator==(const CostBadge&) const = default;
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
