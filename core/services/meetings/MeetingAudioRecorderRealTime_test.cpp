// The meeting recorder in real time on a private sound server, its microphone fed with speech.

#include "core/services/meetings/MeetingAudioRecorderImpl.h"
#include "platform/AudioCodec.h"
#include "platform/audio/PulseAudioSession.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/SpokenAudio.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace orvale {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

class SilentRecorderLogger final : public MeetingRecorderLogger {
public:
  void log(const std::string&, const std::string&, MeetingLogLevel) override {}
};

double secondsBetween(steady_clock::time_point a, steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

TEST(MeetingAudioRecorderRealTime, EightSecondsOfSpeechWithATwoSecondPauseKeepTheUnpausedSixteenKilohertzAudio) {
  testing::PulseAudioServer server;
  server.addSource("meetingmic", "Meeting Microphone");
  server.setDefaultSource("meetingmic");
  testing::TempHome home;
  testing::TestLoop loop;
  auto session = std::make_shared<platform::PulseAudioSession>(loop.executor(), server.serverString());
  MeetingAudioRecorderImpl::Dependencies deps;
  deps.executor = loop.executor();
  deps.temporaryFolder = home.path() / "tmp";
  auto recorder = MeetingAudioRecorderImpl::make(std::make_shared<SilentRecorderLogger>(), session, std::move(deps));
  const fs::path url = home.path() / "meeting.m4a";

  const auto speech = testing::speakToWAV(
      "the quarterly numbers are in and they look better than we expected, so we can hire two more people for the "
      "support team before the summer starts",
      home.path());
  server.playFile("meetingmic", speech);
  loop.start(recorder->startRecording(url)).get();
  const auto started = steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  loop.start(recorder->pauseRecording()).get();
  const auto paused = steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  loop.start(recorder->resumeRecording()).get();
  const auto resumed = steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double measured = loop.start(recorder->currentDuration()).get();
  auto file = loop.start(recorder->stopRecording()).get();
  const auto stopped = steady_clock::now();
  const double unpaused = secondsBetween(started, paused) + secondsBetween(resumed, stopped);

  EXPECT_EQ(file, url);
  EXPECT_NEAR(measured, unpaused, 0.1);
  EXPECT_EQ(platform::audioSampleRate(file), 16000);
  const auto samples = platform::decodePCM16Mono(file, 16000);
  const double length = platform::audioDurationSeconds(file);
  EXPECT_NEAR(length, unpaused, 0.1);
  // Decoding gives that length, plus at most the encoder's priming and its padded last frame.
  EXPECT_GE(static_cast<double>(samples.size()) / 16000, length - 0.01);
  EXPECT_LE(static_cast<double>(samples.size()) / 16000, length + 2 * 1024.0 / 16000 + 0.01);
  // What was kept is the speech, not silence.
  double energy = 0;
  for (auto s : samples) energy += static_cast<double>(s) * s;
  EXPECT_GT(std::sqrt(energy / static_cast<double>(std::max<std::size_t>(samples.size(), 1))), 300.0);
}

}  // namespace
}  // namespace orvale
