/*
 * Holds the texts and recording settings of each quality mode in one table, which the four public
 * functions read by mode.
 */
#include "core/models/AudioQualityMode.h"

namespace orvale {

namespace {
struct ModeInfo {
  std::string_view displayName, description;
  double sampleRate;
  AudioEncoderQuality encoderQuality;
};
// The enum value is the row index, so the rows must keep the declaration order of
// AudioQualityMode: standard is 2 and selects 16000 Hz with medium encoder quality. Inserting or
// reordering a mode means changing both places together.
const ModeInfo& info(AudioQualityMode mode) {
  static const ModeInfo table[] = {
      {"Auto (detect network)", "Automatically adjusts based on network speed", 16000, AudioEncoderQuality::high},
      {"High Quality", "Best transcription accuracy, larger files (~100KB/min)", 16000, AudioEncoderQuality::high},
      {"Standard", "Good quality, moderate file size (~60KB/min)", 16000, AudioEncoderQuality::medium},
      {"Low Bandwidth", "Faster uploads, smaller files (~30KB/min)", 8000, AudioEncoderQuality::low},
  };
  return table[static_cast<std::size_t>(mode)];
}
}  // namespace

std::string_view displayName(AudioQualityMode mode) { return info(mode).displayName; }
std::string_view description(AudioQualityMode mode) { return info(mode).description; }
double sampleRate(AudioQualityMode mode) { return info(mode).sampleRate; }
AudioEncoderQuality encoderQuality(AudioQualityMode mode) { return info(mode).encoderQuality; }

}  // namespace orvale
