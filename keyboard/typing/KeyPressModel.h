#pragma once
// Whether a key is held down, as an object the key's face follows: the press and the release
// patch the face's fill in the tree and build no view again, so a tap on the key costs the
// render of what the tap typed, not two builds of the key. A view keeps it in a holder that is
// not observed (observing it would build the view again at each change).

#include "platform/Published.h"
#include "platform/ui/Node.h"

#include <memory>

namespace orvale::keyboard {

struct KeyPressModel : platform::ObservableObject {
  platform::Published<bool> pressed{this, false};
  void set(bool down) {
    if (down != pressed.get()) pressed = down;
  }
};

// A key's face (see typing::keyFace) whose fill follows `model`: `idle`, or `down` while pressed.
ui::Node keyFace(const std::shared_ptr<KeyPressModel>& model, ui::Color idle, ui::Color down);

}  // namespace orvale::keyboard
