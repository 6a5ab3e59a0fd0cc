#pragma once
// What hand-offs leave behind when no import screen ever consumed them (the app was not
// running, or it ended mid-import): at start-up, every file in `shared_content` older than
// 24 hours goes, except the pending hand-off's own; a pending hand-off older than 24 hours
// goes with its keys and files. The items the app holds for an import screen are kept while
// they are young; an older one is forgotten and its files go. Only regular files and links inside the folder are removed
// (a link itself, never what it names); nothing outside it is touched.

#include "platform/store/Containers.h"
#include "platform/text/Dates.h"

#include <chrono>

namespace orvale {

struct ShareContentSweep {
  static constexpr std::chrono::hours maximumAge{24};
  // Returns how many files it removed.
  static int run(const platform::ContainerPaths& paths, platform::Date now);
};

}  // namespace orvale
