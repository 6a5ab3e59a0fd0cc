/*
 * Checks the state's derived queries, its equality and the error texts, largely through tables of
 * inputs and exact expected results. One table runs each row through all five queries at once, so
 * a changed flag or text shows up beside the values it must agree with. The error table does the
 * same for the three accessors that share one stored description. Equality is tested with pairs
 * that are equal or differ in a single respect.
 */
#include "core/models/MeetingRecordingState.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using MeetingStateCase = MeetingRecordingState;
using MeetingErrorCase = MeetingRecordingError;

TEST(MeetingRecordingState, StatusTextFlagsAndProgressOfEveryCase) {
  // Needed to build the Complete row, whose status text ignores the title.
  MeetingRecord record;
  record.title = "Standup";
  // In progress, nullopt means that the stage reports none, which is distinct from a reported 0.0.
  struct Row {
    MeetingStateCase state;
    std::string text;
    bool recording, paused, processing;
    std::optional<double> progress;
  };
  // Several rows mark edges. 0.456 × 100 is 45.6 and shows 45, and 0.999 shows 99, so a nearly
  // finished step doesn't read 100%. A total of one chunk hides the counter even at index 5, while
  // progress still reports 5 ÷ 1 = 5.0. An empty error message leaves the prefix with its colon
  // and trailing space.
  const std::vector<Row> rows = {
      {MeetingStateCase::idle(), "Ready to record", false, false, false, std::nullopt},
      {MeetingStateCase::recording(3, false), "Recording", true, false, false, std::nullopt},
      {MeetingStateCase::recording(3, true), "Paused", true, true, false, std::nullopt},
      {MeetingStateCase::stopping(), "Stopping...", false, false, true, std::nullopt},
      {MeetingStateCase::chunking(0), "Preparing audio... 0%", false, false, true, 0.0},
      {MeetingStateCase::chunking(0.29), "Preparing audio... 28%", false, false, true, 0.29},
      {MeetingStateCase::chunking(0.456), "Preparing audio... 45%", false, false, true, 0.456},
      {MeetingStateCase::chunking(0.999), "Preparing audio... 99%", false, false, true, 0.999},
      {MeetingStateCase::chunking(1), "Preparing audio... 100%", false, false, true, 1.0},
      {MeetingStateCase::transcribing(0, 1), "Transcribing...", false, false, true, 0.0},
      {MeetingStateCase::transcribing(5, 1), "Transcribing...", false, false, true, 5.0},
      {MeetingStateCase::transcribing(0, 2), "Transcribing chunk 1/2...", false, false, true, 0.0},
      {MeetingStateCase::transcribing(1, 4), "Transcribing chunk 2/4...", false, false, true, 0.25},
      {MeetingStateCase::mergingTranscripts(), "Merging transcripts...", false, false, true, std::nullopt},
      {MeetingStateCase::generatingNotes(), "Generating meeting notes...", false, false, true, std::nullopt},
      {MeetingStateCase::savingToObsidian(), "Saving to Obsidian...", false, false, true, std::nullopt},
      {MeetingStateCase::complete(record), "Complete", false, false, false, std::nullopt},
      {MeetingStateCase::error(MeetingErrorCase::transcriptionFailed("")), "Transcription failed: ", false, false, false, std::nullopt},
      {MeetingStateCase::error(MeetingErrorCase::cancelled()), "Recording cancelled", false, false, false, std::nullopt},
  };
  for (const auto& row : rows) {
    // Names the failing row by its expected text; the two "Transcribing..." rows share theirs and
    // differ in their progress.
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.state.statusText(), row.text);
    EXPECT_EQ(row.state.isRecording(), row.recording);
    EXPECT_EQ(row.state.isPaused(), row.paused);
    EXPECT_EQ(row.state.isProcessing(), row.processing);
    // Comparing doubles exactly works here: chunking returns the stored value untouched, and 1 ÷ 4
    // has an exact binary form.
    EXPECT_EQ(row.state.progress(), row.progress);
  }
}

TEST(MeetingRecordingState, EqualityComparesCaseAndValues) {
  // The durations match, so the paused flag alone must make the difference.
  EXPECT_NE(MeetingStateCase::recording(10, false), MeetingStateCase::recording(10, true));
  EXPECT_EQ(MeetingStateCase::recording(10, true), MeetingStateCase::recording(10, true));
  EXPECT_NE(MeetingStateCase::error(MeetingErrorCase::transcriptionFailed("a")), MeetingStateCase::error(MeetingErrorCase::transcriptionFailed("b")));
  // Same message, different kind: a comparison of messages alone would call these equal.
  EXPECT_NE(MeetingStateCase::error(MeetingErrorCase::transcriptionFailed("a")), MeetingStateCase::error(MeetingErrorCase::recordingFailed("a")));
  EXPECT_EQ(MeetingStateCase::transcribing(1, 2), MeetingStateCase::transcribing(1, 2));
  // Both structs are empty, so just the held alternative separates them.
  EXPECT_NE(MeetingStateCase::idle(), MeetingStateCase::stopping());
}

TEST(MeetingRecordingError, DescriptionsArePrefixAndMessage) {
  // The row with an empty message shows that the prefix stays whole, trailing space included.
  const std::vector<std::pair<MeetingErrorCase, std::string>> rows = {
      {MeetingErrorCase::recordingFailed("x"), "Recording failed: x"},
      {MeetingErrorCase::chunkingFailed("x"), "Audio processing failed: x"},
      {MeetingErrorCase::transcriptionFailed("x"), "Transcription failed: x"},
      {MeetingErrorCase::noteGenerationFailed("x"), "Note generation failed: x"},
      {MeetingErrorCase::obsidianSaveFailed("x"), "Failed to save to Obsidian: x"},
      {MeetingErrorCase::recordingFailed(""), "Recording failed: "},
      {MeetingErrorCase::microphoneAccessDenied(), "Microphone access denied"},
      {MeetingErrorCase::diarizationNotSupported(), "Speaker diarization not supported by this provider"},
      {MeetingErrorCase::cancelled(), "Recording cancelled"},
      {MeetingErrorCase::maxDurationExceeded(), "Maximum recording duration exceeded"},
      {MeetingErrorCase::audioTooShort(), "Recording too short - please record at least a few seconds"},
  };
  for (const auto& [error, text] : rows) {
    EXPECT_EQ(error.localizedDescription(), text);
    EXPECT_EQ(error.errorDescription(), text);
    // Compares characters rather than addresses, as what() points into the error's own string.
    EXPECT_STREQ(error.what(), text.c_str());
  }
}

}  // namespace
}  // namespace orvale
