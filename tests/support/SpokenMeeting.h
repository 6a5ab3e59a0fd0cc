#pragma once
// A meeting made by espeak-ng at run time: turns of two speakers, each in its own voice,
// placed at known times in a stretch of silence, as 16 kHz mono samples. Header-only, so
// benchmarks can use it without the test libraries.

#include "tests/support/SpokenAudio.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvale::testing {

struct MeetingTurn {
  int speaker = 0;  // 0 or 1
  std::string text;
  double start = 0;  // seconds into the meeting
  double end = 0;    // filled when rendered
};

struct SpokenMeeting {
  static constexpr int sampleRate = 16'000;
  std::vector<MeetingTurn> turns;
  std::vector<std::int16_t> samples;
  double seconds() const { return static_cast<double>(samples.size()) / sampleRate; }
};

inline const char* meetingVoice(int speaker) { return speaker == 0 ? "en-us" : "en-us+f2"; }

// Renders the turns (in time order, none overlapping the next) into `seconds` of audio.
inline SpokenMeeting renderSpokenMeeting(std::vector<MeetingTurn> turns, double seconds, const std::filesystem::path& dir) {
  SpokenMeeting meeting;
  meeting.samples.assign(static_cast<std::size_t>(seconds * SpokenMeeting::sampleRate), 0);
  for (auto& turn : turns) {
    auto wav = speakToWAV(turn.text, dir, 160, meetingVoice(turn.speaker));
    auto speech = platform::decodePCM16Mono(wav, SpokenMeeting::sampleRate);
    std::filesystem::remove(wav);
    const auto at = static_cast<std::size_t>(turn.start * SpokenMeeting::sampleRate);
    const std::size_t count = std::min(speech.size(), meeting.samples.size() - std::min(at, meeting.samples.size()));
    std::copy_n(speech.begin(), count, meeting.samples.begin() + static_cast<std::ptrdiff_t>(at));
    turn.end = turn.start + static_cast<double>(count) / SpokenMeeting::sampleRate;
  }
  meeting.turns = std::move(turns);
  return meeting;
}

}  // namespace orvale::testing
