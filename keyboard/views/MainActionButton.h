#pragma once
// The large dictation button: its colours by state, glow, rings and waveform while recording,
// the edit and link marks and captions; a tap dictates, a half-second press toggles edit mode.

#include "platform/ui/Runtime.h"

#include <functional>
#include <string>

namespace orvale::keyboard {

struct RecordingWaveform {
  double phase = 0;  // radians
  int barCount = 7;
  // Heights from 8 to 28: a sine wave along the row, moved by the phase.
  static double barHeight(int index, int barCount, double phase);
  ui::Node body(ui::Context&) const;
};

struct MainActionButton {
  bool isConfigured = false;
  bool isTethraActive = false;
  bool isTethraRecording = false;
  bool isEditMode = false;
  std::function<void()> action;
  std::function<void()> onLongPress;

  static constexpr double kLongPressDuration = 0.5;
  static constexpr double kLongPressMovement = 10;
  // What holding it does, for a screen reader (the typing face's transcribe button does the same).
  static std::string editModeHint(bool isEditMode);

  // The glow and shadow colour, and the face's two gradient colours, first match by state.
  ui::Color stateColor() const;
  ui::Gradient buttonGradient() const;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale::keyboard
