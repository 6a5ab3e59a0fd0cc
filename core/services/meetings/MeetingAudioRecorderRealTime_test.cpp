// The meeting recorder in real time on a private sound server, its microphone fed with speech.

#include "core/services/meetings/MeetingAudioRecorderImpl.h"
#include "platform/audio/AudioCodec.h"
#include "platform/audio/PCMResampler.h"
#include "platform/audio/WAV.h"
#include "platform/audio/PulseAudioSession.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/SpokenAudio.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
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

// The real recorder on a private server whose default source is `source`.
struct RealTimeRecorder {
  explicit RealTimeRecorder(const std::string& source) {
    server.addSource(source, "Meeting Microphone");
    server.setDefaultSource(source);
    auto session = std::make_shared<platform::PulseAudioSession>(loop.executor(), server.serverString());
    MeetingAudioRecorderImpl::Dependencies deps;
    deps.executor = loop.executor();
    deps.temporaryFolder = home.path() / "tmp";
    recorder = MeetingAudioRecorderImpl::make(std::make_shared<SilentRecorderLogger>(), session, std::move(deps));
  }
  testing::PulseAudioServer server;
  testing::TempHome home;
  testing::TestLoop loop;
  std::shared_ptr<MeetingAudioRecorderImpl> recorder;
};

TEST(MeetingAudioRecorderRealTime, EightSecondsOfSpeechWithATwoSecondPauseKeepTheUnpausedSixteenKilohertzAudio) {
  RealTimeRecorder r("meetingmic");
  auto& [server, home, loop, recorder] = r;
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
  // A file's length is whole encoder frames (64 ms each at 16 kHz) and, read from a fragmented
  // file, counts the priming frame too: up to two frames over the audio it holds. A pause that
  // was not honoured would be two seconds over.
  constexpr double kFrame = 1024.0 / 16000;
  EXPECT_GE(length, unpaused - 0.1);
  EXPECT_LE(length, unpaused + 2 * kFrame + 0.1);
  // Decoding gives that length, plus at most the encoder's priming and its padded last frame.
  EXPECT_GE(static_cast<double>(samples.size()) / 16000, length - 0.01);
  EXPECT_LE(static_cast<double>(samples.size()) / 16000, length + 2 * kFrame + 0.01);
  // What was kept is the speech, not silence.
  double energy = 0;
  for (auto s : samples) energy += static_cast<double>(s) * s;
  EXPECT_GT(std::sqrt(energy / static_cast<double>(std::max<std::size_t>(samples.size(), 1))), 300.0);
}

// A tone through the real server: the file the recorder writes is the microphone's audio
// resampled once (48 kHz to 16 kHz) and encoded, with no seam at the buffers' joins. The
// tone sweeps, so the recording lines up with the reference in one place only.
TEST(MeetingAudioRecorderRealTime, ARecordedSweepMatchesOneResampleOfWhatWasPlayed) {
  RealTimeRecorder r("tonemic");
  auto& [server, home, loop, recorder] = r;
  constexpr int kRate = testing::PulseAudioServer::sourceRate;
  constexpr double kSeconds = 8;
  std::vector<std::int16_t> played(static_cast<std::size_t>(kSeconds * kRate));
  double phase = 0;
  for (std::size_t i = 0; i < played.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double hz = 300 + 1500 * t / kSeconds;  // 300 Hz rising to 1.8 kHz
    phase += 2 * std::numbers::pi * hz / kRate;
    played[i] = static_cast<std::int16_t>(std::lround(9000 * std::sin(phase)));
  }
  const fs::path tone = home.path() / "sweep.wav";
  platform::writeWAVFile(tone, played, kRate);
  platform::PCMResampler once(kRate, 16000);
  auto reference = once.process(played);
  const auto tail = once.flush();
  reference.insert(reference.end(), tail.begin(), tail.end());

  const fs::path url = home.path() / "tone.m4a";
  loop.start(recorder->startRecording(url)).get();
  server.playFile("tonemic", tone);
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(kSeconds * 1000) + 1500));
  auto file = loop.start(recorder->stopRecording()).get();
  const auto recorded = platform::decodePCM16Mono(file, 16000);
  ASSERT_GT(recorded.size(), static_cast<std::size_t>(5 * 16000));

  // The recording's loudest second, placed in the reference where it correlates best.
  const std::size_t window = 16000;
  std::size_t at = 0;
  double loudest = -1;
  for (std::size_t i = 0; i + window <= recorded.size(); i += 1600) {
    double e = 0;
    for (std::size_t k = 0; k < window; ++k) e += static_cast<double>(recorded[i + k]) * recorded[i + k];
    if (e > loudest) loudest = e, at = i;
  }
  auto correlation = [&](std::size_t ref, std::size_t length) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t k = 0; k < length; ++k) {
      const double x = recorded[at + k], y = reference[ref + k];
      xy += x * y, xx += x * x, yy += y * y;
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
  };
  // Where in the sweep that second lies (the server may drop the sweep's first moments): a
  // coarse search on its first 2,000 samples, then the exact sample.
  std::size_t best = 0;
  double bestScore = -2;
  for (std::size_t ref = 0; ref + window <= reference.size(); ref += 8)
    if (const double c = correlation(ref, 2000); c > bestScore) bestScore = c, best = ref;
  const std::size_t coarse = best;
  bestScore = -2;
  for (std::size_t ref = coarse > 8 ? coarse - 8 : 0; ref <= coarse + 8 && ref + window <= reference.size(); ++ref)
    if (const double c = correlation(ref, window); c > bestScore) bestScore = c, best = ref;
  EXPECT_GT(bestScore, 0.98) << "the recording is not the sweep resampled once";

  // Over that second, in 10 ms steps: no join where the recording leaves the reference.
  double worst = 0;
  for (std::size_t k = 0; k + 160 <= window; k += 160) {
    double err = 0, ref = 0;
    for (std::size_t j = k; j < k + 160; ++j) {
      const double d = static_cast<double>(recorded[at + j]) - reference[best + j];
      err += d * d, ref += static_cast<double>(reference[best + j]) * reference[best + j];
    }
    worst = std::max(worst, std::sqrt(err / std::max(ref, 1.0)));
  }
  EXPECT_LT(worst, 0.35) << "a 10 ms stretch departs from the one-pass resample";
}

}  // namespace
}  // namespace orvale
