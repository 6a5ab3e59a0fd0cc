/*
 * Builds the button for one emoji category: the icon string decides between text and symbol
 * drawing, the selection flag decides the tint, and the tap closure goes straight to the button.
 */
#include "keyboard/panels/CategoryTab.h"

#include "keyboard/panels/EmojiKeyboard.h"
#include "platform/text/Text.h"

namespace orvale::keyboard {

using namespace ui;

namespace {
// The tab's name in accessibility identifiers ("emoji.tab.recent").
std::string_view caseName(EmojiData::Category c) {
  using C = EmojiData::Category;
  switch (c) {
    case C::recent: return "recent";
    case C::smileys: return "smileys";
    case C::people: return "people";
    case C::animals: return "animals";
    case C::food: return "food";
    case C::activities: return "activities";
    case C::travel: return "travel";
    case C::objects: return "objects";
    case C::symbols: return "symbols";
    case C::flags: return "flags";
  }
  // Reached only by a value outside the enumerators; the identifier is then the bare prefix.
  return "";
}
}  // namespace

Node CategoryTab::body(Context&) const {
  const std::string icon(EmojiData::icon(category));
  // Counts characters, not bytes: a single emoji takes several bytes in UTF-8, so size() would
  // send it to Symbol, while "clock" counts five.
  Node label = platform::text::characterCount(icon) < 3 ? Text(icon) : Symbol(icon);
  label.font(Font::title3())
      .foregroundStyle(surfacePrimary())
      .frame(44, 44)
      .background(isSelected ? Color::accentColor().opacity(0.2) : Color::clear())
      .clipShape("roundedRectangle", 8);
  return Button(onTap, std::move(label))
      .buttonStyle("plain")
      .accessibilityIdentifier("emoji.tab." + std::string(caseName(category)));
}

}  // namespace orvale::keyboard
