/*
 * Defines one exception type for all audio input failures, told apart by kind. The named factories
 * are the way to create one, since the constructor is private, and they let only a failed
 * selection carry a message.
 */
#pragma once
// Failures of listing and selecting audio inputs.

#include <exception>
#include <string>

namespace orvale {

class AudioDeviceError : public std::exception {
public:
  enum class Kind { deviceSelectionFailed, deviceNotFound, permissionDenied, noInputDevices };

  static AudioDeviceError deviceSelectionFailed(std::string message) {
    return AudioDeviceError(Kind::deviceSelectionFailed, std::move(message));
  }
  static AudioDeviceError deviceNotFound() { return AudioDeviceError(Kind::deviceNotFound); }
  static AudioDeviceError permissionDenied() { return AudioDeviceError(Kind::permissionDenied); }
  static AudioDeviceError noInputDevices() { return AudioDeviceError(Kind::noInputDevices); }

  Kind kind() const { return kind_; }
  // The message of `deviceSelectionFailed`; empty for the other kinds.
  const std::string& message() const { return message_; }
  const std::string& errorDescription() const { return description_; }
  // The pointer refers to the stored description, so it is valid only while this exception object
  // lives and is not assigned to.
  const char* what() const noexcept override { return description_.c_str(); }

private:
  explicit AudioDeviceError(Kind kind, std::string message = {});
  Kind kind_;
  std::string message_;
  // Built once at construction, so that what() needs no allocation and can stay noexcept.
  std::string description_;
};

}  // namespace orvale
