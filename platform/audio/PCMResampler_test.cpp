/*
 * Feeds a sine wave through the resampler in chunks and checks length, pitch and equality with a
 * single-call conversion, then checks that bad rates throw; tone makes the input and signChanges
 * measures the pitch.
 */
#include "platform/audio/PCMResampler.h"

#include "platform/audio/AudioCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace orvale::platform {
namespace {

std::vector<std::int16_t> tone(int rate, double seconds, double hz) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  return s;
}

int signChanges(const std::vector<std::int16_t>& s) {
  int n = 0;
  // Zero counts as positive here, so 5, 0, -5 is one change and not two.
  for (std::size_t i = 1; i < s.size(); ++i) n += (s[i - 1] < 0) != (s[i] < 0);
  return n;
}

TEST(PCMResampler, ChunkedConversionKeepsLengthAndPitch) {
  struct Case {
    int from;
    int to;
    std::size_t chunk;
  };
  for (Case c : {Case{22050, 16000, 441}, Case{48000, 16000, 4800}, Case{8000, 16000, 160}, Case{16000, 16000, 333}}) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    auto in = tone(c.from, 2.0, 440);
    PCMResampler r(c.from, c.to);
    std::vector<std::int16_t> out;
    // The last chunk may be short: 32,000 samples in chunks of 333 leave 32 for the final call.
    for (std::size_t at = 0; at < in.size(); at += c.chunk) {
      auto part = r.process(std::span(in).subspan(at, std::min(c.chunk, in.size() - at)));
      out.insert(out.end(), part.begin(), part.end());
    }
    auto tail = r.flush();
    out.insert(out.end(), tail.begin(), tail.end());
    // Two seconds at 16,000 Hz make 32,000 samples, with 4 allowed for rounding and the filter's
    // ends.
    EXPECT_NEAR(static_cast<double>(out.size()), 2.0 * c.to, 4.0);
    // 440 Hz for two seconds: 1,760 sign changes at any rate.
    EXPECT_NEAR(signChanges(out), 1760, 4);
    // The joins are seamless: chunk by chunk gives what one whole conversion gives.
    PCMResampler whole(c.from, c.to);
    auto once = whole.process(in);
    auto onceTail = whole.flush();
    once.insert(once.end(), onceTail.begin(), onceTail.end());
    EXPECT_EQ(out, once);
    // Empty input returns before the converter is touched, so it gives nothing even after a flush.
    EXPECT_TRUE(r.process({}).empty());
  }
}

TEST(PCMResampler, RefusesImpossibleRates) {
  // One bad input rate and one bad output rate, since the constructor tests both.
  for (auto [from, to] : {std::pair{0, 16000}, std::pair{16000, -1}}) {
    EXPECT_THROW(PCMResampler(from, to), AudioCodecError) << from << " " << to;
  }
}

}  // namespace
}  // namespace orvale::platform
