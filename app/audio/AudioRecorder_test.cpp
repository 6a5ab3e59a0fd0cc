/*
 * Runs a recorder through whole takes without a microphone: audio comes from a synthetic input or
 * a spoken WAV file, time from a manual clock, and recordings go to a temporary home. A fixture
 * wires session, manager and recorder together on one test loop; a typical test starts a take,
 * pushes samples, moves the clock and stops. The checks then look at the file on disk, the logged
 * lines and whether the audio session was given back. Starting and stopping go through the
 * fixture's loop, which is the executor the recorder was given.
 */
#include "app/audio/AudioRecorder.h"

#include "app/audio/AudioSessionManager.h"
#include "app/audio/AudioTestSupport.h"
#include "platform/audio/AudioCodec.h"
#include "platform/UUID.h"
#include "platform/audio/FileAudioSession.h"
#include "tests/support/SpokenAudio.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/SyntheticAudioInput.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace orvale {
namespace {

namespace fs = std::filesystem;
using testing::SyntheticAudioInput;
using testing::TestLoop;

// With no session given, the fixture makes a synthetic input. With one given, `synthetic` stays
// null, so pushSeconds and the call counters cannot be used.
struct RecorderFixture {
  explicit RecorderFixture(std::shared_ptr<platform::AudioSession> session = nullptr,
                   AudioQualityMode recommended = AudioQualityMode::high) {
    if (!session) {
      synthetic = std::make_shared<SyntheticAudioInput>(loop.executor());
      session = synthetic;
    }
    loop.run([&] {
      // The recorder receives a raw pointer to the manager, so the manager has to exist first.
      manager = std::make_unique<AudioSessionManager>(session, logs.sink());
      AudioRecorder::Dependencies deps;
      deps.executor = loop.executor();
      deps.clock = &clock;
      deps.temporaryFolder = home.path() / "tmp";
      deps.recommendedMode = [recommended] { return recommended; };
      deps.log = logs.sink();
      recorder = std::make_unique<AudioRecorder>(manager.get(), deps);
    });
  }
  ~RecorderFixture() {
    // Teardown runs on the loop like construction, in reverse order, because the recorder still
    // points to the manager.
    loop.run([&] {
      recorder.reset();
      manager.reset();
    });
  }
  void start() {
    // get() blocks until the coroutine ends and rethrows what it threw, which the failed-start
    // test relies on.
    loop.start(recorder->startRecording()).get();
    loop.run([] {});  // the timers' first sleep is armed
  }
  fs::path stop() {
    return loop.run([&] { return recorder->stopRecording(); });
  }
  // Moves the injected clock and lets the timers run.
  void tick(double seconds) {
    clock.advance(platform::seconds(seconds));
    // The first pass runs timers that have come due; the second gives work queued by them, such as
    // the next sleep, its turn.
    loop.run([] {});
    loop.run([] {});
  }
  void pushSeconds(double seconds, float amplitude = 0.3f) {
    // For example, 0.05 s is 2400 frames, pushed as 960, 960 and 480. The frames already sent
    // serve as the sine's offset, so the wave stays continuous from one push to the next.
    const auto frames = static_cast<std::size_t>(seconds * 48000);
    for (std::size_t done = 0; done < frames; done += 960)
      synthetic->push(testing::sine(440, 48000, std::min<std::size_t>(960, frames - done), done, amplitude));
  }

