/*
 * Builds the session's errors through named factories, since the constructor is private: each
 * pairs a kind for code to test with finished text, and the two that take a message append it to a
 * fixed prefix.
 */
#include "app/tethra/TethraError.h"

namespace orvale {

TethraError TethraError::audioSessionFailed(const std::string& message) {
  return {Kind::audioSessionFailed, "Audio session failed: " + message};
}
TethraError TethraError::recordingFailed(const std::string& message) {
  return {Kind::recordingFailed, "Recording failed: " + message};
}
TethraError TethraError::mustStartInForeground() {
  return {Kind::mustStartInForeground, "Tethra session must be started while app is in foreground"};
}
TethraError TethraError::invalidAudioFormat() { return {Kind::invalidAudioFormat, "Invalid audio format from microphone"}; }

}  // namespace orvale
