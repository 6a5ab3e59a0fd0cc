/*
 * Sends synthesised 16-bit tones through the WAV and M4A writers into a temporary home, then reads
 * them back through the duration, sample-rate and PCM functions. WAV samples must return unchanged
 * because plain PCM is lossless, while AAC results are held to tolerances on length and loudness.
 * Unreadable input must surface as an AudioCodecError.
 */
#include "platform/audio/AudioCodec.h"
#include "platform/audio/WAV.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

namespace orvale::platform {
namespace {

// The length is truncated to whole samples, so 1.5 s at 16000 gives 24000. The peak of 8000 stays
// well inside the 16-bit range.
std::vector<std::int16_t> tone(double seconds, int rate, double hz = 440) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  return s;
}

TEST(WAV, HeaderIs44BytesOf16BitMonoPCM) {
  std::vector<std::int16_t> samples = {1, -2, 0x1234};
  Bytes wav = encodeWAV(samples, 16000);
  ASSERT_EQ(wav.size(), 44u + 6u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  // The size leaves out the first 8 bytes: 50 - 8 = 42. It fits in one byte, so checking the
  // lowest byte is enough here.
  EXPECT_EQ(wav[4], 36 + 6);  // RIFF size
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(wav[20], 1);  // PCM
  EXPECT_EQ(wav[22], 1);  // mono
  EXPECT_EQ(wav[24] | (wav[25] << 8), 16000);
  EXPECT_EQ(wav[28] | (wav[29] << 8), 32000);  // bytes a second
  EXPECT_EQ(wav[32], 2);
  EXPECT_EQ(wav[34], 16);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(wav[40], 6);
  EXPECT_EQ(wav[44], 1);
  // Samples are stored low byte first, so -2, which is 0xfffe, appears as fe ff.
  EXPECT_EQ(wav[46], 0xfe);
  EXPECT_EQ(wav[47], 0xff);
  EXPECT_EQ(wav[48], 0x34);
  EXPECT_EQ(wav[49], 0x12);
}

TEST(AudioCodec, DecodesOurWAVBackToTheSamePCM) {
  testing::TempHome home;
  auto file = home.path() / "a.wav";
  auto samples = tone(1.5, 16000);
  writeWAVFile(file, samples, 16000);
  EXPECT_NEAR(audioDurationSeconds(file), 1.5, 0.001);
  EXPECT_EQ(audioSampleRate(file), 16000);
  EXPECT_EQ(decodePCM16Mono(file, 16000), samples);
  // A range, resampled.
  auto part = decodePCM16Mono(file, 8000, 0.5, 0.5);
  EXPECT_NEAR(static_cast<double>(part.size()), 4000, 2);
}

TEST(AudioCodec, M4ARoundTripKeepsDurationAndRanges) {
  testing::TempHome home;
  auto wav = home.path() / "long.wav";
  writeWAVFile(wav, tone(12.0, 16000), 16000);
  auto m4a = home.path() / "long.m4a";
  encodeM4A(wav, m4a, M4AEncoding{32000, std::nullopt, 0, std::nullopt});
  EXPECT_NEAR(audioDurationSeconds(m4a), 12.0, 0.1);
  auto decoded = decodePCM16Mono(m4a, 16000);
  EXPECT_NEAR(static_cast<double>(decoded.size()) / 16000, 12.0, 0.1);
  // The sound survives: the decoded tone has roughly the energy of the original.
  double energy = 0;
  // This averages magnitudes over the second second of sound, away from the edges. A sine with
  // peak 8000 averages about 5093, so 3000 leaves room for coding loss.
  for (std::size_t i = 16000; i < 32000; ++i) energy += std::abs(decoded[i]);
  EXPECT_GT(energy / 16000, 3000);

  auto slice = home.path() / "slice.m4a";
  // The last two values are a start and a length: 5 s from second 4, not a cut ending at second 5.
  encodeM4A(m4a, slice, M4AEncoding{32000, std::nullopt, 4.0, 5.0});
  EXPECT_NEAR(audioDurationSeconds(slice), 5.0, 0.1);
}

TEST(AudioCodec, UnreadableFilesFailWithTheirKind) {
  testing::TempHome home;
  auto junk = home.path() / "junk.m4a";
  std::ofstream(junk) << "not audio at all";
  try {
    audioDurationSeconds(junk);
    FAIL();
  } catch (const AudioCodecError& e) {
    EXPECT_EQ(e.kind(), AudioCodecError::Kind::openFailed);
  }
  EXPECT_THROW(decodePCM16Mono(home.path() / "missing.wav", 16000), AudioCodecError);
}

}  // namespace
}  // namespace orvale::platform
