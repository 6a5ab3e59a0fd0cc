/*
 * Checks the waveform views in two ways. The geometry functions are called directly with fixed
 * times, sizes and levels, and their results are compared with hand-worked formulas. The views run
 * inside a TestHost, whose clock moves only when a test advances it, so timers and redraws give
 * repeatable results. Point lists are flat x, y pairs: even indexes hold x, odd ones y.
 */
#include "core/ui/Waveforms.h"

#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace orvale {
namespace {

using namespace ui;

// Reads the height of every Shape node in the order the host finds them, so the shapes of several
// views come out as one list. The dereference needs each shape to carry a height.
std::vector<double> barHeights(TestHost& host) {
  std::vector<double> hs;
  for (auto& n : host.findAll(byKind(NodeKind::Shape))) hs.push_back(*n.number(prop::height));
  return hs;
}

TEST(WaveformView, TimerDrawsRandomHeightsWhileActiveWithoutLevelsAndStopsWhenInactive) {
  platform::Published<bool> active{true};
  double next = 10;
  // Stands in for the random source with a counter, so each expected height also shows how many
  // draws came before it.
  auto random = [&next](double lo, double hi) {
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 50);
    return next += 1;
  };
  TestHost host([&](Context& ctx) {
    ctx.observe(active);
    return ctx.view(WaveformView{active.get(), 3, std::nullopt, random});
  });
  // Nothing is drawn at first render: bars rest at 10 until the timer fires. Each 0.1 s tick then
  // draws once per bar, giving 11, 12, 13 and next 14, 15, 16.
  EXPECT_EQ(barHeights(host), (std::vector<double>{10, 10, 10}));
  host.advance(0.1);
  EXPECT_EQ(barHeights(host), (std::vector<double>{11, 12, 13})) << host.dump();
  host.advance(0.1);
  EXPECT_EQ(barHeights(host), (std::vector<double>{14, 15, 16}));
  active.set(false);
  host.pump();
  EXPECT_EQ(barHeights(host), (std::vector<double>{10, 10, 10}));
  // A timer still running would fire several times in this half second and change the heights.
  host.advance(0.5);
  EXPECT_EQ(barHeights(host), (std::vector<double>{10, 10, 10}));
}

TEST(WaveformView, LevelsDriveTheBarsAndShortListsLeaveTenPointBars) {
  TestHost host([](Context& ctx) {
    return VStack({ctx.view(WaveformView{true, 4, std::vector<float>{0.5f, 1.0f}, {}}),
                   ctx.view(WaveformView{true, 2, std::vector<float>{}, {}})});
  });
  // The first four values belong to the first view: level 0.5 gives 30, level 1 gives 50, and two
  // bars have no level. The last two are the view with the empty list.
  EXPECT_EQ(barHeights(host), (std::vector<double>{30, 50, 10, 10, 10, 10}));
  host.advance(0.3);  // a present (even empty) list starts no timer
  EXPECT_EQ(barHeights(host), (std::vector<double>{30, 50, 10, 10, 10, 10}));
  EXPECT_TRUE(host.findAll(byKind(NodeKind::HStack)).size() == 2);
}

TEST(Waveforms, RingIsAPlainCircleWhenInactiveAndBreathesWhenActive) {
  auto pts = circularWaveformPoints(12.3, 100, 80, false, std::nullopt);
  ASSERT_EQ(pts.size(), 360u);
  // The radius follows the shorter side: 0.3 × 80 − 5 = 19.
  const double expected = 0.3 * 80 - 5;
  for (std::size_t i = 0; i < pts.size(); i += 2) EXPECT_NEAR(std::hypot(pts[i] - 50, pts[i + 1] - 40), expected, 1e-9);
  // active with an empty list: amplitude 0.1, phase 2.5 t
  const double t = 2.0, r0 = expected;
  auto active = circularWaveformPoints(t, 100, 80, true, std::vector<float>{});
  EXPECT_NEAR(std::hypot(active[0] - 50, active[1] - 40), r0 + 0.1 * r0 * std::sin(2.5 * t), 1e-9);
  // without levels the amplitude breathes between 0.1 and 0.25
  auto breathing = circularWaveformPoints(t, 100, 80, true, std::nullopt);
  const double a = (std::sin(3 * t) * 0.5 + 0.5) * 0.15 + 0.1;
  EXPECT_NEAR(std::hypot(breathing[0] - 50, breathing[1] - 40), r0 + a * r0 * std::sin(2.5 * t), 1e-9);
}

