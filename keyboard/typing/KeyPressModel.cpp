#include "keyboard/typing/KeyPressModel.h"

#include "keyboard/typing/TypingStyle.h"

namespace orvale::keyboard {

ui::Node keyFace(const std::shared_ptr<KeyPressModel>& model, ui::Color idle, ui::Color down) {
  ui::Node face = typing::keyFace(idle);
  face.propsFollow(model, [m = model.get(), idle = std::move(idle), down = std::move(down)](ui::Node& n) {
    n.fill(m->pressed.get() ? down : idle);
  });
  return face;
}

}  // namespace orvale::keyboard
