#include "app/audio/MicrophoneTester.h"

#include "app/audio/AudioTestSupport.h"
#include "platform/audio/AudioCodec.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/PulseAudioSession.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/RecordingAudioOutput.h"
#include "tests/support/SyntheticAudioInput.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <thread>

namespace orvale {
namespace {

namespace fs = std::filesystem;
using testing::SyntheticAudioInput;
using testing::TestLoop;

constexpr int inputRate = 48'000;
constexpr std::size_t chunk = 960;  // 20 ms at the input's rate

unsigned modeOf(const fs::path& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// A square wave whose mean square is exactly the power asked for: a tone "at P dBFS".
std::vector<float> tone(double decibels, std::size_t frames) {
  const auto amplitude = static_cast<float>(std::pow(10.0, decibels / 20));
  std::vector<float> out(frames);
  for (std::size_t i = 0; i < frames; ++i) out[i] = (i / 24) % 2 == 0 ? amplitude : -amplitude;
  return out;
}

struct TesterFixture {
  TesterFixture() {
    input = std::make_shared<SyntheticAudioInput>(loop.executor(), platform::AudioStreamFormat{inputRate, 1});
    output = std::make_shared<testing::RecordingAudioOutput>(loop.executor(), clock);
    tester = loop.run([&] {
      MicrophoneTester::Dependencies deps;
      deps.executor = loop.executor();
      deps.clock = &clock;
      deps.session = input;
      deps.output = output;
      deps.temporaryFolder = home.path() / "tmp";
      deps.log = logs.sink();
      return MicrophoneTester::make(deps);
    });
  }
  ~TesterFixture() {
    loop.run([&] { tester.reset(); });
  }
  template <class F>
  auto on(F f) {
    return loop.run([&] { return f(*tester); });
  }
  // Moves the injected clock in meter ticks and lets the timers run.
  void tick(double seconds = MicrophoneTester::levelInterval) {
    const auto ticks = std::lround(seconds / MicrophoneTester::levelInterval);
    for (long i = 0; i < ticks; ++i) {
      clock.advance(platform::seconds(MicrophoneTester::levelInterval));
      loop.run([] {});
      loop.run([] {});
    }
  }
  void push(const std::vector<float>& samples) {
    for (std::size_t at = 0; at < samples.size(); at += chunk)
      input->push(std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                     samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), at + chunk))));
  }
  // One meter reading of a tone.
  void reading(double decibels) {
    push(tone(decibels, inputRate / 20));
    tick();
  }
  // A clip of `seconds` of a 440 Hz sine, the clock moving with it.
  void recordClip(double seconds) {
    on([](MicrophoneTester& t) { t.startTestRecording(); });
    const auto frames = static_cast<std::size_t>(seconds * inputRate);
    for (std::size_t at = 0; at < frames; at += inputRate / 20) {
      const auto n = std::min<std::size_t>(inputRate / 20, frames - at);
      push(testing::sine(440, inputRate, n, at, 0.4));
      tick();
    }
    on([](MicrophoneTester& t) { t.stopTestRecording(); });
  }
  fs::path clip() { return home.path() / "tmp" / "OrvaleMicTest" / "test_recording.m4a"; }

  // The clock outlives the loop: work the loop still runs at the end (a playback's sleep) reads it.
  platform::ManualClock clock;
  TestLoop loop;
  testing::TempHome home;
  testing::LogLines logs;
  std::shared_ptr<SyntheticAudioInput> input;
  std::shared_ptr<testing::RecordingAudioOutput> output;
  std::shared_ptr<MicrophoneTester> tester;
};

