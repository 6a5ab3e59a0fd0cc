#include "core/models/MeetingRecordingState.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using State = MeetingRecordingState;
using Error = MeetingRecordingError;

TEST(MeetingRecordingState, StatusTextFlagsAndProgressOfEveryCase) {
  MeetingRecord record;
  record.title = "Standup";
  struct Row {
    State state;
    std::string text;
    bool recording, paused, processing;
    std::optional<double> progress;
  };
  const std::vector<Row> rows = {
      {State::idle(), "Ready to record", false, false, false, std::nullopt},
      {State::recording(3, false), "Recording", true, false, false, std::nullopt},
      {State::recording(3, true), "Paused", true, true, false, std::nullopt},
      {State::stopping(), "Stopping...", false, false, true, std::nullopt},
      {State::chunking(0), "Preparing audio... 0%", false, false, true, 0.0},
      {State::chunking(0.29), "Preparing audio... 28%", false, false, true, 0.29},
      {State::chunking(0.456), "Preparing audio... 45%", false, false, true, 0.456},
      {State::chunking(0.999), "Preparing audio... 99%", false, false, true, 0.999},
      {State::chunking(1), "Preparing audio... 100%", false, false, true, 1.0},
      {State::transcribing(0, 1), "Transcribing...", false, false, true, 0.0},
      {State::transcribing(5, 1), "Transcribing...", false, false, true, 5.0},
      {State::transcribing(0, 2), "Transcribing chunk 1/2...", false, false, true, 0.0},
      {State::transcribing(1, 4), "Transcribing chunk 2/4...", false, false, true, 0.25},
      {State::mergingTranscripts(), "Merging transcripts...", false, false, true, std::nullopt},
      {State::generatingNotes(), "Generating meeting notes...", false, false, true, std::nullopt},
      {State::savingToObsidian(), "Saving to Obsidian...", false, false, true, std::nullopt},
      {State::complete(record), "Complete", false, false, false, std::nullopt},
      {State::error(Error::transcriptionFailed("")), "Transcription failed: ", false, false, false, std::nullopt},
      {State::error(Error::cancelled()), "Recording cancelled", false, false, false, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.state.statusText(), row.text);
    EXPECT_EQ(row.state.isRecording(), row.recording);
    EXPECT_EQ(row.state.isPaused(), row.paused);
    EXPECT_EQ(row.state.isProcessing(), row.processing);
    EXPECT_EQ(row.state.progress(), row.progress);
  }
}

TEST(MeetingRecordingState, EqualityComparesCaseAndValues) {
  EXPECT_NE(State::recording(10, false), State::recording(10, true));
  EXPECT_EQ(State::recording(10, true), State::recording(10, true));
  EXPECT_NE(State::error(Error::transcriptionFailed("a")), State::error(Error::transcriptionFailed("b")));
  EXPECT_NE(State::error(Error::transcriptionFailed("a")), State::error(Error::recordingFailed("a")));
  EXPECT_EQ(State::transcribing(1, 2), State::transcribing(1, 2));
  EXPECT_NE(State::idle(), State::stopping());
}

TEST(MeetingRecordingError, DescriptionsArePrefixAndMessage) {
  const std::vector<std::pair<Error, std::string>> rows = {
      {Error::recordingFailed("x"), "Recording failed: x"},
      {Error::chunkingFailed("x"), "Audio processing failed: x"},
      {Error::transcriptionFailed("x"), "Transcription failed: x"},
      {Error::noteGenerationFailed("x"), "Note generation failed: x"},
      {Error::obsidianSaveFailed("x"), "Failed to save to Obsidian: x"},
      {Error::recordingFailed(""), "Recording failed: "},
      {Error::microphoneAccessDenied(), "Microphone access denied"},
      {Error::diarizationNotSupported(), "Speaker diarization not supported by this provider"},
      {Error::cancelled(), "Recording cancelled"},
      {Error::maxDurationExceeded(), "Maximum recording duration exceeded"},
      {Error::audioTooShort(), "Recording too short - please record at least a few seconds"},
  };
  for (const auto& [error, text] : rows) {
    EXPECT_EQ(error.localizedDescription(), text);
    EXPECT_EQ(error.errorDescription(), text);
    EXPECT_STREQ(error.what(), text.c_str());
  }
}

}  // namespace
}  // namespace orvale