TEST(Waveforms, MirroredBarsRepeatTheLastLevelAndRestAtFourPoints) {
  EXPECT_TRUE(mirroredBars(0, 100, 40, 0, true, 1, std::nullopt).empty());
  auto still = mirroredBars(5, 90, 40, 5, false, 1, std::nullopt);
  for (auto& b : still) EXPECT_EQ(b.upper.height, 4);
  // Five bars and the four gaps between them make 9 slots, so bar 1 starts after two slots, at 20.
  EXPECT_DOUBLE_EQ(still[1].upper.x, 2 * 10.0);  // slot width 90 / 9
  EXPECT_DOUBLE_EQ(still[1].upper.width, 9);
  auto levels = mirroredBars(0, 90, 40, 5, true, 1, std::vector<float>{0.0f, 1.0f});
  const double H = 18;
  // Level 0 keeps a tenth of the full height, 1.8 points, which is below the 4 points of an
  // inactive bar.
  EXPECT_NEAR(levels[0].upper.height, H * 0.1, 1e-6);
  for (int i = 1; i < 5; ++i) EXPECT_NEAR(levels[static_cast<std::size_t>(i)].upper.height, H, 1e-6);
  EXPECT_NEAR(levels[1].opacity, 1.0, 1e-6);
  EXPECT_DOUBLE_EQ(levels[1].lower.y, 20);
}

TEST(Waveforms, SpectrumSpreadsTheListAndColoursByHeight) {
  EXPECT_TRUE(spectrumBars(0, 100, 50, 0, true, std::nullopt).empty());
  auto still = spectrumBars(0, 100, 50, 4, false, std::nullopt);
  for (auto& b : still) {
    EXPECT_EQ(b.rect.height, 4);
    EXPECT_EQ(b.rect.width, 23);
  }
  // Hue grows with the bar's share of the canvas height: 4 / 50 × 0.15 + 0.55 = 0.562.
  EXPECT_EQ(still[0].color, Color::hsb(4.0 / 50 * 0.15 + 0.55, 0.8, 0.9));
  auto spread = spectrumBars(0, 100, 50, 4, true, std::vector<float>{0.0f, 1.0f, 0.5f});
  // j = floor(i / 4 × 2): 0, 0, 1, 1; envelope 1 − 1.5 |i/4 − 0.5|
  EXPECT_NEAR(spread[0].rect.height, 0.25 * 0.1 * 50, 1e-6);
  EXPECT_NEAR(spread[1].rect.height, 0.625 * 0.1 * 50, 1e-6);
  EXPECT_NEAR(spread[2].rect.height, 1.0 * 1.0 * 50, 1e-6);
  EXPECT_NEAR(spread[3].rect.height, 0.625 * 1.0 * 50, 1e-6);
}

TEST(Waveforms, SineLineAmplitudeFollowsTheMeanLevel) {
  EXPECT_TRUE(linearWavePoints(0, 0, 20, 10, 2, std::nullopt).empty());
  const double t = 0.5;
  auto empty = linearWavePoints(t, 50, 20, 10, 2, std::vector<float>{});
  ASSERT_EQ(empty.size(), 100u);
  EXPECT_NEAR(empty[1], 10 + 10 * 1.05 * std::sin(3 * t), 1e-9);
  auto loud = linearWavePoints(t, 50, 20, 10, 2, std::vector<float>{1.0f, 1.0f});
  EXPECT_NEAR(loud[1], 10 + 10 * 1.8 * std::sin(3 * t), 1e-9);
  EXPECT_DOUBLE_EQ(meanLevel({0.25f, 0.75f}, 0), 0.5);
}

