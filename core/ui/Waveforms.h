#pragma once
// The waveform views shown while the user dictates. Each frame is a pure function of the
// clock (seconds since 1 January 2001), the inputs and the canvas size; the geometry functions
// are exposed so the drawing rules can be checked without a screen. A canvas has no layout
// pass here, so its size is an input.

#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <vector>

namespace orvale {

using AudioLevels = std::optional<std::vector<float>>;

// Seconds since 1 January 2001, 00:00 UTC, of the clock's wall time.
double referenceSeconds(const platform::Clock& clock);
// Sum accumulated in single precision, divided by the count; `whenEmpty` for an empty list.
double meanLevel(const std::vector<float>& levels, double whenEmpty);

struct Rect {
  double x, y, width, height;
  bool operator==(const Rect&) const = default;
};

// The ring: 180 points of a closed outline.
std::vector<double> circularWaveformPoints(double t, double w, double h, bool isActive, const AudioLevels& levels);
struct MirroredBar {
  Rect upper, lower;
  double opacity;  // the upper half's; the lower half has 0.7 of it
};
std::vector<MirroredBar> mirroredBars(double t, double w, double h, int barCount, bool isActive, double speed,
                                      const AudioLevels& levels);
struct SpectrumBar {
  Rect rect;
  ui::Color color;
};
std::vector<SpectrumBar> spectrumBars(double t, double w, double h, int barCount, bool isActive, const AudioLevels& levels);
// A travelling sine line, one point per point of width.
std::vector<double> linearWavePoints(double t, double w, double h, double baseAmplitude, double frequency,
                                     const AudioLevels& levels);

// The blob: 60 points of a closed outline.
std::vector<double> blobWaveformPoints(double t, double w, double h, bool isActive, const AudioLevels& levels);
// The vertical scale of sound bar `index`.
double soundBarScale(double t, int index, bool isActive, const AudioLevels& levels);
// The wave text's underline, one point per point of width.
std::vector<double> waveUnderlinePoints(double t, double w, double h, bool isActive);

// Bars with their own motion: a 0.1 s timer on the injected clock draws random heights while
// recording without levels.
struct WaveformView {
  bool isActive = false;
  int barCount = 0;
  AudioLevels audioLevels;
  // Uniform draw from [lo, hi]; the system's random source unless a test gives one.
  std::function<double(double lo, double hi)> random;
  ui::Node body(ui::Context& ctx) const;
};

struct CircularWaveformView {
  bool isActive = false;
  AudioLevels audioLevels;
  double width = 120, height = 120;
  ui::Node body(ui::Context& ctx) const;
};

struct MirroredBarWaveformView {
  int barCount = 20;
  ui::Color color;
  bool isActive = false;
  double speed = 1;
  AudioLevels audioLevels;
  double width = 200, height = 60;
  ui::Node body(ui::Context& ctx) const;
};

struct SpectrumWaveformView {
  int barCount = 20;
  ui::Color color;
  bool isActive = false;
  AudioLevels audioLevels;
  double width = 200, height = 60;
  ui::Node body(ui::Context& ctx) const;
};

struct LinearWaveView {
  ui::Color color;
  double lineWidth = 2, baseAmplitude = 10, frequency = 2;
  AudioLevels audioLevels;
  double width = 200, height = 60;
  ui::Node body(ui::Context& ctx) const;
};

struct BlobWaveformView {
  ui::Color color;
  bool isActive = false;
  AudioLevels audioLevels;
  double width = 120, height = 120;
  ui::Node body(ui::Context& ctx) const;
};

struct SoundBarItem {
  double time;
  int index;
  ui::Color color;
  bool isActive;
  AudioLevels audioLevels;
  ui::Node body(ui::Context& ctx) const;
};

struct SoundBarsContent {
  double time;
  int barCount;
  double spacing;
  ui::Color color;
  bool isActive;
  AudioLevels audioLevels;
  ui::Node body(ui::Context& ctx) const;
};

struct SoundBarsWaveformView {
  int barCount = 12;
  double spacing = 4;
  ui::Color color;
  bool isActive = false;
  AudioLevels audioLevels;
  ui::Node body(ui::Context& ctx) const;
};

struct WaveUnderlineCanvas {
  double time;
  bool isActive;
  double width = 160;
  ui::Node body(ui::Context& ctx) const;
};

// The product word with a wavy underline.
struct OrvaleWaveTextView {
  bool isActive = false;
  double fontSize = 28;
  double width = 160;  // of the underline
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
