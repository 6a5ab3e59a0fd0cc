#pragma once
// The fixed palette of conversation contexts and Power Modes: each preset names a solid
// colour and a two-colour gradient.

#include "core/models/NamedColor.h"
#include "platform/RawEnum.h"

#include <array>
#include <string>
#include <string_view>

namespace orvale {

// A named colour at an opacity.
struct ColorStop {
  NamedColor color = NamedColor::primary;
  double opacity = 1.0;
  bool operator==(const ColorStop&) const = default;
};

// A point in the unit square of the area a gradient fills.
struct UnitPoint {
  double x = 0;
  double y = 0;
  bool operator==(const UnitPoint&) const = default;
};

// Two stops spread evenly: the first colour at the start point, the second at the end point.
struct LinearGradient {
  std::array<ColorStop, 2> stops;
  UnitPoint startPoint{0, 0};  // top leading
  UnitPoint endPoint{1, 1};    // bottom trailing
  bool operator==(const LinearGradient&) const = default;
};

enum class PowerModeColorPreset { orange, blue, purple, pink, green, red, teal, indigo, yellow, mint };
ORVALE_RAW_ENUM(PowerModeColorPreset, {PowerModeColorPreset::orange, "orange"}, {PowerModeColorPreset::blue, "blue"},
                {PowerModeColorPreset::purple, "purple"}, {PowerModeColorPreset::pink, "pink"},
                {PowerModeColorPreset::green, "green"}, {PowerModeColorPreset::red, "red"},
                {PowerModeColorPreset::teal, "teal"}, {PowerModeColorPreset::indigo, "indigo"},
                {PowerModeColorPreset::yellow, "yellow"}, {PowerModeColorPreset::mint, "mint"})

// The raw value.
std::string_view id(PowerModeColorPreset preset);
// The raw value with its first letter in upper case.
std::string displayName(PowerModeColorPreset preset);
// The named colour of the same name as the case.
NamedColor color(PowerModeColorPreset preset);
// Top-leading to bottom-trailing.
// Qualified: the UI layer has a LinearGradient too, and a file may see both.
orvale::LinearGradient gradient(PowerModeColorPreset preset);

}  // namespace orvale
