/*
 * Shows a dictation in progress: a header with duration, level bars and Stop, above a body with
 * the status line and a faint logo. Audio levels are resampled to one value per bar, turned into
 * heights and drawn as mirrored rectangles on a canvas. The overlay derives a single live
 * condition from its flags, and that condition drives the pulse, the bars, the Stop button and the
 * preview note. Its one piece of state is the scale of the pulsing dot.
 */
#include "keyboard/views/TethraStreamingOverlay.h"

#include "keyboard/views/VoiceStyle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvale::keyboard {

using namespace ui;

// Each output position is mapped onto the input range so that the first and last values land on
// the first and last levels. Levels 0, 1, 0 stretched to 5 values are read at positions 0, 0.5, 1,
// 1.5 and 2, giving 0, 0.5, 1, 0.5, 0.
std::vector<float> TethraWaveformView::resampledLevels(const std::vector<float>& levels, int count) {
  if (levels.empty() || count <= 0) return {};
  const auto k = static_cast<int>(levels.size());
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // A single value would divide by zero here, so it takes the first level instead.
    const float p = count == 1 ? 0.0f : static_cast<float>(i) / static_cast<float>(count - 1) * static_cast<float>(k - 1);
    const int j = static_cast<int>(p);
    if (j + 1 < k) {
      const float f = p - static_cast<float>(j);
      out.push_back(levels[static_cast<std::size_t>(j)] * (1 - f) + levels[static_cast<std::size_t>(j + 1)] * f);
    } else {
      // The last position has no right-hand neighbour to blend with, so the level is taken as it
      // is; the min keeps the index in range should rounding carry it past the end.
      out.push_back(levels[static_cast<std::size_t>(std::min(j, k - 1))]);
    }
  }
  return out;
}

// Heights are measured from the middle line, so half the canvas less a margin of 2 is the limit.
// At a height of 36 the limit is 16: level 0.5 gives 11, and level 1 would give 19 but is capped
// at 16.
std::vector<double> TethraWaveformView::barHeights() const {
  if (barCount <= 0) return {};
  const auto levels = resampledLevels(audioLevels, barCount);
  const double m = height / 2;
  const double maxHeight = m - 2;
  std::vector<double> out;
  for (int i = 0; i < barCount; ++i) {
    // The resampled list is either empty or exactly one value per bar, so 0.1 stands in when no
    // audio has arrived yet: a low row of 4.6 on a canvas 36 high.
    const double level = i < static_cast<int>(levels.size()) ? levels[static_cast<std::size_t>(i)] : 0.1;
    double h = isActive ? std::min(maxHeight * level + 3, maxHeight) : 3;
    // The floor is applied last, so it holds against negative levels and also where a very low
    // canvas makes the cap smaller than 3.
    out.push_back(std::max(h, 3.0));
  }
  return out;
}

Node TethraWaveformView::body(Context&) const {
  const auto heights = barHeights();
  const auto n = static_cast<double>(barCount);
  // The gaps lie between bars, one fewer than the bars themselves. With the defaults, 200 less 23
  // gaps of 2 leaves 154 for 24 bars, about 6.4 each.
  const double w = barCount > 0 ? (width - barSpacing * (n - 1)) / n : 0;
  const double step = w + barSpacing, m = height / 2;
  std::vector<Node> paths;
  auto rect = [](double x, double y, double rw, double rh) {
    return Path({x, y, x + rw, y, x + rw, y + rh, x, y + rh}, true);
  };
  for (std::size_t i = 0; i < heights.size(); ++i) {
    const double x = step * static_cast<double>(i), h = heights[i];
    // The main bar rises from the middle line; its fainter reflection starts 1 below it at 0.6 of
    // the height. A bar of 16 therefore reaches down 9.6 and stays inside a canvas of 36.
    paths.push_back(rect(x, m - h, w, h).fill(accentColor.opacity(0.9)));
    paths.push_back(rect(x, m + 1, w, 0.6 * h).fill(accentColor.opacity(0.4)));
  }
  return Canvas(std::move(paths), width, height).accessibilityIdentifier("overlay.waveform");
}

// Earlier cases win: completion over an error, an error over the transcript. A transcript also
// outranks the processing message, so the words already heard stay on screen while the final text
// is prepared.
std::string TethraStreamingOverlay::statusText() const {
  if (isComplete) return "Text inserted!";
  if (errorMessage) return *errorMessage;
  if (!transcript.empty()) return transcript;
  if (isProcessing) return "Finishing transcription...";
  return "Listening...";
}

