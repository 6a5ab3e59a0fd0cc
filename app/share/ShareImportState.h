#pragma once
// Where an import of shared content stands, and the progress of its transcription.

#include <string>

namespace orvale {

struct ShareImportState {
  enum class Kind { loading, ready, extracting, transcribing, selectOutput, processing, complete, error };
  Kind kind = Kind::loading;
  std::string message;  // the error's text; empty for every other state

  static ShareImportState of(Kind kind) { return {kind, {}}; }
  static ShareImportState error(std::string message) { return {Kind::error, std::move(message)}; }
  bool isError() const { return kind == Kind::error; }
  bool operator==(const ShareImportState& other) const {
    return kind == other.kind && (kind != Kind::error || message == other.message);
  }
};

struct TranscriptionPhase {
  enum class Kind { preparing, compressing, splitting, transcribing, combining, complete };
  Kind kind = Kind::preparing;
  int chunk = 0, total = 0;  // transcribing only

  static TranscriptionPhase of(Kind kind) { return {kind, 0, 0}; }
  static TranscriptionPhase transcribing(int chunk, int total) { return {Kind::transcribing, chunk, total}; }
  // "Preparing audio...", "Transcribing chunk 3/7...", ...
  std::string displayText() const;
  // Where the progress bar stands (transcribing, combining, complete); none while it is
  // indeterminate.
  double progressValue() const;
  bool operator==(const TranscriptionPhase& other) const {
    return kind == other.kind && (kind != Kind::transcribing || (chunk == other.chunk && total == other.total));
  }
};

}  // namespace orvale
