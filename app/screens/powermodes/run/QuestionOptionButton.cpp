/*
 * Draws one answer as a tappable card and picks its symbol from time words in the title. The body
 * puts symbol, title and optional description into a button label; a tap runs onSelect. The
 * pressed flag is view state and drives nothing but the scale.
 */
#include "app/screens/powermodes/run/QuestionOptionButton.h"

#include "core/ui/AppTheme.h"
#include "platform/text/Text.h"

#include <array>
#include <utility>

namespace orvale {

std::string QuestionOptionButton::symbolFor(const std::string& title) {
  // Order decides when several parts occur: "Every week" contains both "week" and "ever" and gets
  // the calendar, because "week" is tested first.
  static constexpr std::array<std::pair<const char*, const char*>, 6> tests{{
      {"24 hours", "clock.fill"},
      {"today", "clock.fill"},
      {"week", "calendar"},
      {"month", "calendar.badge.clock"},
      {"all time", "infinity"},
      {"ever", "infinity"},
  }};
  const auto lower = platform::text::lowercased(title);
  for (const auto& [part, symbol] : tests)
    if (lower.find(part) != std::string::npos) return symbol;
  return "checkmark.circle.fill";
}

ui::Node QuestionOptionButton::body(ui::Context& ctx) const {
  using namespace ui;
  auto isPressed = ctx.state<bool>("isPressed", false);
  std::vector<Node> texts{Text(option.title).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary())};
  if (option.description)
    texts.push_back(Text(*option.description).font(Font::caption()).foregroundStyle(Color::secondary()));
  auto label = HStack({Symbol(symbolFor(option.title)).font(Font::body()).foregroundStyle(AppTheme::powerAccent()).frame(32, std::nullopt),
                       VStack(std::move(texts), 2, "leading"), Spacer()},
                      12)
                   .padding(14)
                   .background(Color::primary().opacity(0.05))
                   .clipShape("roundedRectangle", 8)
                   .overlay(RoundedRectangle(8).stroke(Color::primary().opacity(0.1), 1));
  // The drag handlers only follow the press. The first change sets the flag, the check avoids
  // writing it again on further movement, and the end of the drag clears it.
  return Button(onSelect, std::move(label))
      .buttonStyle("plain")
      .scaleEffect(*isPressed ? kPressedScale : 1.0)
      .animation(AppTheme::quickSpring().name())
      .onDragGesture(
          0, [isPressed](const DragValue&) { if (!*isPressed) isPressed.set(true); },
          [isPressed](const DragValue&) { isPressed.set(false); })
      .accessibilityIdentifier("questionOption");
}

}  // namespace orvale
