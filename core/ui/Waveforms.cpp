/*
 * Computes the shapes of several animated sound displays and draws them. The free functions turn a
 * time, a size and optional audio levels into points or bars and keep no state, so equal input
 * gives equal output. Most views wrap one of them in a TimelineView that reads the clock on each
 * tick and draws the result on a Canvas. WaveformView works differently: it keeps bar heights in
 * view state and changes them with a timer when there are no levels.
 */
#include "core/ui/Waveforms.h"

#include "core/ui/AppTheme.h"

#include <cmath>
#include <numbers>
#include <random>

namespace orvale {

using namespace ui;

// Seconds of the clock less a fixed offset. The offset moves the starting phase of the animations
// but not their speed, since t enters the formulas as a factor inside a sine.
double referenceSeconds(const platform::Clock& clock) {
  return std::chrono::duration<double>(clock.now().time_since_epoch()).count() - 978307200.0;
}

// The empty case is handled first because the division would otherwise be 0 by 0. Callers choose
// their own value for it: the ring and the blob pass 0, the linear wave 0.5.
double meanLevel(const std::vector<float>& levels, double whenEmpty) {
  if (levels.empty()) return whenEmpty;
  float sum = 0;
  for (float l : levels) sum += l;
  return static_cast<double>(sum) / static_cast<double>(levels.size());
}

// Returns x and y alternating, for a circle with seven ripples. For 100 by 100 the base radius is
// 50 - 25 = 25; a mean level of 0.6 gives a = 0.25, so the radius runs from 18.75 to 31.25.
// Without levels a swings between 0.1 and 0.25 by itself, and when inactive it is 0, which leaves
// a plain circle.
std::vector<double> circularWaveformPoints(double t, double w, double h, bool isActive, const AudioLevels& levels) {
  const double m = std::min(w, h);
  const double r0 = m * 0.5 - (m * 0.2 + 5);
  const double phase = isActive ? t * 2.5 : 0;
  double a = 0;
  if (isActive) a = levels ? meanLevel(*levels, 0) * 0.25 + 0.1 : (std::sin(3 * t) * 0.5 + 0.5) * 0.15 + 0.1;
  std::vector<double> pts;
  pts.reserve(360);
  // Yields 180 points, from 0 to 358 degrees; the closed path joins the last to the first. The
  // ripple factor 7 has to stay a whole number, or the outline would jump at that joint.
  for (int deg = 0; deg < 360; deg += 2) {
    const double theta = deg * std::numbers::pi / 180.0;
    const double r = r0 + a * r0 * std::sin(phase + 7 * theta);
    pts.push_back(w / 2 + std::cos(theta) * r);
    pts.push_back(h / 2 + std::sin(theta) * r);
  }
  return pts;
}

std::vector<MirroredBar> mirroredBars(double t, double w, double h, int barCount, bool isActive, double speed,
                                      const AudioLevels& levels) {
  std::vector<MirroredBar> bars;
  if (barCount <= 0) return bars;
  // The width is shared by barCount bars and the barCount - 1 gaps between them. For a width of 90
  // and 5 bars s is 10, so the bars start at 0, 20, 40, 60 and 80 and are 9 wide.
  const double s = w / (2.0 * barCount - 1);
  const double cy = h / 2, H = cy - 2, tau = t * speed;
  for (int i = 0; i < barCount; ++i) {
    double k;
    if (!isActive) {
      k = 4;
    } else if (levels && !levels->empty()) {
      // Bars beyond the last level repeat it: with 3 levels and 5 bars, the bars 2, 3 and 4 all
      // use level 2.
      const auto idx = std::min<std::size_t>(static_cast<std::size_t>(i), levels->size() - 1);
      k = H * ((*levels)[idx] * 0.9 + 0.1);
    } else {
      // The two sines add up to between 0.08 and 0.92 of H, so the bars neither vanish nor reach
      // the edge.
      k = H * ((std::sin(3 * tau + 1.5 * i) * 0.5 + 0.5) * 0.6 + (std::sin(5 * tau + 1.5 * i * 0.7) * 0.3 + 0.5) * 0.4);
    }
    const double x = 2 * i * s;
    bars.push_back({{x, cy - k, s - 1, k}, {x, cy, s - 1, k}, k / H * 0.5 + 0.5});
  }
  return bars;
}

std::vector<SpectrumBar> spectrumBars(double t, double w, double h, int barCount, bool isActive, const AudioLevels& levels) {
  std::vector<SpectrumBar> bars;
  if (barCount <= 0) return bars;
  const double n = barCount, b = w / n;
  for (int i = 0; i < barCount; ++i) {
    double e = 4;
    if (isActive) {
      // Lowers the bars towards the sides. With 8 bars the factor is 0.25 for bar 0, 1 for bar 4
      // and 0.4375 for bar 7.
      const double envelope = 1 - 1.5 * std::fabs(i / n - 0.5);
      if (levels && !levels->empty()) {
        const auto count = levels->size();
        // Spreads the levels over the bars: with 8 bars and 32 levels bar 4 gets 15.5 and so reads
        // level 15. The count is unsigned, so count - 1 relies on the check for an empty list
        // above.
        const float spread = static_cast<float>(i) / static_cast<float>(barCount) * static_cast<float>(count - 1);
        const auto j = std::min<std::size_t>(count - 1, static_cast<std::size_t>(spread));
        e = envelope * ((*levels)[j] * 0.9 + 0.1) * h;
      } else {
        const double g = 0.8 * i;
        e = envelope * ((std::sin(3 * t + 0.5 * g) * 0.2 + 0.5) *
                        ((std::sin(5 * t + g) * 0.4 + 0.5) * (std::sin(8 * t + 1.3 * g) * 0.3 + 0.5)) * h);
      }
    }
    // y grows downwards, so h - e makes the bar stand on the bottom edge. The hue moves from 0.55
    // towards 0.7 as the bar approaches full height.
    bars.push_back({{b * i + 1, h - e, b - 2, e}, Color::hsb(e / h * 0.15 + 0.55, 0.8, 0.9, 1)});
  }
  return bars;
}

std::vector<double> linearWavePoints(double t, double w, double h, double baseAmplitude, double frequency,
                                     const AudioLevels& levels) {
  // A mean of 0 gives 0.3 times the base amplitude and a mean of 1 gives 1.8 times. A list that is
  // present but empty counts as 0.5 and gives 1.05 times, close to the plain base amplitude used
  // without levels.
  const double a = levels ? baseAmplitude * (meanLevel(*levels, 0.5) * 1.5 + 0.3) : baseAmplitude;
  std::vector<double> pts;
  for (double x = 0; x < w; x += 1) {
    pts.push_back(x);
    pts.push_back(h / 2 + a * std::sin(3 * t + 2 * std::numbers::pi * frequency * x / w));
  }
  return pts;
}

std::vector<double> blobWaveformPoints(double t, double w, double h, bool isActive, const AudioLevels& levels) {
  const double R = std::min(w, h) * 0.5 * 0.6;
  // Here an empty list counts as no levels, and a mean of 0.5 gives the same factor 1. At a mean
  // of 1 the three swings add up to 0.495, so the radius stays below 0.45 of the smaller side and
  // the outline fits the canvas.
  const double f = levels && !levels->empty() ? meanLevel(*levels, 0) + 0.5 : 1.0;
  const double a1 = isActive ? 0.15 * f : 0.02, a2 = isActive ? 0.1 * f : 0.01, a3 = isActive ? 0.08 * f : 0.01;
  std::vector<double> pts;
  pts.reserve(120);
  for (int i = 0; i < 60; ++i) {
    const double u = i / 60.0 * 2 * std::numbers::pi;
    // The multiples of u are whole numbers, so the outline meets itself after a full turn. The
    // time terms stay when inactive, so the blob keeps moving slightly.
    const double r = R * (1 + a1 * std::sin(2 * t + 3 * u) + a2 * std::sin(5 * u - 1.5 * t) + a3 * std::sin(3 * t + 2 * u));
    pts.push_back(w / 2 + std::cos(u) * r);
    pts.push_back(h / 2 + std::sin(u) * r);
  }
  return pts;
}

double soundBarScale(double t, int index, bool isActive, const AudioLevels& levels) {
  if (!isActive) return 0.2;
  if (levels && !levels->empty()) {
    // A negative index is raised to 0 before it becomes unsigned, where it would otherwise turn
    // into a huge number and pick the last level.
    const auto idx = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, index)), levels->size() - 1);
    return static_cast<double>((*levels)[idx] * 0.8f + 0.2f);
  }
  const double c = 1.2 * index;
  return std::sin(4 * t + c) * 0.3 + 0.3 + std::sin(7 * t + 0.5 * c) * 0.2;
}

