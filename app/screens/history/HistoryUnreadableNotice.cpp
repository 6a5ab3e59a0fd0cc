/*
 * Draws the notice that tells how many stored records could not be read, as a warning symbol
 * beside the count and a line on what becomes of them.
 */
#include "app/screens/history/HistoryUnreadableNotice.h"

namespace orvale {

using namespace ui;

// One is the single case with "record"; zero takes the plural, as in "0 records". `body` shows
// whatever count it is given, so the caller leaves the notice out at zero.
std::string HistoryUnreadableNotice::text(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " record" : " records") + " could not be read";
}

Node HistoryUnreadableNotice::body(Context&) const {
  return HStack({Symbol("exclamationmark.triangle.fill").font(Font::subheadline()).foregroundStyle(Color::named("orange")),
                 VStack({Text(text(count)).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary())
                             .accessibilityIdentifier("history.unreadable.text"),
                         LocalizedText("They are kept in the store as they are and left out of this list.")
                             .font(Font::caption())
                             .foregroundStyle(Color::secondary())},
                        2, "leading"),
                 Spacer()},
                10)
      .padding("vertical", 8)
      .accessibilityIdentifier("history.unreadable");
}

}  // namespace orvale
