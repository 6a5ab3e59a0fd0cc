#pragma once
// What the History list shows over itself when records are stored but the search or the filters
// leave none: that nothing matched and what to change, instead of an empty page.

#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

struct HistoryNoResultsView {
  std::string searchText;  // as typed; empty: only the filters narrowed the list
  bool operator==(const HistoryNoResultsView&) const = default;
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