TEST(Waveforms, BlobSoundBarsAndUnderline) {
  // not active, the blob still wobbles a little
  const double t = 1.0;
  auto blob = blobWaveformPoints(t, 100, 100, false, std::nullopt);
  ASSERT_EQ(blob.size(), 120u);
  const double R = 30;
  // The first point lies level with the centre, so its x is 50 plus the wobbling radius.
  EXPECT_NEAR(blob[0], 50 + R * (1 + 0.02 * std::sin(2 * t) + 0.01 * std::sin(-1.5 * t) + 0.01 * std::sin(3 * t)), 1e-9);
  // an empty list counts as f = 1
  EXPECT_EQ(blobWaveformPoints(t, 100, 100, true, std::vector<float>{}), blobWaveformPoints(t, 100, 100, true, std::nullopt));

  EXPECT_DOUBLE_EQ(soundBarScale(t, 3, false, std::vector<float>{1}), 0.2);
  EXPECT_NEAR(soundBarScale(t, 5, true, std::vector<float>{0.0f, 0.5f}), 0.6, 1e-6);  // the last level repeats
  // An empty list falls back to motion driven by the clock.
  EXPECT_NEAR(soundBarScale(t, 2, true, std::vector<float>{}), std::sin(4 * t + 2.4) * 0.3 + 0.3 + std::sin(7 * t + 1.2) * 0.2, 1e-12);

  auto still = waveUnderlinePoints(t, 100, 8, false);
  ASSERT_EQ(still.size(), 200u);
  EXPECT_DOUBLE_EQ(still[1], 4);  // pinned to the centre line at the start
  // A quarter of the way along, the wave factor sin(2π) is zero, so the line crosses the centre at
  // 4.
  EXPECT_NEAR(still[2 * 25 + 1], 4 + std::sin(0.25 * std::numbers::pi) * std::sin(2 * std::numbers::pi), 1e-9);

  TestHost host([](Context& ctx) {
    return VStack({ctx.view(OrvaleWaveTextView{true, 28}), ctx.view(SoundBarsWaveformView{0, 4, Color::named("red"), true, {}})});
  });
  auto word = host.get(byText("Orvale"));
  EXPECT_EQ(word.font()->describe(), "28pt bold rounded");
  EXPECT_EQ(word.string(prop::localizationKey), "Orvale");
  EXPECT_TRUE(host.findAll(byKind(NodeKind::Shape)).empty());  // no bars for a count of 0
}

TEST(Waveforms, TimelineViewsRedrawOnTheInjectedClock) {
  TestHost host([](Context& ctx) { return ctx.view(MirroredBarWaveformView{4, Color::named("blue"), true, 1, std::nullopt, 70, 40}); });
  host.setAdvanceStep(platform::seconds(1.0 / 30));  // one step per frame
  Node firstPath = host.get(byKind(NodeKind::Path));
  ASSERT_TRUE(firstPath.has(prop::points));
  auto before = std::get<std::vector<double>>(*firstPath.prop(prop::points));
  auto renders = host.runtime().renderCount();
  host.advance(0.1);
  EXPECT_GT(host.runtime().renderCount(), renders);
  Node afterPath = host.get(byKind(NodeKind::Path));
  auto after = std::get<std::vector<double>>(*afterPath.prop(prop::points));
  EXPECT_NE(before, after);
  // Read after advancing, so the expected bars use the time of the last drawn frame.
  const double t = referenceSeconds(host.clock());
  auto expected = mirroredBars(t, 70, 40, 4, true, 1, std::nullopt);
  EXPECT_NEAR(after[1], expected[0].upper.y, 1e-6);
}

}  // namespace
}  // namespace orvale
