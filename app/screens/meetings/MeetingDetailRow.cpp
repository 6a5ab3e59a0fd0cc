/*
 * Lays out a label and its value at opposite edges of a padded line, with an identifier built from
 * the label to tell rows apart.
 */
#include "app/screens/meetings/MeetingDetailRow.h"

namespace orvale {

using namespace ui;

Node MeetingDetailRow::body(Context&) const {
  return HStack({Text(label).font(Font::subheadline()).foregroundStyle(Color::secondary()), Spacer(),
                 Text(value).font(Font::subheadline()).foregroundStyle(Color::primary())})
      .padding("horizontal", 16)
      .padding("vertical", 12)
      .accessibilityIdentifier("meetingDetail.row." + label);
}

}  // namespace orvale
