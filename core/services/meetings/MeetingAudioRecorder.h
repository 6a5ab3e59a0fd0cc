#pragma once
// What the meeting orchestrator needs of a recorder; every call is awaited, since a recorder
// runs its operations one at a time on its own strand.

#include "core/services/meetings/MeetingRecordingTypes.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>

namespace orvale {

class MeetingAudioRecorder {
public:
  virtual ~MeetingAudioRecorder() = default;

  virtual boost::asio::awaitable<bool> isRecording() = 0;
  virtual boost::asio::awaitable<bool> isPaused() = 0;
  // Seconds recorded, pauses left out.
  virtual boost::asio::awaitable<double> currentDuration() = 0;
  // Throws MeetingRecordingError or the audio backend's own error.
  virtual boost::asio::awaitable<void> startRecording(std::filesystem::path url) = 0;
  virtual boost::asio::awaitable<void> pauseRecording() = 0;
  virtual boost::asio::awaitable<void> resumeRecording() = 0;
  // The finished file. Throws MeetingRecordingError or the file system's error.
  virtual boost::asio::awaitable<std::filesystem::path> stopRecording() = 0;
  // 0 to 1.
  virtual boost::asio::awaitable<float> getCurrentLevel() = 0;
};

// A recorder that also captures another app's audio beside the microphone. No recorder of
// the system implements it; meetings set to record both sources then record the microphone.
class DualSourceMeetingAudioRecorder : public MeetingAudioRecorder {
public:
  virtual boost::asio::awaitable<bool> canCaptureSystemAudio() = 0;
  virtual boost::asio::awaitable<void> startDualRecording(std::filesystem::path microphoneURL,
                                                          std::filesystem::path systemAudioURL,
                                                          std::filesystem::path combinedURL,
                                                          std::optional<AudioApplication> application) = 0;
  virtual boost::asio::awaitable<DualSourceRecordingResult> stopDualRecording() = 0;
};

}  // namespace orvale