  platform::ManualClock clock;  // outlives the loop, whose last work may still read it
  TestLoop loop;
  testing::TempHome home;
  testing::LogLines logs;
  std::shared_ptr<SyntheticAudioInput> synthetic;
  std::unique_ptr<AudioSessionManager> manager;
  std::unique_ptr<AudioRecorder> recorder;
};

TEST(AudioRecorder, RecordsSpeechFromAFileInputAtTheChosenRate) {
  testing::TempHome speechHome;
  auto speech = testing::speakToWAV("the quick brown fox jumps over the lazy dog", speechHome.path());
  const double length = platform::audioDurationSeconds(speech);
  // The session needs an executor before the fixture, and with it the fixture's loop, exists, so
  // it gets a loop of its own.
  TestLoop sessionLoop;
  auto session = std::make_shared<platform::FileAudioSession>(sessionLoop.executor(), speech);
  RecorderFixture f(session);
  f.loop.run([&] { f.recorder->setAudioQuality(AudioQualityMode::standard); });
  f.start();
  EXPECT_TRUE(f.logs.has("Recording with quality: Standard (16000Hz)"));
  auto url = *f.recorder->recordingURL();
  EXPECT_EQ(url.parent_path(), f.home.path() / "tmp");
  EXPECT_EQ(url.filename().string().rfind("orvale_recording_", 0), 0u);
  auto uuid = url.stem().string().substr(std::string("orvale_recording_").size());
  EXPECT_TRUE(platform::UUID::parse(uuid));
  EXPECT_EQ(uuid, platform::UUID::parse(uuid)->uuidString());  // upper case
  // Stop as soon as the input has been played (it arrives in 100 ms buffers).
  while (f.loop.run([&] { return f.recorder->duration(); }) < length - 0.1) {
    // Two kinds of time pass here: the real sleep lets the file input deliver buffers, and the
    // tick moves the manual clock that the recorder's timers follow.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    f.tick(AudioRecorder::durationInterval);
  }
  auto file = f.stop();
  EXPECT_EQ(file, url);
  EXPECT_EQ(platform::audioSampleRate(file), 16000);
  EXPECT_NEAR(platform::audioDurationSeconds(file), length, 0.1);
  auto decoded = platform::decodePCM16Mono(file, 16000);
  // The mean absolute sample has to exceed 100 on the 16-bit scale, about 0.3% of full scale.
  double energy = 0;
  for (auto s : decoded) energy += std::abs(s);
  EXPECT_GT(energy / static_cast<double>(decoded.size()), 100);  // speech, not silence
  f.loop.run([&] { EXPECT_FALSE(f.manager->isSessionActive()); });
}

TEST(AudioRecorder, AutomaticQualityFollowsTheNetwork) {
  struct Case {
    AudioQualityMode recommended;
    int rate;
    const char* line;
  };
  // Standard and high share the 16000 Hz rate, so the file's rate cannot tell them apart; the log
  // line does.
  const std::vector<Case> cases = {
      {AudioQualityMode::lowBandwidth, 8000, "Recording with quality: Low Bandwidth (8000Hz)"},
      {AudioQualityMode::standard, 16000, "Recording with quality: Standard (16000Hz)"},
      {AudioQualityMode::high, 16000, "Recording with quality: High Quality (16000Hz)"},
  };
  for (const auto& c : cases) {
    // No quality is set on the recorder in this test, so the injected recommendation decides.
    RecorderFixture f(nullptr, c.recommended);
    f.start();
    f.pushSeconds(0.5);
    auto file = f.stop();
    EXPECT_EQ(platform::audioSampleRate(file), c.rate);
    EXPECT_NEAR(platform::audioDurationSeconds(file), 0.5, 0.1);
    EXPECT_TRUE(f.logs.has(c.line)) << c.line;
  }
  EXPECT_EQ(AudioRecorder::recordingSettings(AudioQualityMode::lowBandwidth),
            (AudioRecorder::RecordingSettings{0x61616320, 8000, 1, AudioEncoderQuality::low}));
  EXPECT_EQ(AudioRecorder::recordingSettings(AudioQualityMode::standard).encoderQuality, AudioEncoderQuality::medium);
  EXPECT_EQ(AudioRecorder::bitRate(AudioEncoderQuality::high), 48000);
  EXPECT_EQ(AudioRecorder::bitRate(AudioEncoderQuality::medium), 32000);
  EXPECT_EQ(AudioRecorder::bitRate(AudioEncoderQuality::low), 16000);
}

TEST(AudioRecorder, LevelFollowsTheAveragePower) {
  EXPECT_FLOAT_EQ(AudioRecorder::levelForPower(-160), 0);
  EXPECT_FLOAT_EQ(AudioRecorder::levelForPower(std::nan("")), 0);
  // (6 + 60) / 60 = 1.1, whereas MicrophoneTester::levelForPower would return 1 here.
  EXPECT_FLOAT_EQ(AudioRecorder::levelForPower(6), 1.1f);  // no upper clamp
  RecorderFixture f;
  f.start();
  // The expected levels fit (dB + 60) / 60 with a floor of 0: -15 gives 45 / 60 = 0.75, and -80
  // would come out negative, so it reads 0.
  for (auto [decibels, level] : std::vector<std::pair<double, float>>{{-60, 0}, {-30, 0.5f}, {-15, 0.75f}, {0, 1}, {-80, 0}}) {
    // A square wave of amplitude a has the power 20 log10(a) dB.
    const auto a = static_cast<float>(std::pow(10.0, decibels / 20));
    std::vector<float> square(800);
    // The sign flips every 40 samples, so the 800 samples hold ten full periods and their mean
    // square is exactly a squared.
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 40) % 2 == 0 ? a : -a;
    f.synthetic->push(square);
    // One level interval passes per wave, so each reading is compared with the wave just pushed.
    f.tick(AudioRecorder::levelInterval);
    EXPECT_NEAR(f.loop.run([&] { return f.recorder->currentLevel(); }), level, 1e-4) << decibels;
  }
  // The five waves add up to only 4000 frames, about 0.08 s; the extra 0.2 s makes the take long
  // enough for stop() to return a file.
  f.pushSeconds(0.2);
  f.stop();
  EXPECT_EQ(f.loop.run([&] { return f.recorder->currentLevel(); }), 0.0f);
}

