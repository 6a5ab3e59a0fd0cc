#pragma once
// Sample-rate conversion of a live stream of 16-bit mono PCM through FFmpeg, one chunk at a
// time, keeping the converter's filter state between chunks so that the joins are seamless.
// Not safe for concurrent use.

#include <cstdint>
#include <span>
#include <vector>

struct SwrContext;

namespace orvale::platform {

class PCMResampler {
public:
  // Throws AudioCodecError (decodeFailed) for rates the converter refuses (zero or negative).
  PCMResampler(int inputRate, int outputRate);
  ~PCMResampler();
  PCMResampler(const PCMResampler&) = delete;
  PCMResampler& operator=(const PCMResampler&) = delete;

  int inputRate() const { return inputRate_; }
  int outputRate() const { return outputRate_; }

  // The output for this chunk; the converter may hold back a few samples until the next one.
  std::vector<std::int16_t> process(std::span<const std::int16_t> samples);
  // The samples still held back, at the end of the stream.
  std::vector<std::int16_t> flush();

private:
  std::vector<std::int16_t> convert(const std::int16_t* samples, int count);

  int inputRate_;
  int outputRate_;
  SwrContext* swr_ = nullptr;
};

}  // namespace orvale::platform
