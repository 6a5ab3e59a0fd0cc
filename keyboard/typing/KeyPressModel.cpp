/*
 * Gives a key face its idle colour, then refills it from the model's two flags; highlight picks
 * the colour pair and press picks within it.
 */
#include "keyboard/typing/KeyPressModel.h"

#include "keyboard/typing/TypingStyle.h"

namespace orvale::keyboard {

ui::Node keyFace(const std::shared_ptr<KeyPressModel>& model, KeyFaceColors colors) {
  ui::Node face = typing::keyFace(colors.idle);
  face.propsFollow(model, [m = model.get(), c = std::move(colors)](ui::Node& n) {
    const bool down = m->pressed.get();
    n.fill(m->highlighted.get() ? (down ? c.highlightedDown : c.highlightedIdle) : (down ? c.down : c.idle));
  });
  return face;
}

}  // namespace orvale::keyboard