std::vector<double> waveUnderlinePoints(double t, double w, double h, bool isActive) {
  const double k = isActive ? 3 : 1, phase = isActive ? 4 * t : 0;
  std::vector<double> pts;
  for (double x = 0; x < w; x += 1) {
    // theta runs from 0 to pi, so sin(theta) flattens the line at both ends, and 8 * theta gives
    // four waves across the width. When inactive the phase stands still, leaving a motionless wave
    // of height 1 instead of 3.
    const double theta = x / w * std::numbers::pi;
    pts.push_back(x);
    pts.push_back(h / 2 + std::sin(theta) * (k * std::sin(phase + 8 * theta)));
  }
  return pts;
}

// ---- views ----

namespace {
Node roundedRect(const Rect& r, double radius, Color fill) {
  // a closed path around the rectangle; the renderer rounds the corners by the given radius
  Node p = Path({r.x, r.y, r.x + r.width, r.y, r.x + r.width, r.y + r.height, r.x, r.y + r.height}, true);
  p.fill(std::move(fill));
  p.set(prop::cornerRadius, radius);
  return p;
}
}  // namespace

// Takes bar heights from the levels when active and levels are present, otherwise from the stored
// fallback heights. The timer that fills those with random values runs only while the "timer"
// state is set.
Node WaveformView::body(Context& ctx) const {
  auto fallback = ctx.state<std::vector<double>>("fallbackHeights", {});
  auto running = ctx.state<bool>("timer", false);
  const int n = std::max(0, barCount);
  auto random = this->random;
  if (!random) {
    // The callback is copied around, so the engine sits behind a shared pointer and the copies
    // draw from one sequence. A random function supplied by the caller replaces it.
    auto gen = std::make_shared<std::mt19937>(std::random_device{}());
    random = [gen](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(*gen); };
  }
  std::vector<double> heights;
  if (isActive && audioLevels && !audioLevels->empty()) {
    for (std::size_t i = 0; i < audioLevels->size() && i < static_cast<std::size_t>(n); ++i)
      heights.push_back(static_cast<double>((*audioLevels)[i] * 40.0f + 10.0f));
  } else {
    heights = fallback.get();
  }
  std::vector<Node> bars;
  for (int i = 0; i < n; ++i) {
    // Covers bars without a level of their own and the first pass, when the stored heights are
    // still empty. Levels map to 10 up to 50, the range the random heights use too.
    const double height = static_cast<std::size_t>(i) < heights.size() ? heights[static_cast<std::size_t>(i)] : 10;
    bars.push_back(RoundedRectangle(3).fill(AppTheme::accentGradient()).frame(4, height).animation("spring(response:0.3,damping:0.5,blend:0)"));
  }
  auto reset = [fallback, n] { fallback.set(std::vector<double>(static_cast<std::size_t>(n), 10.0)); };
  auto stop = [running, reset] {
    running.set(false);
    reset();
  };
  const bool levelsAbsent = !audioLevels.has_value();
  const bool active = isActive;
  Node row = HStack(bars, 4);
  row.onAppear([reset, running, active, levelsAbsent] {
    reset();
    // Levels that are present but empty do not start the timer, so the bars then rest at 10.
    if (active && levelsAbsent) running.set(true);
  });
  row.onDisappear(stop);
  // Follows later changes of isActive, which onAppear does not see. Stopping also resets the
  // heights, so the bars do not freeze in their last random positions.
  row.onChange<bool>(isActive, [running, stop, levelsAbsent](const bool&, const bool& now) {
    if (!now) stop();
    else if (levelsAbsent) running.set(true);
  });
  if (running.get())
    row.onTimer(0.1, [fallback, n, random] {
      std::vector<double> hs;
      for (int i = 0; i < n; ++i) hs.push_back(random(10, 50));
      fallback.set(std::move(hs));
    });
  return row;
}