TEST(MicrophoneTester, LevelFormula) {
  struct Case {
    float power, level;
  };
  const std::vector<Case> cases = {{-160, 0}, {-61, 0}, {-60, 0}, {-45, 0.25f}, {-30, 0.5f}, {-6, 0.9f}, {0, 1}, {3, 1}, {NAN, 0}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(MicrophoneTester::levelForPower(c.power), c.level) << c.power;
  EXPECT_EQ(MicrophoneTester::powerOf(0, 0), -160);    // nothing captured
  EXPECT_EQ(MicrophoneTester::powerOf(0, 960), -160);  // digital silence
  EXPECT_FLOAT_EQ(MicrophoneTester::powerOf(960 * 0.001, 960), -30);
  EXPECT_EQ(MicrophoneTester::durationText(3.44), "3.4s");
  EXPECT_EQ(MicrophoneTester::durationText(0), "0.0s");
}

TEST(MicrophoneTester, StartsIdleWithAPrivateFolder) {
  TesterFixture f;
  f.on([](MicrophoneTester& t) {
    EXPECT_EQ(t.statusText(), "Not monitoring");
    EXPECT_EQ(t.normalizedLevel(), 0);
    EXPECT_EQ(t.peakLevel(), 0);
    EXPECT_EQ(t.decibelLevel(), -60);
    EXPECT_EQ(t.waveformLevels(), std::vector<double>(25, 0.05));
    EXPECT_EQ(t.recordingDuration(), "0s");
    EXPECT_FALSE(t.hasRecording());
    return 0;
  });
  EXPECT_EQ(f.on([](MicrophoneTester& t) { return *t.recordingURL(); }), f.clip());
  EXPECT_EQ(modeOf(f.clip().parent_path()), 0700u);
  EXPECT_FALSE(f.input->capturing());
}

TEST(MicrophoneTester, TonesMoveTheLevelAndShiftTheWaveform) {
  TesterFixture f;
  f.on([](MicrophoneTester& t) { t.startMonitoring(); });
  EXPECT_TRUE(f.input->capturing());
  EXPECT_EQ(f.input->lastCategoryOptions(), 12u);
  EXPECT_TRUE(f.logs.has("Started audio monitoring"));
  EXPECT_EQ(f.on([](MicrophoneTester& t) { return t.statusText(); }), "Monitoring input level");
  struct Case {
    double decibels, level;
  };
  const std::vector<Case> cases = {{-60, 0}, {-30, 0.5}, {0, 1}, {-90, 0}, {-15, 0.75}};
  for (const auto& c : cases) {
    f.reading(c.decibels);
    f.on([&](MicrophoneTester& t) {
      EXPECT_NEAR(t.normalizedLevel(), c.level, 1e-4) << c.decibels;
      // The number reads what the bar shows: -60 dB at an empty bar, never below.
      EXPECT_NEAR(t.decibelLevel(), std::max(c.decibels, -60.0), 1e-3);
      return 0;
    });
  }
  const std::vector<double> newest = {0, 0.5, 1, 0, 0.75};  // oldest first
  auto expectWaveform = [&](std::size_t idle, const std::vector<double>& last) {
    auto levels = f.on([](MicrophoneTester& t) { return t.waveformLevels(); });
    ASSERT_EQ(levels.size(), 25u);
    for (std::size_t i = 0; i < idle; ++i) EXPECT_EQ(levels[i], 0.05) << i;
    for (std::size_t i = 0; i < last.size(); ++i) EXPECT_NEAR(levels[idle + i], last[i], 1e-4) << i;
  };
  // Readings with no new audio (the input's buffers are longer than a reading) keep the last.
  f.tick(MicrophoneTester::heldReadings * MicrophoneTester::levelInterval);
  expectWaveform(20, newest);
  EXPECT_NEAR(f.on([](MicrophoneTester& t) { return t.decibelLevel(); }), -15, 1e-3);
  // An input that stays quiet longer reads as silent, the bar and the number alike.
  f.tick();
  expectWaveform(19, {0, 0.5, 1, 0, 0.75, 0});
  f.on([](MicrophoneTester& t) {
    EXPECT_EQ(t.decibelLevel(), -60);
    EXPECT_EQ(t.normalizedLevel(), 0);
    return 0;
  });
}

TEST(MicrophoneTester, AnInputOfLongBuffersAndOneOfSilenceReadTheirLevel) {
  TesterFixture f;
  f.on([](MicrophoneTester& t) { t.startMonitoring(); });
  // 100 ms buffers (as the file input gives) against 50 ms readings: the level holds.
  for (int i = 0; i < 6; ++i) {
    f.input->push(tone(-30, inputRate / 10));
    for (int r = 0; r < 2; ++r) {
      f.tick();
      f.on([&](MicrophoneTester& t) {
        EXPECT_NEAR(t.normalizedLevel(), 0.5, 1e-4) << i << "/" << r;
        EXPECT_NEAR(t.decibelLevel(), -30, 1e-3) << i << "/" << r;
        return 0;
      });
    }
  }
  // Digital silence is audio too: an empty bar and "-60 dB", not a number below the scale.
  f.push(std::vector<float>(inputRate / 20, 0.0f));
  f.tick();
  f.on([](MicrophoneTester& t) {
    EXPECT_EQ(t.normalizedLevel(), 0);
    EXPECT_EQ(t.decibelLevel(), -60);
    return 0;
  });
  // A tone above full scale reads full, the number included.
  f.reading(3);
  f.on([](MicrophoneTester& t) {
    EXPECT_EQ(t.normalizedLevel(), 1);
    EXPECT_EQ(t.decibelLevel(), 0);
    return 0;
  });
}

TEST(MicrophoneTester, PeakHoldsThenDecaysOnlyWhileMonitoring) {
  TesterFixture f;
  f.on([](MicrophoneTester& t) { t.startMonitoring(); });
  f.reading(0);
  f.reading(-30);  // lower readings do not lower the peak
  auto peak = [&] { return f.on([](MicrophoneTester& t) { return t.peakLevel(); }); };
  EXPECT_NEAR(peak(), 1, 1e-6);
  f.tick(1.9);  // the 2 s timer started with monitoring; 0.1 s of it has gone
  EXPECT_NEAR(peak(), 0.9, 1e-6);
  f.tick(2.0);
  EXPECT_NEAR(peak(), 0.8, 1e-6);
  f.tick(20);
  EXPECT_EQ(peak(), 0);  // never below 0
  // A test recording can raise the peak but does not decay it; stopping keeps it.
  f.on([](MicrophoneTester& t) { t.startTestRecording(); });
  f.reading(-6);
  f.tick(6);
  EXPECT_NEAR(peak(), 0.9, 1e-6);
  f.on([](MicrophoneTester& t) { t.stopTestRecording(); });
  EXPECT_NEAR(peak(), 0.9, 1e-6);
  f.tick(2);
  EXPECT_NEAR(peak(), 0.8, 1e-6);
  // Stopping monitoring resets the levels, and no timer runs on afterwards.
  f.on([](MicrophoneTester& t) { t.stopMonitoring(); });
  f.tick(4);
  f.on([](MicrophoneTester& t) {
    EXPECT_EQ(t.peakLevel(), 0);
    EXPECT_EQ(t.decibelLevel(), -60);
    EXPECT_EQ(t.waveformLevels(), std::vector<double>(25, 0.05));
    return 0;
  });
  EXPECT_FALSE(f.input->capturing());
}

TEST(MicrophoneTester, GuardsOfStartMonitoring) {
  TesterFixture f;
  f.on([](MicrophoneTester& t) { t.stopMonitoring(); });  // idle: only resets
  EXPECT_EQ(f.input->calls("startCapture"), 0);
  f.on([](MicrophoneTester& t) { t.startMonitoring(); });
  f.on([](MicrophoneTester& t) { t.startMonitoring(); });
  EXPECT_EQ(f.input->calls("startCapture"), 1);
  EXPECT_EQ(f.input->calls("setCategory"), 1);
  f.on([](MicrophoneTester& t) { t.startTestRecording(); });
  EXPECT_EQ(f.input->calls("startCapture"), 2);
  const auto lines = f.logs.messages().size();
  f.on([](MicrophoneTester& t) { t.startMonitoring(); });  // while recording: nothing
  f.on([](MicrophoneTester& t) {
    EXPECT_TRUE(t.isRecording());
    EXPECT_FALSE(t.isMonitoring());
    EXPECT_EQ(t.statusText(), "Recording... speak now");
    return 0;
  });
  EXPECT_EQ(f.input->calls("startCapture"), 2);
  EXPECT_EQ(f.logs.messages().size(), lines);
}

TEST(MicrophoneTester, ClipIsAacAtTheRateAndLengthRecorded) {
  TesterFixture f;
  f.on([](MicrophoneTester& t) { t.startMonitoring(); });
  f.recordClip(3.4);
  f.on([](MicrophoneTester& t) {
    EXPECT_EQ(t.recordingDuration(), "3.4s");
    EXPECT_TRUE(t.hasRecording());
    EXPECT_FALSE(t.isRecording());
    EXPECT_TRUE(t.isMonitoring());  // resumed
    EXPECT_EQ(t.normalizedLevel(), 0);
    return 0;
  });
  EXPECT_TRUE(f.logs.has("Started test recording"));
  EXPECT_TRUE(f.logs.has("Stopped test recording"));
  EXPECT_EQ(modeOf(f.clip()), 0600u);
  EXPECT_EQ(platform::audioSampleRate(f.clip()), 44'100);
  EXPECT_NEAR(platform::audioDurationSeconds(f.clip()), 3.4, 1024.0 / 44'100);
  auto decoded = platform::decodePCM16Mono(f.clip(), 44'100);
  double energy = 0;
  for (auto s : decoded) energy += std::abs(s);
  EXPECT_GT(energy / static_cast<double>(decoded.size()), 1000);  // the tone, not silence
  // A new recording hides the old one until it is stopped.
  f.on([](MicrophoneTester& t) { t.startTestRecording(); });
  EXPECT_FALSE(f.on([](MicrophoneTester& t) { return t.hasRecording(); }));
}

TEST(MicrophoneTester, PlaybackEndResumesMonitoring) {
  TesterFixture f;
  f.on([](MicrophoneTester& t) { t.playRecording(); });  // no clip: nothing at all
  EXPECT_TRUE(f.output->played().empty());
  EXPECT_EQ(f.on([](MicrophoneTester& t) { return t.statusText(); }), "Not monitoring");
  f.recordClip(1.0);
  const int released = f.input->calls("deactivate");
  f.on([](MicrophoneTester& t) { t.playRecording(); });
  EXPECT_EQ(f.input->calls("deactivate"), released + 1);  // the capture lease is given back
  EXPECT_FALSE(f.input->capturing());
  EXPECT_TRUE(f.logs.has("Started test playback"));
  ASSERT_EQ(f.output->played().size(), 1u);
  EXPECT_EQ(f.output->played()[0].sampleRate, 44'100);
  // The decoder gives the encoder's priming and the padding of the last frame too.
  EXPECT_NEAR(static_cast<double>(f.output->played()[0].samples.size()) / 44'100, 1.0, 3 * 1024.0 / 44'100);
  f.on([](MicrophoneTester& t) {
    EXPECT_TRUE(t.isPlaying());
    EXPECT_FALSE(t.isMonitoring());
    EXPECT_EQ(t.statusText(), "Playing back...");
    return 0;
  });
  f.tick(1.1);
  f.on([](MicrophoneTester& t) {
    EXPECT_FALSE(t.isPlaying());
    EXPECT_TRUE(t.isMonitoring());
    return 0;
  });
  EXPECT_TRUE(f.input->capturing());
  // Stopped by the user: monitoring resumes at once, and nothing comes of the old playback.
  f.on([](MicrophoneTester& t) { t.playRecording(); });
  f.on([](MicrophoneTester& t) { t.stopPlayback(); });
  f.on([](MicrophoneTester& t) { t.stopMonitoring(); });
  f.tick(1.5);
  f.on([](MicrophoneTester& t) {
    EXPECT_FALSE(t.isPlaying());
    EXPECT_FALSE(t.isMonitoring());
    return 0;
  });
}

TEST(MicrophoneTester, NothingRunsOnAReleasedTester) {
  TesterFixture f;
  f.recordClip(0.5);
  f.on([](MicrophoneTester& t) { t.playRecording(); });
  f.loop.run([&] { f.tester.reset(); });
  EXPECT_FALSE(f.output->playing());  // the player was stopped with it
  f.tick(1.0);                        // no timer or playback end reaches it (ASan would say)
  // Released while monitoring: its timers and capture go with it.
  TesterFixture g;
  g.on([](MicrophoneTester& t) { t.startMonitoring(); });
  g.loop.run([&] { g.tester.reset(); });
  EXPECT_FALSE(g.input->capturing());
  g.tick(3.0);
}

TEST(MicrophoneTester, CleanupMidRecordingLeavesNoFile) {
  TesterFixture f;
  f.recordClip(0.5);  // an earlier clip, deleted too
  f.on([](MicrophoneTester& t) { t.startTestRecording(); });
  f.push(testing::sine(440, inputRate, inputRate / 2));
  f.tick(0.5);
  f.on([](MicrophoneTester& t) { t.cleanup(); });
  f.on([](MicrophoneTester& t) {
    EXPECT_FALSE(t.isMonitoring());
    EXPECT_FALSE(t.isRecording());
    EXPECT_FALSE(t.isPlaying());
    EXPECT_EQ(t.recordingDuration(), "0.5s");  // the earlier clip's; none computed for this one
    return 0;
  });
  EXPECT_FALSE(fs::exists(f.clip()));
  EXPECT_TRUE(fs::is_directory(f.clip().parent_path()));
  EXPECT_FALSE(f.input->capturing());
  f.tick(3.0);
}

TEST(MicrophoneTester, FailuresAreLoggedAndLeaveItIdle) {
  struct Case {
    const char* failing;
    std::function<void(TesterFixture&)> act;
    const char* line;
    bool monitoring, playing;
  };
  const std::vector<Case> cases = {
      {"startCapture", [](TesterFixture& f) { f.on([](MicrophoneTester& t) { t.startMonitoring(); }); },
       "Failed to start monitoring: ", false, false},
      {"inputFormat", [](TesterFixture& f) { f.on([](MicrophoneTester& t) { t.startMonitoring(); }); },
       "Failed to start monitoring: ", false, false},
      {"setCategory", [](TesterFixture& f) { f.on([](MicrophoneTester& t) { t.startMonitoring(); }); },
       "Failed to configure audio session: ", true, false},
      {"activate", [](TesterFixture& f) { f.on([](MicrophoneTester& t) { t.startMonitoring(); }); },
       "Failed to configure audio session: ", true, false},
      {"startCapture", [](TesterFixture& f) { f.on([](MicrophoneTester& t) { t.startTestRecording(); }); },
       "Failed to start recording: ", false, false},
      {"deactivate",
       [](TesterFixture& f) {
         f.input->failures.clear();
         f.recordClip(0.5);
         f.input->failures["deactivate"] = "busy";
         f.on([](MicrophoneTester& t) { t.playRecording(); });
       },
       "Failed to configure playback session: ", false, true},
      {"",
       [](TesterFixture& f) {
         std::ofstream(f.clip()) << "not audio";
         f.on([](MicrophoneTester& t) { t.playRecording(); });
       },
       "Failed to play recording: ", false, false},
  };
  for (const auto& c : cases) {
    TesterFixture f;
    if (*c.failing != '\0') f.input->failures[c.failing] = "device busy";
    c.act(f);
    EXPECT_TRUE(f.logs.hasPrefix(c.line)) << c.failing << ": " << ::testing::PrintToString(f.logs.messages());
    for (const auto& l : f.logs.all())
      if (l.message.rfind(c.line, 0) == 0) {
        EXPECT_EQ(l.category, "MicTest");
        EXPECT_EQ(l.level, LogEntry::LogLevel::error);
      }
    f.on([&](MicrophoneTester& t) {
      EXPECT_EQ(t.isMonitoring(), c.monitoring) << c.failing;
      EXPECT_EQ(t.isPlaying(), c.playing) << c.failing;
      EXPECT_FALSE(t.isRecording());
      // The screen is told in the log's own words.
      EXPECT_TRUE(t.errorMessage().has_value()) << c.line;
      const std::string shown = t.errorMessage().value_or("");
      EXPECT_EQ(shown.rfind(c.line, 0), 0u) << shown;
      EXPECT_TRUE(f.logs.has(shown));
      return 0;
    });
    if (std::string(c.line) == "Failed to start recording: ") EXPECT_FALSE(fs::exists(f.clip()));
  }
}

// An output that cannot reach the sound server: the playback fails on its own thread.
struct ThreadFailingOutput final : platform::AudioOutput {
  void play(std::vector<std::int16_t>, int, Completion done) override {
    std::thread([done] { done(platform::PlaybackEnd::failed, "Cannot reach the sound server"); }).join();
  }
  void stop() override {}
};

TEST(MicrophoneTester, AFailureIsShownUntilTheNextOperationGoesThrough) {
  TesterFixture f;
  f.loop.run([&] {
    MicrophoneTester::Dependencies deps;
    deps.executor = f.loop.executor();
    deps.clock = &f.clock;
    deps.session = f.input;
    deps.output = std::make_shared<ThreadFailingOutput>();
    deps.temporaryFolder = f.home.path() / "tmp";
    deps.log = f.logs.sink();
    f.tester = MicrophoneTester::make(deps);
  });
  f.recordClip(0.5);
  EXPECT_FALSE(f.on([](MicrophoneTester& t) { return t.errorMessage().has_value(); }));
  f.on([](MicrophoneTester& t) { t.playRecording(); });
  f.tick();
  f.on([](MicrophoneTester& t) {
    EXPECT_EQ(t.errorMessage(), "Failed to play recording: Cannot reach the sound server");
    EXPECT_FALSE(t.isPlaying());
    EXPECT_TRUE(t.isMonitoring()) << "monitoring resumes, the failure stays shown";
    return 0;
  });
  // A session that cannot be set up, then the capture that cannot start on it: the first is shown.
  f.on([](MicrophoneTester& t) { t.stopMonitoring(); });
  f.input->failures["setCategory"] = "no such file";
  f.input->failures["startCapture"] = "device busy";
  f.on([](MicrophoneTester& t) { t.startMonitoring(); });
  EXPECT_EQ(f.on([](MicrophoneTester& t) { return t.errorMessage(); }), "Failed to configure audio session: no such file");
  EXPECT_TRUE(f.logs.has("Failed to start monitoring: device busy"));
  // The next operation that goes through clears it.
  f.input->failures.clear();
  f.on([](MicrophoneTester& t) { t.startMonitoring(); });
  f.on([](MicrophoneTester& t) {
    EXPECT_TRUE(t.isMonitoring());
    EXPECT_EQ(t.errorMessage(), std::nullopt);
    return 0;
  });
}

// The real sound server: a tone in a pipe source moves the level, and the clip plays into the
// null sink in real time before monitoring comes back.
TEST(MicrophoneTester, OverPulseAudio) {
  testing::PulseAudioServer server;
  server.addSource("testmic", "Test Mic");
  server.setDefaultSource("testmic");
  TestLoop loop;
  testing::TempHome home;
  testing::LogLines logs;
  auto tester = loop.run([&] {
    MicrophoneTester::Dependencies deps;
    deps.executor = loop.executor();
    deps.session = std::make_shared<platform::PulseAudioSession>(loop.executor(), server.serverString());
    deps.output = std::make_shared<platform::PulseAudioOutput>(server.serverString());
    deps.temporaryFolder = home.path();
    deps.log = logs.sink();
    return MicrophoneTester::make(deps);
  });
  auto level = [&] { return loop.run([&] { return tester->normalizedLevel(); }); };
  loop.run([&] { tester->startMonitoring(); });
  ASSERT_TRUE(loop.run([&] { return tester->isMonitoring(); })) << ::testing::PrintToString(logs.messages());
  server.setTone("testmic", 440, 0.5);  // about -9 dB
  EXPECT_TRUE(testing::eventually([&] { return level() > 0.7; })) << level();
  server.setTone("testmic", 0);
  EXPECT_TRUE(testing::eventually([&] { return level() < 0.05; })) << level();
  server.setTone("testmic", 440, 0.5);
  loop.run([&] { tester->startTestRecording(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  loop.run([&] { tester->stopTestRecording(); });
  ASSERT_TRUE(loop.run([&] { return tester->hasRecording(); }));
  auto started = std::chrono::steady_clock::now();
  loop.run([&] { tester->playRecording(); });
  ASSERT_TRUE(loop.run([&] { return tester->isPlaying(); })) << ::testing::PrintToString(logs.messages());
  // The server lists the playback stream once it has set it up, a moment after the start.
  EXPECT_TRUE(testing::eventually([&] { return server.pactl({"list", "short", "sink-inputs"}) != ""; }));
  EXPECT_TRUE(testing::eventually([&] { return loop.run([&] { return !tester->isPlaying() && tester->isMonitoring(); }); }));
  EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));  // drained in real time
  loop.run([&] {
    tester->cleanup();
    tester.reset();
  });
}

}  // namespace
}  // namespace orvale
