#include "core/services/speech/SpeechSegmenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace orvale {
namespace {

constexpr int kSegmenterTestRate = 16000;

// A recording described as stretches: words (a warble, 0.4 s words with 0.1 s between them),
// quiet (room noise) and a steady hum under everything when asked.
struct Stretch {
  enum Kind { words, quiet, click } kind;
  double seconds;
};

std::vector<float> segmenterTestAudio(const std::vector<Stretch>& stretches, float hum = 0.0f) {
  std::vector<float> out;
  std::uint32_t noise = 12345;
  for (const auto& s : stretches) {
    const auto n = static_cast<std::size_t>(s.seconds * kSegmenterTestRate);
    for (std::size_t i = 0; i < n; ++i) {
      noise = noise * 1664525u + 1013904223u;
      float v = (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * 0.002f;  // about -60 dBFS
      const auto t = static_cast<double>(out.size()) / kSegmenterTestRate;
      v += hum * static_cast<float>(std::sin(2 * M_PI * 100 * t));
      const bool inWord = static_cast<double>(i % 8000) < 0.4 * kSegmenterTestRate;
      if (s.kind == Stretch::words && inWord) v += 0.25f * static_cast<float>(std::sin(2 * M_PI * (180 + 40 * std::sin(9 * t)) * t));
      if (s.kind == Stretch::click && i < 160) v += 0.5f;
      out.push_back(v);
    }
  }
  return out;
}

double segmenterTestSeconds(const std::vector<float>& piece) { return static_cast<double>(piece.size()) / kSegmenterTestRate; }

TEST(SpeechSegmenter, CutsAtPausesAndNeverHandsOutSilence) {
  using S = Stretch;
  struct Case {
    const char* name;
    std::vector<Stretch> audio;
    float hum;
    std::vector<double> pieces;  // seconds, the last one from finish() when `finished`
    bool finished;
  };
  // Each piece is its speech with 0.2 s of quiet either side (when there is that much).
  const std::vector<Case> cases = {
      {"silence only", {{S::quiet, 5}}, 0, {}, false},
      {"a click in silence", {{S::quiet, 1}, {S::click, 0.5}, {S::quiet, 2}}, 0, {}, false},
      {"one word then a pause", {{S::quiet, 1}, {S::words, 0.6}, {S::quiet, 1.5}}, 0, {1.0}, false},
      {"a short breath stays in the piece", {{S::quiet, 1}, {S::words, 1}, {S::quiet, 0.3}, {S::words, 1}}, 0, {2.5}, true},
      {"two sentences", {{S::words, 2}, {S::quiet, 1}, {S::words, 1}, {S::quiet, 1}}, 0, {2.1, 1.3}, false},
      {"stopped mid-word", {{S::quiet, 0.5}, {S::words, 1.5}}, 0, {1.7}, true},
      {"a long monologue is cut at the longest piece", {{S::words, 60}}, 0, {25, 25, 10}, true},
      {"a steady hum is not speech", {{S::quiet, 1}, {S::words, 1}, {S::quiet, 1}, {S::words, 1}, {S::quiet, 1}}, 0.04f,
       {1.3, 1.3}, false},
  };
  for (const auto& c : cases) {
    const auto audio = segmenterTestAudio(c.audio, c.hum);
    SpeechSegmenter segmenter;
    auto pieces = segmenter.push(audio);
    auto last = segmenter.finish();
    EXPECT_EQ(last.has_value(), c.finished) << c.name;
    if (last) pieces.push_back(std::move(*last));
    ASSERT_EQ(pieces.size(), c.pieces.size()) << c.name;
    for (std::size_t i = 0; i < pieces.size(); ++i)
      EXPECT_NEAR(segmenterTestSeconds(pieces[i]), c.pieces[i], 0.07) << c.name << " piece " << i;
    // Nothing left for a second finish.
    EXPECT_FALSE(segmenter.finish().has_value()) << c.name;
  }
}

TEST(SpeechSegmenter, TheSamePiecesWhateverSizeTheBuffersCome) {
  const auto audio = segmenterTestAudio({{Stretch::quiet, 0.7},
                                         {Stretch::words, 1.3},
                                         {Stretch::quiet, 0.9},
                                         {Stretch::words, 0.8},
                                         {Stretch::quiet, 0.2},
                                         {Stretch::words, 0.4}});
  auto whole = [&](std::size_t chunk) {
    SpeechSegmenter segmenter;
    std::vector<std::vector<float>> pieces;
    for (std::size_t at = 0; at < audio.size(); at += chunk) {
      auto done = segmenter.push(std::span<const float>(audio).subspan(at, std::min(chunk, audio.size() - at)));
      for (auto& p : done) pieces.push_back(std::move(p));
    }
    if (auto last = segmenter.finish()) pieces.push_back(std::move(*last));
    return pieces;
  };
  const auto reference = whole(audio.size());
  ASSERT_EQ(reference.size(), 2u);
  // Each piece is the recording's own samples, in one run: nothing lost or repeated.
  for (const auto& piece : reference)
    EXPECT_NE(std::search(audio.begin(), audio.end(), piece.begin(), piece.end()), audio.end());
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{480}, std::size_t{1023}})
    EXPECT_EQ(whole(chunk), reference) << chunk;
}