TEST(AudioRecorder, TooShortTakeIsNoAudioButReleasesEverything) {
  RecorderFixture f;
  EXPECT_THROW(f.stop(), TranscriptionError);  // nothing started: the session is not touched
  EXPECT_EQ(f.synthetic->calls("deactivate"), 0);
  f.start();
  f.pushSeconds(0.05);
  try {
    f.stop();
    ADD_FAILURE();
  } catch (const TranscriptionError& e) {
    EXPECT_EQ(e.kind(), TranscriptionError::Kind::noAudioRecorded);
  }
  f.loop.run([&] {
    EXPECT_FALSE(f.manager->isSessionActive());
    EXPECT_FALSE(f.recorder->isRecording());
    // The rejected take keeps its URL and its file after stop() has thrown; removing the file is
    // left to deleteRecording().
    ASSERT_TRUE(f.recorder->recordingURL());
    auto url = *f.recorder->recordingURL();
    EXPECT_TRUE(fs::exists(url));
    f.recorder->deleteRecording();
    EXPECT_FALSE(fs::exists(url));
    f.recorder->cancelRecording();
    f.recorder->cancelRecording();  // twice is harmless
  });
  EXPECT_FALSE(f.synthetic->capturing());
}

TEST(AudioRecorder, CaptureFailureMidTakeKeepsADecodablePartialFile) {
  RecorderFixture f;
  f.start();
  f.pushSeconds(1.2);
  f.synthetic->failCapture("Connection terminated");
  // This pass lets the failure report reach the recorder before its state is read.
  f.loop.run([] {});
  f.loop.run([&] {
    ASSERT_TRUE(f.recorder->error());
    EXPECT_EQ(f.recorder->error()->text(), "Recording did not complete successfully");
    EXPECT_FALSE(f.recorder->isRecording());
  });
  // The take has already ended by itself, yet stop() still hands over what was written before the
  // failure.
  auto file = f.stop();
  EXPECT_NEAR(platform::audioDurationSeconds(file), 1.2, 0.1);
  EXPECT_FALSE(platform::decodePCM16Mono(file, 16000).empty());
}

