/*
 * Builds the user-facing text of a meeting error once, at construction, from its kind and a detail
 * message. The factories here pass a message on to the private constructor; those in the header
 * pass an empty one, because their texts are fixed. The accessors then just hand out stored
 * strings, so what() can return a pointer without allocating, valid while the error object lives
 * unchanged.
 */
#include "core/models/MeetingRecordingError.h"

namespace orvale {

namespace {

std::string meetingErrorDescription(MeetingRecordingError::Kind kind, const std::string& message) {
  using Kind = MeetingRecordingError::Kind;
  // There is no default label, so a compiler can warn when a new kind lacks a text; the return
  // after the switch covers values outside the enumerators.
  switch (kind) {
    case Kind::recordingFailed: return "Recording failed: " + message;
    case Kind::chunkingFailed: return "Audio processing failed: " + message;
    case Kind::transcriptionFailed: return "Transcription failed: " + message;
    case Kind::noteGenerationFailed: return "Note generation failed: " + message;
    case Kind::obsidianSaveFailed: return "Failed to save to Obsidian: " + message;
    // From here on the texts are complete in themselves and ignore the message.
    case Kind::microphoneAccessDenied: return "Microphone access denied";
    case Kind::diarizationNotSupported: return "Speaker diarization not supported by this provider";
    case Kind::cancelled: return "Recording cancelled";
    case Kind::maxDurationExceeded: return "Maximum recording duration exceeded";
    case Kind::audioTooShort: return "Recording too short - please record at least a few seconds";
  }
  return {};
}

}  // namespace

// The description reads the members kind_ and message_, since the parameter has been moved from by
// then. This relies on the header declaring kind_, message_ and description_ in that order, the
// order in which members are initialised.
MeetingRecordingError::MeetingRecordingError(Kind kind, std::string message)
    : kind_(kind), message_(std::move(message)), description_(meetingErrorDescription(kind_, message_)) {}

MeetingRecordingError MeetingRecordingError::recordingFailed(std::string message) {
  return MeetingRecordingError(Kind::recordingFailed, std::move(message));
}
MeetingRecordingError MeetingRecordingError::chunkingFailed(std::string message) {
  return MeetingRecordingError(Kind::chunkingFailed, std::move(message));
}
MeetingRecordingError MeetingRecordingError::transcriptionFailed(std::string message) {
  return MeetingRecordingError(Kind::transcriptionFailed, std::move(message));
}
MeetingRecordingError MeetingRecordingError::noteGenerationFailed(std::string message) {
  return MeetingRecordingError(Kind::noteGenerationFailed, std::move(message));
}
MeetingRecordingError MeetingRecordingError::obsidianSaveFailed(std::string message) {
  return MeetingRecordingError(Kind::obsidianSaveFailed, std::move(message));
}

}  // namespace orvale
