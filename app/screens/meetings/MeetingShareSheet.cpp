/*
 * Wraps each text in a share item with the meeting's title, keeping their order.
 */
#include "app/screens/meetings/MeetingShareSheet.h"

namespace orvale {

ui::Node MeetingShareSheet::body(ui::Context&) const {
  std::vector<ui::ShareItem> shared;
  for (const auto& item : items) shared.push_back(ui::ShareItem::text(item, title));
  return ui::ShareSheet(std::move(shared));
}

}  // namespace orvale
