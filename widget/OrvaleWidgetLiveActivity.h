/*
 * Declares an activity's attributes, its content state, and the functions that draw and configure
 * it. Attributes and state both convert to JSON and back and compare by value, and the state can
 * also be hashed.
 */
#pragma once
// A second Live Activity type that the bundle declares and nothing starts.

#include "platform/json/JSONFwd.h"
#include "platform/widgets/ActivityConfiguration.h"

#include <string>
#include <string_view>

namespace orvale::widget {

struct OrvaleWidgetAttributes {
  static constexpr std::string_view activityType = "OrvaleWidgetAttributes";

  struct ContentState {
    std::string emoji;
    platform::json::Json toJSON() const;
    static ContentState fromJSON(const platform::json::Json& j);
    bool operator==(const ContentState&) const = default;
  };

  std::string name;
  platform::json::Json toJSON() const;
  static OrvaleWidgetAttributes fromJSON(const platform::json::Json& j);
  bool operator==(const OrvaleWidgetAttributes&) const = default;
};

struct OrvaleWidgetLiveActivity {
  static platform::widgets::ActivityViews views(const OrvaleWidgetAttributes& attributes,
                                                const OrvaleWidgetAttributes::ContentState& state);
  static platform::widgets::ActivityConfiguration configuration();
};

}  // namespace orvale::widget

// The specialization stands outside the widget namespace, as the language requires, and has to be
// seen before a standard unordered container hashes this state.
template <>
struct std::hash<orvale::widget::OrvaleWidgetAttributes::ContentState> {
  std::size_t operator()(const orvale::widget::OrvaleWidgetAttributes::ContentState& s) const noexcept {
    // Covers the one field that operator== compares, so equal states get equal hashes.
    return std::hash<std::string>{}(s.emoji);
  }
};
