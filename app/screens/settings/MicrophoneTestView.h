#pragma once
// The microphone test of the voice settings, over the same device manager as the screen that
// opens it. The level meter, the test clip and its playback are not built yet: the screen is
// the empty page every unbuilt screen shows.

#include "platform/ui/Runtime.h"

#include <memory>

namespace orvale {

class AudioDeviceManager;

struct MicrophoneTestView {
  std::shared_ptr<AudioDeviceManager> audioDeviceManager;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
