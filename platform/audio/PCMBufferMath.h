/*
 * Converts and measures captured audio without keeping state: channel0PCM16 turns the floats into
 * integers through toPCM16, and appendPCM16LE then serialises that result, while the level
 * functions read the floats directly.
 */
#pragma once
// Channel 0 of a captured float buffer as 16-bit samples, those samples as the little-endian
// bytes the live speech services take, and the buffer's level measures.

#include "platform/Bytes.h"
#include "platform/audio/AudioSession.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orvale::platform {

inline std::int16_t toPCM16(float sample) {
  // Clamping first keeps loud input within 16 bits: 1.5 becomes 32767 and -1.5 becomes -32767, so
  // -32768 is never produced.
  return static_cast<std::int16_t>(std::lrint(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
}

inline std::vector<std::int16_t> channel0PCM16(const AudioPCMBuffer& buffer) {
  std::vector<std::int16_t> out(buffer.frameLength);
  for (std::size_t i = 0; i < buffer.frameLength; ++i) out[i] = toPCM16(buffer.sample(i, 0));
  return out;
}

inline void appendPCM16LE(Bytes& out, const std::vector<std::int16_t>& samples) {
  out.reserve(out.size() + samples.size() * 2);
  for (auto s : samples) {
    // The unsigned copy makes the shift yield the plain high byte: -2 is 0xFFFE and goes out as
    // FE, FF.
    auto u = static_cast<std::uint16_t>(s);
    out.push_back(static_cast<std::uint8_t>(u & 0xff));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
}

inline double meanAbsoluteChannel0(const AudioPCMBuffer& buffer) {
  if (buffer.frameLength == 0 || buffer.format.channelCount == 0) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < buffer.frameLength; ++i) sum += std::fabs(buffer.sample(i, 0));
  return sum / static_cast<double>(buffer.frameLength);
}

inline double sumOfSquaresChannel0(const AudioPCMBuffer& buffer) {
  double sum = 0;
  // Not divided by the frame count, so sums from several buffers can be added before a mean is
  // taken.
  for (std::size_t i = 0; i < buffer.frameLength && buffer.format.channelCount > 0; ++i) {
    double s = buffer.sample(i, 0);
    sum += s * s;
  }
  return sum;
}

}  // namespace orvale::platform
