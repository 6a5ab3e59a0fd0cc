/*
 * Keeps the name, symbol and colour of each app category in one table, and the three public
 * functions each return one column of the row that info finds.
 */
#include "core/models/AppCategory.h"

namespace orvale {

namespace {
struct CategoryInfo {
  std::string_view displayName, icon;
  NamedColor color;
};
// The enum value is the row index: work is 3 and takes the fourth row. Rows must therefore follow
// the enum's declaration order, and a new category needs its row at the same position.
const CategoryInfo& info(AppCategory c) {
  static const CategoryInfo table[] = {
      {"Messaging", "message.fill", NamedColor::green},
      {"Email", "envelope.fill", NamedColor::blue},
      {"Social Media", "person.2.fill", NamedColor::purple},
      {"Work & Productivity", "briefcase.fill", NamedColor::orange},
      {"Personal", "heart.fill", NamedColor::pink},
      {"Browser", "globe", NamedColor::cyan},
      {"Notes & Writing", "note.text", NamedColor::yellow},
      {"Finance", "creditcard.fill", NamedColor::mint},
      {"Dating", "heart.circle.fill", NamedColor::red},
      {"Gaming", "gamecontroller.fill", NamedColor::indigo},
      {"Other", "square.grid.2x2.fill", NamedColor::gray},
  };
  return table[static_cast<std::size_t>(c)];
}
}  // namespace

std::string_view displayName(AppCategory c) { return info(c).displayName; }
std::string_view icon(AppCategory c) { return info(c).icon; }
NamedColor color(AppCategory c) { return info(c).color; }

}  // namespace orvale
