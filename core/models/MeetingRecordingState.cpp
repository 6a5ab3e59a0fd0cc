/*
 * Derives the status line, the flags and the progress from whichever alternative the state's
 * variant holds. Nothing is cached, so the answers follow the current value. Idle, complete and
 * error count as neither recording nor processing, while a paused recording still counts as
 * recording.
 */
#include "core/models/MeetingRecordingState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvale {

namespace {

// progress × 100 truncated toward zero; 0.29 shows 28, since the product lies just below 29.
std::string preparingPercentText(double progress) {
  double percent = std::trunc(progress * 100);
  // NaN and infinity have no integer form, and std::clamp would let NaN through to the cast, so
  // both show as 0.
  if (!std::isfinite(percent)) percent = 0;
  // The upper bound is halved because the int64 maximum rounds up to 2^63 as a double, one more
  // than the cast can hold; half of it rounds to 2^62, which fits.
  percent = std::clamp(percent, static_cast<double>(std::numeric_limits<std::int64_t>::min()),
                       static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2));
  return std::to_string(static_cast<std::int64_t>(percent));
}

}  // namespace

std::string MeetingRecordingState::statusText() const {
  using namespace meetingstate;
  if (is<Idle>()) return "Ready to record";
  if (auto* r = get<Recording>()) return r->isPaused ? "Paused" : "Recording";
  if (is<Stopping>()) return "Stopping...";
  if (auto* c = get<Chunking>()) return "Preparing audio... " + preparingPercentText(c->progress) + "%";
  if (auto* t = get<Transcribing>()) {
    // The counter appears from two chunks up and counts from 1, so index 1 of 4 reads
    // "Transcribing chunk 2/4...".
    if (t->totalChunks < 2) return "Transcribing...";
    return "Transcribing chunk " + std::to_string(t->chunkIndex + 1) + "/" + std::to_string(t->totalChunks) + "...";
  }
  if (is<MergingTranscripts>()) return "Merging transcripts...";
  if (is<GeneratingNotes>()) return "Generating meeting notes...";
  if (is<SavingToObsidian>()) return "Saving to Obsidian...";
  if (is<Complete>()) return "Complete";
  // Error is the alternative left over here, so get() isn't null; a new alternative needs its own
  // branch above this line.
  return get<Error>()->error.localizedDescription();
}

bool MeetingRecordingState::isRecording() const { return is<meetingstate::Recording>(); }

bool MeetingRecordingState::isPaused() const {
  auto* r = get<meetingstate::Recording>();
  return r != nullptr && r->isPaused;
}

bool MeetingRecordingState::isProcessing() const {
  using namespace meetingstate;
  return is<Stopping>() || is<Chunking>() || is<Transcribing>() || is<MergingTranscripts>() || is<GeneratingNotes>() ||
         is<SavingToObsidian>();
}

std::optional<double> MeetingRecordingState::progress() const {
  if (auto* c = get<meetingstate::Chunking>()) return c->progress;
  if (auto* t = get<meetingstate::Transcribing>()) {
    // Avoids 0 ÷ 0, which would give NaN. Other quotients aren't clamped: index 1 of 4 gives 0.25,
    // index 5 of 1 gives 5.0.
    if (t->totalChunks == 0) return 0.0;
    return static_cast<double>(t->chunkIndex) / static_cast<double>(t->totalChunks);
  }
  return std::nullopt;
}

}  // namespace orvale
