/*
 * Draws a meeting as a card that slides sideways over its Retry and Delete buttons. One signed
 * offset in view state drives it: above zero the card has moved right and uncovers Retry, below
 * zero it has moved left and uncovers Delete. Dragging updates the offset through draggedOffset,
 * and letting go settles it through restingOffset on closed or fully open. A second state holds
 * the name of the spring for the next move, so it has to be set together with the offset. Both
 * actions close the card before they call back.
 */
#include "app/screens/meetings/SwipeableMeetingCard.h"

#include "app/screens/meetings/MeetingStatusColor.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "platform/text/Formatters.h"

#include <algorithm>
#include <cmath>

namespace orvale {

using namespace ui;
using CardStatus = MeetingProcessingStatus;

namespace {

// One of the card's two action buttons.
struct MeetingActionButton {
  std::string icon;
  std::string label;
  Color color;
  std::function<void()> action;
  Node body(Context&) const {
    return Button(action, VStack({Symbol(icon).font(Font::title3()), Text(label).font(Font::caption2())}, 4)
                              .foregroundStyle(Color::named("white"))
                              .frameLimits({}, infinity, {}, infinity)
                              .background(color))
        .buttonStyle("plain")
        .accessibilityIdentifier("meetingCard." + label);
  }
};

// Gives a coloured border to meetings still being recorded or waiting for their text. All other
// statuses get a clear one, so the stroke is drawn but not seen.
Color meetingCardBorderColor(CardStatus s) {
  switch (s) {
    case CardStatus::recording: return Color::named("red", 0.5);
    case CardStatus::pendingTranscription:
    case CardStatus::transcribing: return Color::named("orange", 0.5);
    default: return Color::clear();
  }
}

// A static, so each call returns the same spring. The card keeps its name in state, not the
// object.
const SpringAnimation& meetingCardDragSpring() {
  static const SpringAnimation spring{0.3, 0.7, 0};
  return spring;
}
const SpringAnimation& meetingCardButtonSpring() {
  static const SpringAnimation spring{0.3, 0.825, 0};
  return spring;
}

}  // namespace

// Follows the drag distance t up to the width of one button. With a width of 70 and both actions
// available, 100 gives 70, -30 gives -30 and -100 gives -70. Towards a side without an action the
// card stays at its current offset.
double SwipeableMeetingCard::draggedOffset(double offset, double t) const {
  if (t > 0) return retryAvailable() ? std::min(t, actionButtonWidth) : offset;
  return deleteAvailable() ? std::max(t, -actionButtonWidth) : offset;
}

double SwipeableMeetingCard::restingOffset(double t) const {
  // Written as a negation so that a NaN distance also closes the card. A distance equal to the
  // threshold is not enough: with a threshold of 50 and a width of 70, 50 gives 0, 51 gives 70 and
  // -51 gives -70, if the action on that side is available.
  if (!(std::abs(t) > swipeThreshold)) return 0;
  if (t > 0 && retryAvailable()) return actionButtonWidth;
  if (t < 0 && deleteAvailable()) return -actionButtonWidth;
  return 0;
}

Node SwipeableMeetingCard::body(Context& ctx) const {
  auto offset = ctx.state<double>("offset", 0.0);
  auto animation = ctx.state<std::string>("animation", std::string());
  const Color statusColor = meetingStatusColor(meeting.status);
  // The gesture handlers run after this call has returned, so they hold a copy of the card and not
  // this.
  const auto card = *this;

  // The buttons under the card are out of reach (hidden) until a swipe uncovers them; the card's
  // menu (a right-click, the menu key) offers them without a pointer.
  std::vector<Node> actions, menu;
  if (retryAvailable()) {
    // Shared by the button and the menu entry. The card is closed first, as the callback may
    // change the meeting it shows.
    auto retry = [offset, animation, onRetry = onRetry] {
      HapticManager::lightTap();
      animation.set(meetingCardButtonSpring().name());
      offset.set(0);
      if (onRetry) onRetry();
    };
    actions.push_back(ui::view(MeetingActionButton{"arrow.clockwise", "Retry", Color::named("orange"), retry})
                          .frame(actionButtonWidth, std::nullopt)
                          .opacity(offset.get() > 0 ? 1.0 : 0.0)
                          .hidden(!(offset.get() > 0)));
    menu.push_back(Button(retry, Label("Retry", "arrow.clockwise")).accessibilityIdentifier("meetingCard.menu.retry"));
  }
  // Added whether or not there is a Retry button, as it is what keeps Delete at the right edge.
  actions.push_back(Spacer());
  if (deleteAvailable()) {
    auto remove = [offset, animation, onDelete = onDelete] {
      HapticManager::warning();
      animation.set(meetingCardButtonSpring().name());
      offset.set(0);
      if (onDelete) onDelete();
    };
    actions.push_back(ui::view(MeetingActionButton{"trash.fill", "Delete", Color::named("red"), remove})
                          .frame(actionButtonWidth, std::nullopt)
                          .opacity(offset.get() < 0 ? 1.0 : 0.0)
                          .hidden(!(offset.get() < 0)));
    menu.push_back(Button(remove, Label("Delete", "trash.fill")).role("destructive").accessibilityIdentifier("meetingCard.menu.delete"));
  }

  // Defined by exclusion, so a pending meeting shows the spinner too, just like one being recorded
  // or transcribed.
  const bool inProgress = !(meeting.status == CardStatus::transcriptionFailed || meeting.status == CardStatus::completed ||
                            meeting.status == CardStatus::cancelled);
  Node symbol = inProgress ? ProgressView().scaleEffect(0.9)
                           : Symbol(std::string(iconName(meeting.status))).font(Font::title2()).foregroundStyle(statusColor);
  std::vector<Node> metadata{
      HStack({Symbol("clock").font(Font::caption2()), Text(meeting.formattedDuration()).font(Font::caption())}, 4)
          .foregroundStyle(Color::secondary()),
      HStack({Symbol("calendar").font(Font::caption2()),
              Text(platform::Formatters::current().dateTime(meeting.recordedAt, platform::DateStyle::mediumStyle,
                                                            platform::DateStyle::none))
                  .font(Font::caption())},
             4)
          .foregroundStyle(Color::secondary())};
  // The number of speakers is shown from two upwards; a transcript with one speaker, or none at
  // all, adds no entry.
  if (meeting.diarizedTranscript && meeting.diarizedTranscript->speakerCount > 1)
    metadata.push_back(HStack({Symbol("person.2.fill").font(Font::caption2()),
                               Text(std::to_string(meeting.diarizedTranscript->speakerCount)).font(Font::caption())},
                              4)
                           .foregroundStyle(Color::named("blue").opacity(0.8))
                           .accessibilityIdentifier("meetingCard.speakers"));

  Node content =
      HStack({ZStack({Circle().fill(statusColor.opacity(0.15)).frame(56, 56), std::move(symbol)}),
              VStack({HStack({Text(meeting.title).font(Font::headline()).foregroundStyle(Color::primary()).lineLimit(1),
                              Text(std::string(displayName(meeting.status)))
                                  .font(Font::caption2().weighted("semibold"))
                                  .foregroundStyle(statusColor)
                                  .padding("horizontal", 6)
                                  .padding("vertical", 2)
                                  .background(Capsule().fill(statusColor.opacity(0.15)))
                                  .accessibilityIdentifier("meetingCard.badge")}),
                      HStack(std::move(metadata), 12)},
                     6, "leading"),
              Spacer(),
              Symbol("chevron.right").font(Font::caption().weighted("semibold")).foregroundStyle(Color::tertiary())},
             12)
          .padding(16)
          .background(Color::primary().opacity(0.05));

  Node front = Button(onTap, std::move(content))
                   .buttonStyle("plain")
                   .overlay(RoundedRectangle(12).stroke(meetingCardBorderColor(meeting.status), 1.5))
                   .offset(offset.get(), 0)
                   .onDragGesture(
                       10,
                       [offset, animation, card](const DragValue& v) {
                         // No animation while dragging, so the card keeps to the pointer instead
                         // of springing after it.
                         animation.set(std::string());
                         offset.set(card.draggedOffset(offset.get(), v.translationX));
                       },
                       [offset, animation, card](const DragValue& v) {
                         // On release the spring is named before the offset changes, so the move
                         // to the resting place is animated.
                         animation.set(meetingCardDragSpring().name());
                         offset.set(card.restingOffset(v.translationX));
                       })
                   .accessibilityIdentifier("meetingCard.front");
  if (!menu.empty()) front.contextMenu(std::move(menu));
  // An empty name means that the offset is applied at once.
  if (!animation->empty()) front.animation(animation.get());

  // The buttons come first and the card last, so it lies over them and hides them until it slides.
  // The clip cuts off the part of the card pushed past the edge.
  return ZStack({HStack(std::move(actions), 0), std::move(front)})
      .clipShape("roundedRectangle", 12)
      .accessibilityIdentifier("meetingCard." + meeting.id.uuidString());
}

}  // namespace orvale
