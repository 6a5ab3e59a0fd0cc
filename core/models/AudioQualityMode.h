#pragma once
// The recording quality the user chooses, with the sample rate and encoder quality the
// file recorder uses (mono AAC). `automatic` is resolved through the network monitor
// before recording.

#include "platform/RawEnum.h"

#include <string_view>

namespace orvale {

// The encoder's quality scale (0 to 127).
enum class AudioEncoderQuality : int { min = 0, low = 32, medium = 64, high = 96, max = 127 };

// `auto` is a C++ keyword; the case is spelt `automatic` and its raw value is "auto".
enum class AudioQualityMode { automatic, high, standard, lowBandwidth };
ORVALE_RAW_ENUM(AudioQualityMode, {AudioQualityMode::automatic, "auto"}, {AudioQualityMode::high, "high"},
                {AudioQualityMode::standard, "standard"}, {AudioQualityMode::lowBandwidth, "low"})

std::string_view displayName(AudioQualityMode mode);
std::string_view description(AudioQualityMode mode);
// Hertz.
double sampleRate(AudioQualityMode mode);
AudioEncoderQuality encoderQuality(AudioQualityMode mode);

}  // namespace orvale
