#pragma once
// The sizes a widget is drawn at: home-screen tiles and lock-screen accessories, each at a
// fixed size in points.

#include <optional>
#include <string_view>

namespace orvale::platform::widgets {

enum class WidgetFamily {
  systemSmall, systemMedium, systemLarge, systemExtraLarge, accessoryCircular, accessoryRectangular, accessoryInline,
};

struct PointSize {
  double width = 0, height = 0;
  bool operator==(const PointSize&) const = default;
};

std::string_view familyName(WidgetFamily family);
std::optional<WidgetFamily> familyFromName(std::string_view name);
// small 170 × 170, medium 364 × 170, circular 76 × 76, rectangular 172 × 76, …
PointSize displaySize(WidgetFamily family);
// Lock-screen accessories, as opposed to home-screen tiles.
bool isAccessory(WidgetFamily family);

}  // namespace orvale::platform::widgets
