#include "app/screens/providers/FilterChip.h"

namespace orvale {

using namespace ui;

Node FilterChip::body(Context&) const {
  Node number = Text(std::to_string(count))
                    .font(Font::caption2().weighted("bold"))
                    .padding("horizontal", 6)
                    .padding("vertical", 2)
                    .background(Capsule().fill(isSelected ? Color::white(1, 0.25) : color.opacity(0.15)));
  Node label = HStack({Symbol(icon).font(Font::caption().weighted("semibold")), Text(title).font(Font::subheadline().weighted("medium")),
                       std::move(number)},
                      6);
  label.foregroundStyle(isSelected ? Color::white(1) : color)
      .padding("horizontal", 14)
      .padding("vertical", 8)
      .background(Capsule().fill(isSelected ? color : color.opacity(0.1)))
      .overlay(Capsule().stroke(isSelected ? Color::clear() : color.opacity(0.3), 1).set(prop::strokeInside, true));
  auto act = action;
  Node button = Button([act] {
    if (act) act();
  },
                       std::move(label))
                    .buttonStyle("plain");
  if (isSelected) button.set(prop::selected, true);
  return button;
}

}  // namespace orvale
