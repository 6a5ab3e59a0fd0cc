#pragma once
// The session manager's errors; what() is the text shown to the user.

#include <stdexcept>
#include <string>

namespace orvale {

class TethraError : public std::runtime_error {
public:
  enum class Kind { audioSessionFailed, recordingFailed, mustStartInForeground, invalidAudioFormat };

  static TethraError audioSessionFailed(const std::string& message);
  static TethraError recordingFailed(const std::string& message);
  static TethraError mustStartInForeground();
  static TethraError invalidAudioFormat();

  Kind kind() const { return kind_; }

private:
  TethraError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind_;
};

}  // namespace orvale
