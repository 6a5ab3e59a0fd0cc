/*
 * Checks the status line and activity of each state through one table, then which differences make
 * two states unequal.
 */
#include "core/models/RecordingState.h"

#include <gtest/gtest.h>

using namespace orvale;

TEST(RecordingState, TextsAndActivity) {
  struct Case {
    RecordingState state;
    const char* text;
    bool active;
  };
  // One row for each of the eight states, plus a second retry whose larger numbers must appear
  // without padding or grouping.
  const Case cases[] = {
      {RecordingState::idle(), "Click to record", false},
      {RecordingState::recording(), "Listening...", true},
      {RecordingState::processing(), "Transcribing...", true},
      {RecordingState::formatting(), "Formatting...", true},
      {RecordingState::translating(), "Translating...", true},
      {RecordingState::retrying(1, 3, "Network timeout"), "Retrying (1/3)...", true},
      {RecordingState::retrying(12, 1000, ""), "Retrying (12/1000)...", true},
      {RecordingState::complete("Hello"), "Done!", false},
      {RecordingState::error("Microphone access denied"), "Microphone access denied", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.state.statusText(), c.text);
    EXPECT_EQ(c.state.isActive(), c.active) << c.text;
  }
  EXPECT_EQ(RecordingState::retrying(1, 3, "a"), RecordingState::retrying(1, 3, "a"));
  // The reason counts in equality although the status line is the same for both.
  EXPECT_NE(RecordingState::retrying(1, 3, "a"), RecordingState::retrying(1, 3, "b"));
  // Both hold the text "a", so only the kind of state tells them apart.
  EXPECT_NE(RecordingState::complete("a"), RecordingState::error("a"));
}
