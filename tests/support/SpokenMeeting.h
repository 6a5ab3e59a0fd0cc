#pragma once
// A meeting made by espeak-ng at run time: turns of two speakers, each in its own voice,
// placed at known times in a quiet room, as 16 kHz mono samples. Header-only, so benchmarks
// can use it without the test libraries.

#include "tests/support/SpokenAudio.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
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
  // The room's noise under everything: about -60 dBFS, a quiet room through a microphone.
  static constexpr double noiseDeviation = 30;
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
  // A microphone never gives digital silence, and both ends of the meeting notice: the AAC
  // encoder spends next to no bits on zeros (a long meeting would stay small enough to go
  // whole), and the on-device recogniser, which adapts to the level of what it heard first,
  // mishears the first words after a stretch of zeros. The same noise every run: ten minutes
  // of it drawn once and repeated after that, so that an hour's meeting is made in seconds.
  std::mt19937 noiseSource(1);
  std::normal_distribution<double> noise(0, SpokenMeeting::noiseDeviation);
  std::vector<int> room(std::min<std::size_t>(meeting.samples.size(), 600 * SpokenMeeting::sampleRate));
  for (auto& n : room) n = static_cast<int>(std::lround(noise(noiseSource)));
  for (std::size_t i = 0; i < meeting.samples.size(); ++i)
    meeting.samples[i] = static_cast<std::int16_t>(std::clamp(meeting.samples[i] + room[i % room.size()], -32768, 32767));
  meeting.turns = std::move(turns);
  return meeting;
}

}  // namespace orvale::testing
