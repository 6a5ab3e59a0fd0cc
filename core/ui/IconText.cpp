#include "core/ui/IconText.h"

#include <algorithm>

namespace orvale {

using namespace ui;

bool isSymbolIconName(std::string_view text) {
  // A scalar of 128 or more takes bytes of 128 or more in UTF-8, and only such a scalar does.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
}

Node IconText::body(Context&) const {
  if (icon.empty()) return EmptyView();
  if (!isSymbolIconName(icon)) return Text(icon).font(textFont);
  Node symbol = Symbol(icon).font(symbolFont);
  if (symbolColor) symbol.foregroundStyle(*symbolColor);
  return symbol;
}

}  // namespace orvale
