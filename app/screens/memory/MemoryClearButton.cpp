/*
 * Builds one full-width red button from a label, an action and an identifier; the action runs on
 * the tap itself, so a caller that wants a confirmation has to raise it from that action.
 */
#include "app/screens/memory/MemoryClearButton.h"

namespace orvale {

using namespace ui;

Node memoryClearButton(std::string title, std::function<void()> action, std::string accessibilityId) {
  return Button(std::move(action), Text(std::move(title))
                                       .font(Font::body().weighted("medium"))
                                       .foregroundStyle(Color::named("red"))
                                       .maxWidthInfinity()
                                       .padding("vertical", 14)
                                       .background(Color::named("red").opacity(0.1))
                                       .clipShape("roundedRectangle", 12))
      .buttonStyle("plain")
      .accessibilityIdentifier(std::move(accessibilityId));
}

}  // namespace orvale
