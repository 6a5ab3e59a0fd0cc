#pragma once
// The overlay over the whole keyboard while a Tethra dictation records, streams or finishes:
// the duration, the live level waveform, Stop, and the live transcript; when the dictation
// failed, what went wrong.

#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvale::keyboard {

struct TethraWaveformView {
  std::vector<float> audioLevels;
  ui::Color accentColor;
  bool isActive = true;
  int barCount = 24;
  double barSpacing = 2;
  double width = 200;  // the canvas the bars are drawn on
  double height = 36;

  // The levels linearly resampled to `count` values, in single precision.
  static std::vector<float> resampledLevels(const std::vector<float>& levels, int count);
  // Each bar's height on a canvas of the given height (3 when inactive, never below 3).
  std::vector<double> barHeights() const;
  ui::Node body(ui::Context&) const;
};

struct TethraStreamingOverlay {
  std::string transcript;
  bool isProcessing = false;
  bool isComplete = false;
  std::vector<float> audioLevels;
  double recordingDuration = 0;
  std::function<void()> onStop;
  double width = 375;  // the keyboard's width, for the waveform's canvas
  std::optional<std::string> errorMessage;  // the dictation failed: shown instead of the transcript

  std::string statusText() const;
  // "%d:%02d" of the whole seconds.
  std::string formattedDuration() const;
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale::keyboard
