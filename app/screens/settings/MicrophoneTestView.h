#pragma once
// The microphone test of the voice settings: the input in use (from the same device manager
// as the screen that opens it), a live level meter with its peak marker, a waveform of the
// last 25 readings, a status line, and the monitor, record and play buttons over a tester of
// its own, made when the screen is first shown and cleaned up when it goes away.

#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>
#include <string>

namespace orvale {

class AudioDeviceManager;
class MicrophoneTester;
struct AudioInputDevice;

struct MicrophoneTestView {
  explicit MicrophoneTestView(std::shared_ptr<AudioDeviceManager> manager,
                              std::function<std::shared_ptr<MicrophoneTester>()> testerFactory = {})
      : audioDeviceManager(std::move(manager)), makeTester(std::move(testerFactory)) {}

  std::shared_ptr<AudioDeviceManager> audioDeviceManager;
  // Makes the screen's tester the first time it is shown; when empty, one over the process's
  // audio backend and sound server, on the runtime's executor and clock.
  std::function<std::shared_ptr<MicrophoneTester>()> makeTester;

  ui::Node body(ui::Context& ctx) const;

  // "System Default", else the device type's raw value capitalised ("Builtin", "Usb").
  static std::string typeLine(const AudioInputDevice& device);
  // The level bar is as wide as the level's share of the track, never under 4 points.
  static double levelBarWidth(double trackWidth, double level);
  // The peak marker shows above 0.1 only.
  static bool showsPeakMarker(double peak);
  // A waveform bar: max(v × 60, 6) points high; green, yellow from 0.3, orange from 0.6, red from 0.8.
  static double barHeight(double level);
  static ui::Color barColor(double level);
};

}  // namespace orvale