Node CircularWaveformView::body(Context&) const {
  // The callback runs on later ticks, so it captures a copy of the view's values instead of the
  // this pointer. The other timeline views do the same.
  auto self = *this;
  return TimelineView(1.0 / 60, [self](Context& c, double) {
    const double t = referenceSeconds(c.clock());
    Node ring = Path(circularWaveformPoints(t, self.width, self.height, self.isActive, self.audioLevels), true)
                    .stroke(AppTheme::accent(), 4);
    ring.foregroundStyle(Gradient{{AppTheme::accent(), AppTheme::accentSecondary(), AppTheme::accent()}, "topLeading", "bottomTrailing"});
    return Canvas({ring}, self.width, self.height);
  });
}

Node MirroredBarWaveformView::body(Context&) const {
  auto self = *this;
  return TimelineView(1.0 / 30, [self](Context& c, double) {
    const double t = referenceSeconds(c.clock());
    std::vector<Node> shapes;
    for (auto& b : mirroredBars(t, self.width, self.height, self.barCount, self.isActive, self.speed, self.audioLevels)) {
      shapes.push_back(roundedRect(b.upper, 2, self.color.opacity(b.opacity)));
      // The lower half is drawn at 0.7 of the upper half's opacity, which makes it look like a
      // reflection.
      shapes.push_back(roundedRect(b.lower, 2, self.color.opacity(b.opacity * 0.7)));
    }
    return Canvas(shapes, self.width, self.height);
  });
}

