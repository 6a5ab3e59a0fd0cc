/*
 * Converts an activity's attributes and state to and from JSON and draws the state for the lock
 * screen and the island. configuration() passes views() to the platform, tied to the attributes
 * type.
 */
#include "widget/OrvaleWidgetLiveActivity.h"

#include "platform/json/JSONCoding.h"

namespace orvale::widget {

using platform::json::Json;
using platform::widgets::ActivityConfiguration;
using platform::widgets::ActivityViews;
using ui::Color;
using ui::Node;

Json OrvaleWidgetAttributes::ContentState::toJSON() const { return platform::json::ObjectWriter().set("emoji", emoji).take(); }

OrvaleWidgetAttributes::ContentState OrvaleWidgetAttributes::ContentState::fromJSON(const Json& j) {
  // The key must stay equal to the one toJSON() writes, or a stored state could not be read back.
  return ContentState{platform::json::ObjectReader(j).required<std::string>("emoji")};
}

Json OrvaleWidgetAttributes::toJSON() const { return platform::json::ObjectWriter().set("name", name).take(); }

OrvaleWidgetAttributes OrvaleWidgetAttributes::fromJSON(const Json& j) {
  return OrvaleWidgetAttributes{platform::json::ObjectReader(j).required<std::string>("name")};
}

// The attributes parameter is unnamed because nothing drawn depends on it: the name is carried in
// the JSON but not shown.
ActivityViews OrvaleWidgetLiveActivity::views(const OrvaleWidgetAttributes&, const OrvaleWidgetAttributes::ContentState& s) {
  ActivityViews v;
  // The emoji replaces %@, so the state {"🐢"} reads "Hello 🐢".
  v.lockScreen = ui::VStack({ui::LocalizedText("Hello %@", {s.emoji})});
  v.backgroundTint = Color::named("cyan");
  v.systemActionForegroundColor = Color::named("black");
  v.island.expandedLeading = ui::Text("Leading");
  v.island.expandedTrailing = ui::Text("Trailing");
  v.island.expandedBottom = ui::LocalizedText("Bottom %@", {s.emoji});
  v.island.compactLeading = ui::Text("L");
  v.island.compactTrailing = ui::LocalizedText("T %@", {s.emoji});
  v.island.minimal = ui::Text(s.emoji);
  return v;
}

ActivityConfiguration OrvaleWidgetLiveActivity::configuration() {
  // The template argument must be the type of the first parameter of views(), whose second
  // parameter is that type's ContentState.
  return ActivityConfiguration::make<OrvaleWidgetAttributes>(&OrvaleWidgetLiveActivity::views);
}

}  // namespace orvale::widget
