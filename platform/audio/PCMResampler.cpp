/*
 * Wraps one FFmpeg converter that is set up in the constructor and freed in the destructor;
 * process and flush both go through convert, flush with no input so that the held-back samples
 * come out.
 */
#include "platform/audio/PCMResampler.h"

#include "platform/audio/AudioCodec.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <string>

namespace orvale::platform {

PCMResampler::PCMResampler(int inputRate, int outputRate) : inputRate_(inputRate), outputRate_(outputRate) {
  AVChannelLayout mono{};
  av_channel_layout_default(&mono, 1);  // the library's mono layout, every field set
  // The chain stops at its first failure, so swr_init sees only a context that was allocated.
  if (inputRate <= 0 || outputRate <= 0 ||
      swr_alloc_set_opts2(&swr_, &mono, AV_SAMPLE_FMT_S16, outputRate, &mono, AV_SAMPLE_FMT_S16, inputRate, 0,
                          nullptr) < 0 ||
      swr_init(swr_) < 0) {
    // A throwing constructor skips the destructor, so the context has to be freed here.
    swr_free(&swr_);
    throw AudioCodecError(AudioCodecError::Kind::decodeFailed, "cannot convert audio from " +
                                                                   std::to_string(inputRate) + " Hz to " +
                                                                   std::to_string(outputRate) + " Hz");
  }
}

PCMResampler::~PCMResampler() { swr_free(&swr_); }

std::vector<std::int16_t> PCMResampler::convert(const std::int16_t* samples, int count) {
  // An upper bound that counts held-back samples too, plus 32 to spare; the vector is cut to the
  // real count below.
  int capacity = swr_get_out_samples(swr_, count) + 32;
  std::vector<std::int16_t> out(static_cast<std::size_t>(capacity > 0 ? capacity : 0));
  if (out.empty()) return out;
  auto* outData = reinterpret_cast<std::uint8_t*>(out.data());
  const auto* inData = reinterpret_cast<const std::uint8_t*>(samples);
  int n = swr_convert(swr_, &outData, capacity, samples ? &inData : nullptr, count);
  if (n < 0) throw AudioCodecError(AudioCodecError::Kind::decodeFailed, "audio conversion failed");
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::vector<std::int16_t> PCMResampler::process(std::span<const std::int16_t> samples) {
  // An empty span may carry a null pointer, which convert would take for the end of the stream.
  if (samples.empty()) return {};
  return convert(samples.data(), static_cast<int>(samples.size()));
}

std::vector<std::int16_t> PCMResampler::flush() { return convert(nullptr, 0); }

}  // namespace orvale::platform
