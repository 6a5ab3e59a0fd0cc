/*
 * Turns a failure kind and its optional detail into the sentence that the exception stores and
 * reports.
 */
#include "core/models/AudioDeviceError.h"

namespace orvale {

namespace {
std::string describe(AudioDeviceError::Kind kind, const std::string& message) {
  switch (kind) {
    case AudioDeviceError::Kind::deviceSelectionFailed: return "Failed to select audio device: " + message;
    case AudioDeviceError::Kind::deviceNotFound: return "Audio input device not found";
    case AudioDeviceError::Kind::permissionDenied: return "Microphone permission denied";
    case AudioDeviceError::Kind::noInputDevices: return "No audio input devices available";
  }
  return {};
}
}  // namespace

// Members are initialised in declaration order, so description_ must stay last: it is built from
// message_, after the parameter has been moved from.
AudioDeviceError::AudioDeviceError(Kind kind, std::string message)
    : kind_(kind), message_(std::move(message)), description_(describe(kind_, message_)) {}

}  // namespace orvale
