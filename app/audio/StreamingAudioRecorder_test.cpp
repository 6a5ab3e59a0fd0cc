/*
 * Runs a StreamingAudioRecorder on a test loop against a synthetic input and checks what comes
 * out: chunks, level, duration, log lines, the saved WAV and the state of the audio session. Each
 * test builds a StreamingFixture, pushes float buffers at the input and reads the recorder through
 * `loop.run`, so that the recorder's state is touched on the loop's thread. An empty `loop.run([]
 * {})` works as a barrier: work posted before it has had its turn when it returns. Time comes from
 * a manual clock, so durations are exact.
 */
#include "app/audio/StreamingAudioRecorder.h"

#include "app/audio/AudioSessionManager.h"
#include "app/audio/AudioTestSupport.h"
#include "platform/audio/PCMResampler.h"
#include "platform/audio/WAV.h"
#include "platform/audio/PCMBufferMath.h"
#include "tests/support/SyntheticAudioInput.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvale {
namespace {

using testing::SyntheticAudioInput;
using testing::TestLoop;

// Low byte first: 0x34, 0x12 becomes 0x1234, and 0xFF, 0xFF becomes 65535, which the cast turns
// into -1. The halved size drops an odd last byte, which keeps the index `2 * i + 1` in range.
std::vector<std::int16_t> streamedSamples(const platform::Bytes& bytes) {
  std::vector<std::int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return out;
}

// The defaults give a 48 kHz mono input and a 16 kHz recording, so 4800 input frames are 0.1 s and
// come out as 1600 samples, or 3200 bytes.
struct StreamingFixture {
  explicit StreamingFixture(int rate = 16000, platform::AudioStreamFormat format = {48000, 1}) {
    input = std::make_shared<SyntheticAudioInput>(loop.executor(), format);
    loop.run([&] {
      manager = std::make_unique<AudioSessionManager>(input, logs.sink());
      StreamingAudioRecorder::Dependencies deps;
      deps.executor = loop.executor();
      deps.clock = &clock;
      deps.temporaryFolder = home.path() / "tmp";
      deps.log = logs.sink();
      // The recorder gets a plain pointer to the manager, which must therefore live longer than
      // the recorder.
      recorder = std::make_unique<StreamingAudioRecorder>(rate, manager.get(), deps);
    });
  }
  ~StreamingFixture() {
    loop.run([&] {
      // Recorder first, because it still points at the manager. Both go on the loop, where they
      // were built.
      recorder.reset();
      manager.reset();
    });
  }
  void start() {
    // `get()` blocks until the start is through and rethrows its failure here, which the tests of
    // failing starts rely on.
    loop.start(recorder->startRecording()).get();
    loop.run([] {});  // the timers' first sleep is armed
  }
  void stop() {
    loop.run([&] { recorder->stopRecording(); });
  }

