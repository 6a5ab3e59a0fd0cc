#pragma once
// The error of meeting recording and processing, with the message a user reads.

#include <exception>
#include <string>

namespace orvale {

class MeetingRecordingError : public std::exception {
public:
  enum class Kind {
    recordingFailed,
    chunkingFailed,
    transcriptionFailed,
    noteGenerationFailed,
    obsidianSaveFailed,
    microphoneAccessDenied,
    diarizationNotSupported,
    cancelled,
    maxDurationExceeded,
    audioTooShort,
  };

  static MeetingRecordingError recordingFailed(std::string message);
  static MeetingRecordingError chunkingFailed(std::string message);
  static MeetingRecordingError transcriptionFailed(std::string message);
  static MeetingRecordingError noteGenerationFailed(std::string message);
  static MeetingRecordingError obsidianSaveFailed(std::string message);
  static MeetingRecordingError microphoneAccessDenied() { return MeetingRecordingError(Kind::microphoneAccessDenied, {}); }
  static MeetingRecordingError diarizationNotSupported() { return MeetingRecordingError(Kind::diarizationNotSupported, {}); }
  static MeetingRecordingError cancelled() { return MeetingRecordingError(Kind::cancelled, {}); }
  static MeetingRecordingError maxDurationExceeded() { return MeetingRecordingError(Kind::maxDurationExceeded, {}); }
  static MeetingRecordingError audioTooShort() { return MeetingRecordingError(Kind::audioTooShort, {}); }

  Kind kind() const { return kind_; }
  // The message of the cases that carry one; empty for the others.
  const std::string& message() const { return message_; }
  // The fixed prefix of the case followed directly by its message.
  const std::string& localizedDescription() const { return description_; }
  const std::string& errorDescription() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const MeetingRecordingError& other) const {
    return kind_ == other.kind_ && message_ == other.message_;
  }

private:
  MeetingRecordingError(Kind kind, std::string message);

  Kind kind_;
  std::string message_;
  std::string description_;
};

}  // namespace orvale
