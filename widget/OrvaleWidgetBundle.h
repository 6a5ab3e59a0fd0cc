#pragma once
// Every widget the extension offers, in the order it declares them.

#include "platform/store/Containers.h"
#include "platform/widgets/WidgetBundle.h"

namespace orvale::widget {

struct OrvaleWidgetBundle {
  // The Tethra widget reads the app group of `paths` on `clock`.
  static platform::widgets::WidgetBundle make(const platform::ContainerPaths& paths,
                                              platform::Clock& clock = platform::Clock::system());
};

}  // namespace orvale::widget
