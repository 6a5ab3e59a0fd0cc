/*
 * Resolves widget families to names and point sizes and back through one compile-time table, so a
 * family's name and size sit in the same row. The lookups scan that table from the top, and
 * familyFromName reverses familyName by exact, case-sensitive match.
 */
#include "platform/widgets/WidgetFamily.h"

#include <array>
#include <utility>

namespace orvale::platform::widgets {

namespace {

struct FamilyInfo {
  WidgetFamily family;
  std::string_view name;
  PointSize size;
};

constexpr std::array<FamilyInfo, 7> kFamilies{{
    {WidgetFamily::systemSmall, "systemSmall", {170, 170}},
    {WidgetFamily::systemMedium, "systemMedium", {364, 170}},
    {WidgetFamily::systemLarge, "systemLarge", {364, 382}},
    {WidgetFamily::systemExtraLarge, "systemExtraLarge", {768, 382}},
    {WidgetFamily::accessoryCircular, "accessoryCircular", {76, 76}},
    {WidgetFamily::accessoryRectangular, "accessoryRectangular", {172, 76}},
    {WidgetFamily::accessoryInline, "accessoryInline", {257, 26}},
}};

// A value outside the table falls back to the systemSmall row, so the returned reference is valid
// for the whole run.
const FamilyInfo& info(WidgetFamily family) {
  for (const auto& f : kFamilies)
    if (f.family == family) return f;
  return kFamilies[0];
}

}  // namespace

std::string_view familyName(WidgetFamily family) { return info(family).name; }

std::optional<WidgetFamily> familyFromName(std::string_view name) {
  for (const auto& f : kFamilies)
    if (f.name == name) return f.family;
  return std::nullopt;
}

PointSize displaySize(WidgetFamily family) { return info(family).size; }

// Listed by hand, not read from the table: a new accessory family has to be added here as well.
bool isAccessory(WidgetFamily family) {
  return family == WidgetFamily::accessoryCircular || family == WidgetFamily::accessoryRectangular ||
         family == WidgetFamily::accessoryInline;
}

}  // namespace orvale::platform::widgets