  platform::ManualClock clock;  // outlives the loop, whose last work may still read it
  TestLoop loop;
  testing::TempHome home;
  testing::LogLines logs;
  std::shared_ptr<SyntheticAudioInput> input;
  std::unique_ptr<AudioSessionManager> manager;
  std::unique_ptr<StreamingAudioRecorder> recorder;
};

// The chunks of uneven buffers join into what one pass over the whole signal gives.
TEST(StreamingAudioRecorder, ChunksOfUnevenBuffersMatchOnePassResampling) {
  for (int rate : {16000, 24000}) {
    SCOPED_TRACE(rate);
    StreamingFixture f(rate);
    std::vector<std::int16_t> chunks;
    // Atomic because the chunk callback writes it from another thread. `chunks` is a plain vector
    // and is read only after `stop()`.
    std::atomic<bool> offMain{true};
    std::thread::id mainThread = f.loop.run([] { return std::this_thread::get_id(); });
    // Set before the start, so that the first chunk is caught too.
    f.loop.run([&] {
      f.recorder->onAudioChunk = [&](const platform::Bytes& chunk) {
        if (std::this_thread::get_id() == mainThread) offMain = false;
        auto s = streamedSamples(chunk);
        chunks.insert(chunks.end(), s.begin(), s.end());
      };
    });
    f.start();
    EXPECT_TRUE(f.logs.has("Installing audio tap with buffer size: " + std::to_string(rate / 10)));
    EXPECT_TRUE(f.logs.has("Native format: 48000.0 Hz, 1 channels"));

    // 17,328 frames in all. At 24 kHz two input frames make one output sample, so the odd sizes
    // 1023 and 441 end in the middle of one and the converter has to carry its state into the next
    // buffer.
    const std::vector<std::size_t> sizes = {4800, 1023, 441, 4800, 1023, 441, 4800};
    std::vector<float> whole;
    std::size_t offset = 0;
    for (auto n : sizes) {
      // `offset` continues the sine where the last buffer ended; a restart at phase 0 would put
      // jumps into the signal.
      auto buffer = testing::sine(440, 48000, n, offset);
      offset += n;
      whole.insert(whole.end(), buffer.begin(), buffer.end());
      ASSERT_TRUE(f.input->push(buffer));
    }
    f.stop();
    EXPECT_TRUE(offMain);

    // The reference converts the samples to 16 bits first and then resamples them in a single
    // call.
    platform::PCMResampler onePass(48000, rate);
    std::vector<std::int16_t> pcm(whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) pcm[i] = platform::toPCM16(whole[i]);
    auto expected = onePass.process(pcm);
    // Also guards the loop below, which indexes `expected` by the chunks' length.
    ASSERT_GE(expected.size(), chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) ASSERT_NEAR(chunks[i], expected[i], 1) << "sample " << i;
    // Flushed after the comparison, since the chunks lack this tail while the recording has it.
    auto rest = onePass.flush();
    expected.insert(expected.end(), rest.begin(), rest.end());
    // The recording holds the chunks and the converter's held-back tail.
    auto recorded = streamedSamples(f.loop.run([&] { return f.recorder->accumulatedAudioData(); }));
    EXPECT_EQ(recorded.size(), expected.size());
    // 17,328 frames give 5776 samples at 16 kHz and 8664 at 24 kHz. The margin of 64 leaves room
    // for the tail that was not sent as a chunk.
    EXPECT_NEAR(static_cast<double>(chunks.size()), 48000.0 / 48000 * offset * rate / 48000, 64);
  }
}

TEST(StreamingAudioRecorder, LevelIsMeanAbsoluteTimesFiveCappedAtOne) {
  StreamingFixture f;
  f.start();
  auto level = [&](float value) {
    // In a constant buffer the mean absolute value is the constant's size: 0.1 gives 0.5, -0.2
    // gives exactly 1, and 0.9 would give 4.5 but is capped.
    f.input->push(std::vector<float>(4800, value));
    f.loop.run([] {});
    return f.loop.run([&] { return f.recorder->currentLevel.get(); });
  };
  EXPECT_FLOAT_EQ(level(0), 0.0f);
  EXPECT_NEAR(level(0.1f), 0.5f, 1e-5);
  EXPECT_FLOAT_EQ(level(-0.2f), 1.0f);
  EXPECT_FLOAT_EQ(level(0.9f), 1.0f);
  f.stop();
  // Stopping puts the level back to 0, although the last buffer was loud.
  EXPECT_FLOAT_EQ(f.loop.run([&] { return f.recorder->currentLevel.get(); }), 0.0f);
}

TEST(StreamingAudioRecorder, SavesTenSecondsAsWAV) {
  StreamingFixture f;
  // Saving before any take gives no file and a log line, not an exception.
  f.loop.run([&] { EXPECT_FALSE(f.recorder->saveAccumulatedAudioToWAV()); });
  EXPECT_TRUE(f.logs.has("No accumulated audio data to save"));
  f.start();
  for (int i = 0; i < 100; ++i) f.input->push(testing::sine(300, 48000, 4800, static_cast<std::size_t>(i) * 4800));
  f.stop();
  auto file = f.loop.run([&] { return f.recorder->saveAccumulatedAudioToWAV(); });
  ASSERT_TRUE(file);
  EXPECT_EQ(file->filename().string().rfind("streaming_", 0), 0u);
  EXPECT_EQ(file->extension(), ".wav");
  // A 44-byte header and 10 s of 16,000 two-byte samples. The size is exact only if the
  // converter's tail is in the file as well.
  EXPECT_EQ(std::filesystem::file_size(*file), 320'044u);
  EXPECT_TRUE(f.logs.has("Saved accumulated audio to WAV: " + file->filename().string() + ", ~10.0s"));
  // The progress line comes with every 20th chunk.
  EXPECT_TRUE(f.logs.hasPrefix("Sent 100 audio chunks, latest: 3200 bytes, total: "));
  EXPECT_FALSE(f.logs.hasPrefix("Sent 99 audio chunks"));
}

TEST(StreamingAudioRecorder, StopCancelAndRestartRules) {
  StreamingFixture f;
  f.start();
  EXPECT_EQ(f.input->calls("activate"), 1);
  f.input->push(testing::sine(300, 48000, 4800));
  // The recorder's timers sleep on this clock, so the advance is what wakes them; the empty loop
  // turns let the tick run before the stop.
  f.clock.advance(platform::seconds(0.35));
  f.loop.run([] {});
  f.loop.run([] {});
  f.stop();
  f.loop.run([&] {
    EXPECT_FALSE(f.recorder->isRecording.get());
    EXPECT_NEAR(f.recorder->duration.get(), 0.35, 1e-6);  // one tick, after 0.35 s
    EXPECT_FALSE(f.recorder->accumulatedAudioData().empty());
    EXPECT_FALSE(f.manager->isSessionActive());
    f.recorder->stopRecording();  // twice is harmless
    // Still 1: the second stop did not deactivate the session again.
    EXPECT_EQ(f.input->calls("deactivate"), 1);
    // Cancelling after a stop clears the duration but keeps the recorded audio; the next start is
    // what empties it.
    f.recorder->cancelRecording();
    EXPECT_EQ(f.recorder->duration.get(), 0.0);
    EXPECT_FALSE(f.recorder->accumulatedAudioData().empty());
  });
  f.start();  // a new take starts empty, the counter at 0
  EXPECT_TRUE(f.loop.run([&] { return f.recorder->accumulatedAudioData().empty(); }));
  for (int i = 0; i < 20; ++i) f.input->push(testing::sine(300, 48000, 4800));
  f.stop();
  // The counter restarted: the 20th chunk of this take is logged (the converter holds a few
  // samples of the first buffer back, so the total is just under 64,000 bytes).
  EXPECT_TRUE(f.logs.hasPrefix("Sent 20 audio chunks, latest: 3200 bytes, total: 6"));
}

TEST(StreamingAudioRecorder, FailedStartsReleaseTheSession) {
  struct Case {
    const char* failing;
    std::string text;
  };
  const std::vector<Case> cases = {{"inputFormat", "Recording failed: Failed to start audio engine: no device"},
                                   {"startCapture", "Recording failed: Failed to start audio engine: no device"}};
  for (const auto& c : cases) {
    StreamingFixture f;
    // Makes the input call of this name fail with the given text.
    f.input->failures[c.failing] = "no device";
    try {
      f.start();
      ADD_FAILURE();
    } catch (const TranscriptionError& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
    f.loop.run([&] {
      // A start that fails part way must leave no active session and no capture behind.
      EXPECT_FALSE(f.manager->isSessionActive());
      EXPECT_FALSE(f.recorder->isRecording.get());
    });
    EXPECT_FALSE(f.input->capturing());
  }
  StreamingFixture denied;
  // The user has not been asked yet and then declines the prompt. The refusal comes before the
  // session is touched, hence no "activate" call.
  denied.input->permission = platform::RecordPermission::undetermined;
  denied.input->promptAnswer = false;
  EXPECT_THROW(denied.start(), TranscriptionError);
  EXPECT_TRUE(denied.logs.has("Microphone permission denied"));
  EXPECT_EQ(denied.input->calls("activate"), 0);
}

TEST(StreamingAudioRecorder, DestroyedRightAfterStopWhileBuffersFlow) {
  StreamingFixture f;
  std::atomic<int> delivered{0};
  f.loop.run([&] { f.recorder->onAudioChunk = [&](const platform::Bytes&) { ++delivered; }; });
  f.start();
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::size_t offset = 0;
    while (!stop) {
      f.input->push(testing::sine(440, 48000, 441, offset));
      offset += 441;
    }
  });
  // Waits for a steady flow, so that the stop below falls between buffers that are still arriving.
  ASSERT_TRUE(testing::eventually([&] { return delivered > 10; }));
  // Stop and destruction share one loop turn, so no other loop work can run between them.
  f.loop.run([&] {
    f.recorder->stopRecording();
    f.recorder.reset();
  });
  // The thread goes on pushing after the recorder is gone. It uses `f.input`, so it is joined
  // before the fixture ends.
  stop = true;
  audio.join();
  f.loop.run([] {});  // level updates posted before the stop find no recorder
}

}  // namespace
}  // namespace orvale