// The cast drops the fraction, so 75.9 seconds reads 1:15. Minutes are not split into hours: 3661
// seconds reads 61:01.
std::string TethraStreamingOverlay::formattedDuration() const {
  const auto s = static_cast<long long>(recordingDuration);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

Node TethraStreamingOverlay::body(Context& ctx) const {
  auto pulse = ctx.state<double>("pulseScale", 1.0);
  // Recording counts as live until it is processing, complete or failed.
  const bool live = !isProcessing && !isComplete && !errorMessage;
  auto stop = onStop;
  // When no longer live the button is made transparent and disabled but stays in the row, so the
  // header keeps its layout.
  Node stopButton = Button(
                        [stop] {
                          voice::firmSound();
                          if (stop) stop();
                        },
                        HStack({Symbol("stop.fill").font(Font::system(12, "bold")), Text("Stop").font(Font::system(14, "bold"))}, 6)
                            .foregroundStyle(voice::accent())
                            .padding("horizontal", 16)
                            .padding("vertical", 10)
                            .background(Capsule().fill(Color::named("white"))))
                        .buttonStyle("plain")
                        .set(prop::fixedSizeHorizontal, true)  // the waveform gives way, never "Stop" (one letter a line at 390)
                        .opacity(live ? 1 : 0)
                        .disabled(!live)
                        .accessibilityIdentifier("overlay.stop");
  // The duration sits in a fixed width of 80, so the waveform does not shift as digits are added.
  // The canvas takes the keyboard's width less 240, but at least 40: a width of 375 leaves 135.
  Node header =
      HStack({HStack({Circle().fill(Color::named("white")).frame(10, 10).scaleEffect(live ? pulse.get() : 1.0)
                          .animation("easeInOut(0.6).repeatForever(autoreverses:true)"),
                      Text(formattedDuration()).font(Font::system(16, "bold", "monospaced")).foregroundStyle(Color::named("white"))
                          .accessibilityIdentifier("overlay.duration")},
                     8)
                  .frame(80, std::nullopt, "leading"),
              ui::view(TethraWaveformView{audioLevels, Color::named("white"), live, 24, 2, std::max(40.0, width - 240), 36})
                  .frameLimits({}, infinity, 36, 36),
              std::move(stopButton)},
             12)
          .padding("horizontal", 16)
          .padding("vertical", 12)
          .background(LinearGradient(Gradient{{voice::accent(), voice::accent().opacity(0.85)}, "leading", "trailing"}));

  // Tested in the same order as the status text for completion and error, so icon and message
  // agree.
  Node indicator = isComplete ? Symbol("checkmark.circle.fill").font(Font::system(12, "bold")).foregroundStyle(Color::named("green"))
                   : errorMessage ? Symbol("xmark.circle.fill").font(Font::system(12, "bold")).foregroundStyle(Color::named("red"))
                   : isProcessing ? ProgressView().tint(voice::accent()).scaleEffect(0.6).frame(14, 14)
                                  : Circle().fill(voice::accent()).frame(8, 8);
  std::vector<Node> column{HStack({std::move(indicator), Text(statusText())
                                                             .font(Font::system(15, "medium"))
                                                             .foregroundStyle(Color::white(1, 0.9))
                                                             .lineLimit(3)
                                                             .maxWidthInfinity("leading")
                                                             .accessibilityIdentifier("overlay.status")},
                                  10)
                               .padding("horizontal", 16)
                               .padding("vertical", 12),
                           Spacer()};
  // Added after the spacer, so the note sits at the bottom, and only while the text above it can
  // still change.
  if (live && !transcript.empty())
    column.push_back(Text("Live preview • Final text will be more accurate")
                         .font(Font::system(10, "medium"))
                         .foregroundStyle(Color::white(1, 0.4))
                         .padding("bottom", 8));
  Node body = ZStack({AssetImage("OrvaleLogo").frame(120, 120).opacity(0.06), VStack(std::move(column), 0)})
                  .frameLimits({}, infinity, {}, infinity)
                  .background(voice::grey());
  Node overlay = VStack({std::move(header), std::move(body)}, 0)
                     .frameLimits({}, infinity, {}, infinity)
                     .background(voice::grey())
                     .accessibilityIdentifier("overlay");
  // Sets the end value of the repeating pulse; the dot reads it only while live and otherwise
  // stays at scale 1.
  overlay.onAppear([pulse] { pulse.set(1.5); });
  return overlay;
}

}  // namespace orvale::keyboard