// A classifier (a voice-activity model) decides instead of the level: the frames it calls
// speech make the piece, loud or not, and it sees every frame once, in order, at its size.
TEST(SpeechSegmenter, AClassifierDecidesEachFrame) {
  SpeechSegmenter::Options options;
  options.frameSeconds = 0.032;  // 512 samples
  std::vector<std::size_t> sizes;
  int frame = 0;
  // Speech from 1.024 s to 2.048 s (frames 32 to 63); the loud click at the start is not.
  SpeechSegmenter segmenter(options, [&](std::span<const float> f) {
    sizes.push_back(f.size());
    const int at = frame++;
    return at >= 32 && at < 64;
  });
  const auto audio = segmenterTestAudio({{Stretch::click, 0.5}, {Stretch::quiet, 3.5}});
  auto pieces = segmenter.push(audio);
  EXPECT_FALSE(segmenter.finish().has_value());
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_NEAR(segmenterTestSeconds(pieces[0]), 1.024 + 0.4, 0.04);  // its speech and 0.2 s either side
  EXPECT_EQ(frame, static_cast<int>(audio.size() / 512));
  EXPECT_TRUE(std::all_of(sizes.begin(), sizes.end(), [](std::size_t n) { return n == 512; }));
}

// Speech that goes on without a real pause: once the piece is long, the next short gap (the
// tenth of a second between words or phrases) ends it; before that such a gap does not.
TEST(SpeechSegmenter, ALongPieceEndsAtAShortGap) {
  SpeechSegmenter::Options options;
  options.longPieceSeconds = 2.5;
  options.shortPauseSeconds = 0.09;
  using S = Stretch;
  std::vector<Stretch> phrases;
  for (int i = 0; i < 6; ++i) {
    phrases.push_back({S::words, 1.2});
    phrases.push_back({S::quiet, 0.12});
  }
  const auto audio = segmenterTestAudio(phrases);
  SpeechSegmenter segmenter(options);
  auto pieces = segmenter.push(audio);
  if (auto last = segmenter.finish()) pieces.push_back(std::move(*last));
  // Eight seconds of speech: cut soon after each 2.5 s, the rest at the end.
  ASSERT_EQ(pieces.size(), 3u);
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    EXPECT_GT(segmenterTestSeconds(pieces[i]), 2.5) << i;
    EXPECT_LT(segmenterTestSeconds(pieces[i]), 3.2) << i;
  }
  // Without the option the same speech is one piece.
  SpeechSegmenter plain;
  auto whole = plain.push(audio);
  EXPECT_TRUE(whole.empty());
  EXPECT_TRUE(plain.finish().has_value());
}

}  // namespace
}  // namespace orvale
