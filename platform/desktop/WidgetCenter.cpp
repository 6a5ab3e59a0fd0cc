#include "platform/desktop/WidgetCenter.h"

#include <exception>

namespace orvale::platform {

void WidgetCenter::reloadTimelines(std::string_view kind) const {
  try {
    if (post_) post_(reloadNotificationName(kind));
  } catch (const std::exception&) {
    // A widget that misses a reload redraws on its own schedule.
  }
}

}  // namespace orvale::platform
