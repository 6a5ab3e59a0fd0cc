/*
 * Builds the capsule's nodes outside the template, since they do not depend on the store type.
 */
#include "core/ui/PrivacyModeIndicator.h"

namespace orvale {

using namespace ui;

Node privacyModeCapsule() {
  const Font font = Font::caption2().weighted("semibold");
  // The test reads the font from the text, but colour and padding from the stack.
  Node stack = HStack({Symbol("lock.shield.fill").font(font), LocalizedText("Private").font(font)}, 6);
  stack.foregroundStyle(Color::named("white"))
      .padding("horizontal", 10)
      .padding("vertical", 5)
      .background(Capsule().fill(Color::named("green")));
  return stack;
}

}  // namespace orvale
