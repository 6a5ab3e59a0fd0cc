/*
 * Holds one stage of a meeting recording at a time, as a variant of small structs that carry just
 * the data of their stage. Code builds a state through the static factories, since the constructor
 * from a variant is private, and reads it back with is() and get() or through the derived queries.
 * The class sets no rule about which stage may follow which; moving on means assigning a whole new
 * state.
 */
#pragma once
// Where one meeting recording stands, as its orchestrator publishes it, with the status line
// the recording screen shows and the flags derived from it.

#include "core/models/MeetingRecord.h"
#include "core/models/MeetingRecordingError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace orvale {

namespace meetingstate {
// Stages without data are empty structs: two of the same kind are equal, and the variant's
// alternative alone tells different kinds apart.
struct Idle {
  bool operator==(const Idle&) const = default;
};
// Pausing is a flag rather than a stage of its own, so a paused state keeps its duration and still
// answers true to isRecording().
struct Recording {
  double duration = 0;  // seconds recorded
  bool isPaused = false;
  bool operator==(const Recording&) const = default;
};
struct Stopping {
  bool operator==(const Stopping&) const = default;
};
struct Chunking {
  double progress = 0;  // 0 to 1
  bool operator==(const Chunking&) const = default;
};
struct Transcribing {
  std::int64_t chunkIndex = 0;  // from 0
  // May be 0, which gives a progress of 0; below 2 the status line drops the chunk counter.
  std::int64_t totalChunks = 0;
  bool operator==(const Transcribing&) const = default;
};
struct MergingTranscripts {
  bool operator==(const MergingTranscripts&) const = default;
};
struct GeneratingNotes {
  bool operator==(const GeneratingNotes&) const = default;
};
struct SavingToObsidian {
  bool operator==(const SavingToObsidian&) const = default;
};
struct Complete {
  // The finished record travels inside the state, so copying a Complete state copies the record
  // too.
  MeetingRecord record;
  bool operator==(const Complete&) const = default;
};
// Equality rests on the error's own operator, which compares kind and message and leaves out the
// description derived from them.
struct Error {
  MeetingRecordingError error;
  bool operator==(const Error&) const = default;
};
}  // namespace meetingstate

class MeetingRecordingState {
public:
  using Value = std::variant<meetingstate::Idle, meetingstate::Recording, meetingstate::Stopping, meetingstate::Chunking,
                             meetingstate::Transcribing, meetingstate::MergingTranscripts, meetingstate::GeneratingNotes,
                             meetingstate::SavingToObsidian, meetingstate::Complete, meetingstate::Error>;

  // Starts as Idle, because a variant default-constructs its first alternative; putting another
  // type first in Value would change the initial stage.
  MeetingRecordingState() = default;

  static MeetingRecordingState idle() { return MeetingRecordingState(meetingstate::Idle{}); }
  static MeetingRecordingState recording(double duration, bool isPaused) {
    return MeetingRecordingState(meetingstate::Recording{duration, isPaused});
  }
  static MeetingRecordingState stopping() { return MeetingRecordingState(meetingstate::Stopping{}); }
  static MeetingRecordingState chunking(double progress) { return MeetingRecordingState(meetingstate::Chunking{progress}); }
  static MeetingRecordingState transcribing(std::int64_t chunkIndex, std::int64_t totalChunks) {
    return MeetingRecordingState(meetingstate::Transcribing{chunkIndex, totalChunks});
  }
  static MeetingRecordingState mergingTranscripts() { return MeetingRecordingState(meetingstate::MergingTranscripts{}); }
  static MeetingRecordingState generatingNotes() { return MeetingRecordingState(meetingstate::GeneratingNotes{}); }
  static MeetingRecordingState savingToObsidian() { return MeetingRecordingState(meetingstate::SavingToObsidian{}); }
  static MeetingRecordingState complete(MeetingRecord record) {
    return MeetingRecordingState(meetingstate::Complete{std::move(record)});
  }
  static MeetingRecordingState error(MeetingRecordingError error) {
    return MeetingRecordingState(meetingstate::Error{std::move(error)});
  }

  const Value& value() const { return value_; }
  template <class Case>
  bool is() const {
    return std::holds_alternative<Case>(value_);
  }
  // Gives null when another stage is held. The pointer refers into this object, so don't keep it
  // past the next assignment or the object's lifetime.
  template <class Case>
  const Case* get() const {
    return std::get_if<Case>(&value_);
  }

  std::string statusText() const;
  bool isRecording() const;
  bool isPaused() const;
  bool isProcessing() const;
  // Present only while chunking (its progress) and transcribing (index ÷ total; 0 of 0 chunks is 0).
  std::optional<double> progress() const;

  // Equal means the same alternative with equal data, so a recording whose duration has advanced
  // differs from the state before it.
  bool operator==(const MeetingRecordingState&) const = default;

private:
  explicit MeetingRecordingState(Value value) : value_(std::move(value)) {}
  Value value_;
};

}  // namespace orvale
