/*
 * Turns one set of attributes and one state into the views of the lock screen and the island. It
 * keeps nothing between calls: each update builds the whole set again, and the state colour is
 * worked out once and passed to the parts that follow it. The small helpers return styled nodes,
 * so colours and fonts sit on the leaves and not on the rows around them.
 */
#include "widget/MeetingRecordingLiveActivity.h"

#include "platform/widgets/WidgetViews.h"
#include "widget/WidgetLiterals.h"

namespace orvale::widget {

using platform::widgets::ActivityConfiguration;
using platform::widgets::ActivityViews;
using platform::widgets::numericTextTransition;
using ui::Color;
using ui::Font;
using ui::Node;
using State = MeetingRecordingAttributes::ContentState;

namespace {

Node dot(const Color& color) {
  Node c = ui::Circle();
  c.fill(color).frame(12, 12);
  return c;
}

Node styled(Node n, Font font, Color color) {
  n.font(std::move(font)).foregroundStyle(std::move(color));
  return n;
}

Node colored(Node n, Color color) {
  n.foregroundStyle(std::move(color));
  return n;
}

// Digits of equal width keep the time from shifting sideways as the seconds change.
Font digits(Font f) {
  f.monospacedDigit = true;
  return f.weighted("bold");
}

Node timeText(const State& s, Font font, Color color) {
  return numericTextTransition(styled(ui::Text(s.formattedDuration()), digits(std::move(font)), std::move(color)), false);
}

Node title(const MeetingRecordingAttributes& a) {
  Node t = styled(ui::Text(a.meetingTitle), Font::headline(), Color::primary());
  // Keeps a long meeting title from growing the banner or the island's centre beyond one line.
  t.lineLimit(1);
  return t;
}

}  // namespace

// Both colours are looked up by name, and tests compare those names.
Color MeetingRecordingLiveActivity::stateColor(const State& s) {
  return s.isPaused ? Color::named("orange") : Color::named("red");
}

ActivityViews MeetingRecordingLiveActivity::views(const MeetingRecordingAttributes& a, const State& s) {
  const Color color = stateColor(s);
  ActivityViews v;

  Node disc = ui::Circle();
  disc.fill(color).frame(44, 44);
  // Later children of a ZStack are drawn on top, so the disc has to come before its symbol.
  Node stateDisc = ui::ZStack({disc, styled(ui::Symbol(s.isPaused ? "pause.fill" : "mic.fill"), Font::title3(), Color::named("white"))});
  Node timeRow = ui::HStack({timeText(s, Font::title2(), Color::primary()),
                             colored(ui::Text("•"), Color::secondary()),
                             styled(ui::Text(s.statusText), Font::subheadline(), Color::secondary())},
                            8, "center");
  // The spacer takes up the free width and pushes the waveform to the trailing edge.
  Node lock = ui::HStack({stateDisc, ui::VStack({title(a), timeRow}, 4, "leading"), ui::Spacer(),
                          styled(ui::Symbol("waveform"), Font::title2(), Color::secondary())},
                         16, "center");
  lock.padding();  // the platform's default margin
  v.lockScreen = lock;
  v.backgroundTint = Color::named("black", 0.8);
  v.systemActionForegroundColor = Color::named("white");

  auto& island = v.island;
  island.expandedLeading =
      ui::HStack({dot(color), styled(ui::Text(s.isPaused ? "Paused" : "REC"), Font::caption().weighted("bold"), color)}, 6);
  island.expandedTrailing = timeText(s, Font::title2(), Color::primary());
  island.expandedCenter = title(a);
  // This microphone stays red while paused; the pause shows in the leading part and in the status
  // text.
  island.expandedBottom = ui::HStack({colored(ui::Symbol("mic.fill"), Color::named("red")),
                                      styled(ui::Text(s.statusText), Font::subheadline(), Color::secondary())});
  island.compactLeading = dot(color);
  // Does not use the state colour: the time is orange while paused but primary, not red, while
  // recording.
  island.compactTrailing = timeText(s, Font::caption(), s.isPaused ? Color::named("orange") : Color::primary());
  island.minimal = dot(color);
  // Set on the island alone; the lock-screen view is given no link, so tapping the banner opens
  // nothing.
  island.widgetURL = std::string(literals::meetingURL);
  island.keylineTint = color;
  return v;
}

// Hands over views as a plain function, which works because it is static and depends on its two
// arguments alone.
ActivityConfiguration MeetingRecordingLiveActivity::configuration() {
  return ActivityConfiguration::make<MeetingRecordingAttributes>(&MeetingRecordingLiveActivity::views);
}

}  // namespace orvale::widget
