#pragma once
// The Tethra widget: the session state on the home and lock screens, with buttons into the app.

#include "platform/store/Containers.h"
#include "platform/widgets/StaticConfiguration.h"
#include "widget/WidgetLiterals.h"

#include <string_view>

namespace orvale::widget {

struct TethraWidget {
  static constexpr std::string_view kind = literals::tethraWidgetKind;
  // Reads the app group of `paths` on `clock`.
  static platform::widgets::StaticConfiguration configuration(const platform::ContainerPaths& paths,
                                                              platform::Clock& clock = platform::Clock::system());
};

}  // namespace orvale::widget
