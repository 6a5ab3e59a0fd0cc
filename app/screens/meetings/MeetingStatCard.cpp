/*
 * Stacks icon and title over the value, stretched to the width it is offered; the identifier ends
 * in the title, so tiles on one screen need different titles.
 */
#include "app/screens/meetings/MeetingStatCard.h"

namespace orvale {

using namespace ui;

Node MeetingStatCard::body(Context&) const {
  return VStack({HStack({Symbol(icon), Text(title)}, 6).font(Font::caption()).foregroundStyle(Color::secondary()),
                 Text(value).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary())},
                8, "leading")
      .padding(12)
      .maxWidthInfinity("leading")
      .background(RoundedRectangle(8).fill(Color::primary().opacity(0.05)))
      .accessibilityIdentifier("meetingDetail.stat." + title);
}

}  // namespace orvale
