#pragma once
// A Live Activity's presentations: the lock-screen banner and the Dynamic Island in its
// expanded, compact and minimal forms, drawn from the activity's coded attributes and state.

#include "platform/json/JSONFwd.h"
#include "platform/ui/Node.h"

#include <functional>
#include <optional>
#include <string>

namespace orvale::platform::widgets {

struct DynamicIslandViews {
  std::optional<ui::Node> expandedLeading, expandedTrailing, expandedCenter, expandedBottom;
  ui::Node compactLeading, compactTrailing, minimal;
  std::optional<std::string> widgetURL;  // opened by a touch on any form of the island
  std::optional<ui::Color> keylineTint;
};

struct ActivityViews {
  ui::Node lockScreen;
  std::optional<std::string> lockScreenURL;
  std::optional<ui::Color> backgroundTint;
  std::optional<ui::Color> systemActionForegroundColor;
  DynamicIslandViews island;
};

struct ActivityConfiguration {
  std::string attributesType;
  // Throws json::DecodingError (or nlohmann's errors) when the attributes or the state do not
  // decode as this configuration's type.
  std::function<ActivityViews(const json::Json& attributes, const json::Json& state)> views;

  // A configuration over `Attributes` (with `static constexpr activityType`, `fromJSON` and a
  // nested `ContentState` with its own `fromJSON`), drawn by `draw`.
  template <class Attributes>
  static ActivityConfiguration make(
      std::function<ActivityViews(const Attributes&, const typename Attributes::ContentState&)> draw) {
    ActivityConfiguration c;
    c.attributesType = std::string(Attributes::activityType);
    c.views = [draw](const json::Json& attributes, const json::Json& state) {
      return draw(Attributes::fromJSON(attributes), Attributes::ContentState::fromJSON(state));
    };
    return c;
  }
};

}  // namespace orvale::platform::widgets