Node SpectrumWaveformView::body(Context&) const {
  auto self = *this;
  return TimelineView(1.0 / 30, [self](Context& c, double) {
    const double t = referenceSeconds(c.clock());
    std::vector<Node> shapes;
    for (auto& b : spectrumBars(t, self.width, self.height, self.barCount, self.isActive, self.audioLevels))
      shapes.push_back(roundedRect(b.rect, 1, b.color));
    return Canvas(shapes, self.width, self.height);
  });
}

Node LinearWaveView::body(Context&) const {
  auto self = *this;
  return TimelineView(1.0 / 60, [self](Context& c, double) {
    const double t = referenceSeconds(c.clock());
    Node line = Path(linearWavePoints(t, self.width, self.height, self.baseAmplitude, self.frequency, self.audioLevels), false)
                    .stroke(self.color, self.lineWidth);
    line.foregroundStyle(Gradient{{self.color.opacity(0.3), self.color, self.color.opacity(0.3)}, "leading", "trailing"});
    return Canvas({line}, self.width, self.height);
  });
}

Node BlobWaveformView::body(Context&) const {
  auto self = *this;
  return TimelineView(1.0 / 60, [self](Context& c, double) {
    const double t = referenceSeconds(c.clock());
    Node blob = Path(blobWaveformPoints(t, self.width, self.height, self.isActive, self.audioLevels), true)
                    .fill(Gradient{{self.color.opacity(0.6), self.color.opacity(0.3)}, "topLeading", "bottomTrailing"})
                    .stroke(self.color, 2);
    return Canvas({blob}, self.width, self.height);
  });
}

// The height is left flexible and the level is applied as a vertical scale, so the layout of the
// row does not shift while the bars move.
Node SoundBarItem::body(Context&) const {
  return RoundedRectangle(3)
      .fill(Gradient{{color, color.opacity(0.8)}, "top", "bottom"})
      .frameLimits(6, 6, std::nullopt, infinity)
      .set(prop::scaleY, soundBarScale(time, index, isActive, audioLevels));
}

Node SoundBarsContent::body(Context& ctx) const {
  std::vector<Node> bars;
  for (int i = 0; i < barCount; ++i) bars.push_back(ctx.view(SoundBarItem{time, i, color, isActive, audioLevels}));
  return HStack(bars, spacing);
}

Node SoundBarsWaveformView::body(Context&) const {
  auto self = *this;
  return TimelineView(1.0 / 30, [self](Context& c, double) {
    // The clock is read once per tick and passed down, so all bars of a frame are computed for the
    // same moment.
    return c.view(SoundBarsContent{referenceSeconds(c.clock()), self.barCount, self.spacing, self.color, self.isActive,
                                   self.audioLevels});
  });
}

// The height 8 appears in the points, the canvas and the frame, and the three have to agree. With
// a swing of at most 3 the centre of the line stays between 1 and 7.
Node WaveUnderlineCanvas::body(Context&) const {
  Node line = Path(waveUnderlinePoints(time, width, 8, isActive), false).stroke(AppTheme::accent(), 3);
  line.foregroundStyle(Gradient{{AppTheme::accent().opacity(0.3), AppTheme::accent(), AppTheme::accentSecondary(),
                                 AppTheme::accent(), AppTheme::accent().opacity(0.3)},
                                "leading", "trailing"});
  return Canvas({line}, width, 8).frame(std::optional<double>{}, 8.0);
}

Node OrvaleWaveTextView::body(Context&) const {
  auto self = *this;
  return TimelineView(1.0 / 60, [self](Context& c, double) {
    const double t = referenceSeconds(c.clock());
    return VStack({LocalizedText("Orvale")
                       .font(Font::system(self.fontSize, "bold", "rounded"))
                       .foregroundStyle(Gradient{{AppTheme::accent(), AppTheme::accentSecondary(), AppTheme::accent()},
                                                 "leading", "trailing"}),
                   c.view(WaveUnderlineCanvas{t, self.isActive, self.width})},
                  4);
  });
}

}  // namespace orvale
