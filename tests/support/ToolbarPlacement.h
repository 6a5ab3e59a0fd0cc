#pragma once
// Where a view puts a toolbar button: the placement of the toolbar item that holds the button
// with `id` ("cancellationAction", "confirmationAction", "topBarTrailing"…), "" when no item
// holds it. The page draws a cancellation at the leading edge and a confirmation at the trailing.

#include "platform/ui/TestHost.h"

#include <string>

namespace orvale::testing {

inline std::string toolbarPlacementOf(ui::TestHost& host, const std::string& id) {
  for (const auto& item : host.findAll(ui::byKind(ui::NodeKind::ToolbarItem)))
    for (const auto& child : item.children())
      if (child.string(ui::prop::accessibilityIdentifier) == id) return item.string(ui::prop::placement);
  return "";
}

}  // namespace orvale::testing
