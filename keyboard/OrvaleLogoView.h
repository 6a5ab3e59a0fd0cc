#pragma once
// The product logo as both of the keyboard's faces draw it (the voice face's main button, the
// typing face's toolbar, prediction row and return key): the logo image in the caller's
// colour and size, or the microphone symbol when the image is not in the bundle.

#include "platform/ui/Runtime.h"

namespace orvale::keyboard {

struct OrvaleLogoView {
  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
