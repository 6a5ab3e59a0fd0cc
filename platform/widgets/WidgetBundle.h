#pragma once
// What a widget extension offers the system: its members in order, and the URL that opens its
// app when a touch lands on a widget that names no URL of its own.

#include "platform/widgets/ActivityConfiguration.h"
#include "platform/widgets/ControlConfiguration.h"
#include "platform/widgets/StaticConfiguration.h"

#include <string>
#include <variant>
#include <vector>

namespace orvale::platform::widgets {

struct WidgetBundleMember {
  std::string name;
  std::variant<StaticConfiguration, ControlConfiguration, ActivityConfiguration> configuration;
};

struct WidgetBundle {
  std::vector<WidgetBundleMember> members;
  std::string containingAppURL;  // for example "orvale://"
};

}  // namespace orvale::platform::widgets
