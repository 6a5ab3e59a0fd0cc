#pragma once
// How a key's face is drawn, as an object the face follows: whether the key is held down and
// whether it is highlighted (the shift key while shift is on). The press, the release and a
// change of the highlight patch the face's fill in the tree and build no view again, so a tap on
// the key costs the render of what the tap typed, not two builds of the key. A view keeps it in
// a holder that is not observed (observing it would build the view again at each change).

#include "platform/Published.h"
#include "platform/ui/Node.h"

#include <memory>

namespace orvale::keyboard {

struct KeyPressModel : platform::ObservableObject {
  platform::Published<bool> pressed{this, false};
  platform::Published<bool> highlighted{this, false};
  void set(bool down) {
    if (down != pressed.get()) pressed = down;
  }
  void highlight(bool on) {
    if (on != highlighted.get()) highlighted = on;
  }
};

// The colours of a face: idle and held down, and the same while highlighted.
struct KeyFaceColors {
  ui::Color idle, down;
  ui::Color highlightedIdle = idle, highlightedDown = down;
};

// A key's face (see typing::keyFace) whose fill follows `model`.
ui::Node keyFace(const std::shared_ptr<KeyPressModel>& model, KeyFaceColors colors);

}  // namespace orvale::keyboard