// The disk fills while the take is written: the stop says the recording failed, and why, not
// that no audio was recorded; the partial file goes.
TEST(AudioRecorder, AFullDiskDuringATakeSaysTheRecordingFailed) {
  RecorderFixture f;
  f.start();
  // The path is read while the take runs, so that the file's removal can be checked after the
  // stop.
  const auto url = *f.loop.run([&] { return f.recorder->recordingURL(); });
  {
    // At the high encoder rate of 48000 bit/s, two seconds are nominally 12000 bytes, well past
    // this limit. The inner block ends the limit before the remaining checks.
    testing::FileSizeLimit full(4096);
    f.pushSeconds(2.0);
    f.loop.run([] {});
    try {
      f.stop();
      ADD_FAILURE() << "the stop returned a file";
    } catch (const TranscriptionError& e) {
      EXPECT_EQ(e.kind(), TranscriptionError::Kind::recordingFailed);
      EXPECT_EQ(std::string(e.what()), "Recording failed: cannot write audio: File too large") << "the system's words for the file that cannot grow";
    }
  }
  f.loop.run([&] {
    EXPECT_FALSE(f.manager->isSessionActive());
    EXPECT_FALSE(f.recorder->isRecording());
  });
  // This differs from a take that is merely too short, whose file stays until deleteRecording().
  EXPECT_FALSE(fs::exists(url)) << "the partial file goes";
}

TEST(AudioRecorder, FailedStartLeavesNothingOpen) {
  for (const char* failing : {"inputFormat", "startCapture"}) {
    RecorderFixture f;
    // Failures are keyed by the name of the session call that is to fail.
    f.synthetic->failures[failing] = "gone";
    try {
      f.start();
      ADD_FAILURE();
    } catch (const TranscriptionError& e) {
      EXPECT_EQ(e.kind(), TranscriptionError::Kind::recordingFailed);
    }
    f.loop.run([&] {
      EXPECT_FALSE(f.manager->isSessionActive());
      EXPECT_FALSE(f.recorder->recordingURL());
    });
    // is_empty() throws for a missing path, so this also requires that the folder exists after the
    // failed start.
    EXPECT_TRUE(fs::is_empty(f.home.path() / "tmp"));
  }
  RecorderFixture denied;
  denied.synthetic->permission = platform::RecordPermission::undetermined;
  denied.synthetic->promptAnswer = false;
  EXPECT_THROW(denied.start(), TranscriptionError);
  EXPECT_EQ(denied.synthetic->calls("requestRecordPermission"), 1);
  // A refused permission may leave the folder uncreated, so exists() is asked before is_empty().
  EXPECT_FALSE(fs::exists(denied.home.path() / "tmp") && !fs::is_empty(denied.home.path() / "tmp"));
}

TEST(AudioRecorder, StartingAgainStopsTheRunningTake) {
  RecorderFixture f;
  f.start();
  f.pushSeconds(0.3);
  auto first = *f.loop.run([&] { return f.recorder->recordingURL(); });
  // No stop() comes before this: the second start itself has to close the first file.
  f.start();
  auto second = *f.loop.run([&] { return f.recorder->recordingURL(); });
  EXPECT_NE(first, second);
  EXPECT_NEAR(platform::audioDurationSeconds(first), 0.3, 0.1);  // closed, readable
  f.pushSeconds(0.3);
  f.stop();
  // activate() does nothing while the session is active, so two backend activations show that the
  // first take's session was released in between.
  EXPECT_EQ(f.synthetic->calls("activate"), 2);
  EXPECT_EQ(f.synthetic->calls("deactivate"), 2);
}

}  // namespace
}  // namespace orvale
