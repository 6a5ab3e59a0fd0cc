/*
 * Computes every particle from the time and its index alone, so no state passes between frames.
 * The timeline in body hands the clock's reading to frame, which asks particles for positions and
 * turns each one into a filled outline on a canvas.
 */
#include "app/screens/onboarding/ModernConfettiView.h"

#include "core/ui/Waveforms.h"

#include <algorithm>
#include <cmath>

namespace orvale {

using namespace ui;

std::vector<ConfettiParticle> ModernConfettiView::particles(double t, double width, double height, std::size_t colorCount) {
  std::vector<ConfettiParticle> out;
  out.reserve(kParticleCount);
  for (int i = 0; i < kParticleCount; ++i) {
    // Spreads the indexes far apart, so the sines below look unrelated between particles yet
    // repeat exactly for the same index.
    const double a = i * 1234.5678;
    const double delay = (std::sin(3 * a) * 0.5 + 0.5) * 2;
    const double e = std::max(0.0, t - delay);
    const double speed = (std::sin(2 * a) * 0.5 + 0.5) * 0.4 + 0.3;
    // p runs from 0 to just under 1 over one fall, then wraps: at speed 0.5 a fall lasts 8
    // seconds.
    const double p = std::fmod(speed * e, 4.0) / 4;
    // Reaches 1 at p = 0.7 and about 0 at p = 1, but is larger earlier: at p = 0.1 it is about 3,
    // giving an opacity near 1.2, which is why frame caps it.
    const double fade = std::max(0.0, (p - 0.7) * -3.33 + 1);
    ConfettiParticle particle;
    particle.opacity = std::min(5 * p, 1.0) * fade * 0.8;
    particle.size = 2 * std::sin(4 * a) + 4;
    particle.x = (std::sin(a) * 0.5 + 0.5) * width + std::sin(a + 2 * e) * 30 - particle.size / 2;
    // Falls start above the top edge and end below the bottom one, so the wrap is out of sight.
    particle.y = (height + 100) * p - 20 - particle.size / 2;
    particle.colorIndex = colorCount == 0 ? 0 : static_cast<std::size_t>(i) % colorCount;
    out.push_back(particle);
  }
  return out;
}

Node ModernConfettiView::frame(double t) const {
  std::vector<Node> dots;
  for (const auto& p : particles(t, width, height, colors.size())) {
    // The circle inscribed in the particle's square, as a closed outline.
    std::vector<double> points;
    const double r = p.size / 2, cx = p.x + r, cy = p.y + r;
    for (int k = 0; k < 12; ++k) {
      const double angle = k * 3.14159265358979323846 / 6;
      points.push_back(cx + std::cos(angle) * r);
      points.push_back(cy + std::sin(angle) * r);
    }
    const Color c = colors.empty() ? Color::named("white") : colors[p.colorIndex];
    dots.push_back(Path(std::move(points), true).fill(c.opacity(std::min(p.opacity, 1.0))));
  }
  return Canvas(std::move(dots), width, height);
}

Node ModernConfettiView::body(Context&) const {
  auto self = *this;
  return TimelineView(1.0 / 60, [self](Context& c, double) { return self.frame(referenceSeconds(c.clock())); })
      .set(prop::allowsHitTesting, false)
      .accessibilityIdentifier("allSet.confetti");
}

}  // namespace orvale
