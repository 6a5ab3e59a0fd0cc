// The recorders and the device manager over a private PulseAudio daemon with pipe-source
// microphones fed with tones.

#include "app/audio/AudioDeviceManager.h"
#include "app/audio/AudioRecorder.h"
#include "app/audio/AudioSessionManager.h"
#include "app/audio/AudioTestSupport.h"
#include "app/audio/StreamingAudioRecorder.h"
#include "app/audio/TextToSpeechService.h"
#include "platform/audio/AudioCodec.h"
#include "platform/store/UserDefaults.h"
#include "platform/audio/PulseAudioSession.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

namespace orvale {
namespace {

using testing::PulseAudioServer;
using testing::TestLoop;
using Type = AudioInputDevice::DeviceType;

// The power of one frequency in the signal (Goertzel).
double powerAt(const std::vector<std::int16_t>& samples, int rate, double frequency) {
  // The angle the tone advances per sample, about 0.173 radians for 440 Hz at 16,000 Hz. The loop
  // is a resonator tuned to that angle which only has to remember its last two outputs.
  const double w = 2 * std::numbers::pi * frequency / rate;
  double s1 = 0, s2 = 0;
  for (auto x : samples) {
    double s0 = x + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Squared magnitude taken from the two final states. It is not normalised and grows with the
  // number of samples, so only powers of the same signal can be compared.
  return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

// Which of the two test tones (440 Hz, 1,000 Hz) the audio carries, clearly; 0 when neither.
double toneOf(const std::vector<std::int16_t>& samples, int rate) {
  // Both powers come from the same samples, so their ratio does not depend on length or volume.
  // The factor of ten rejects a mixture, and empty or silent audio gives 0 for both, which passes
  // neither strict comparison.
  double low = powerAt(samples, rate, 440), high = powerAt(samples, rate, 1000);
  if (low > 10 * high) return 440;
  if (high > 10 * low) return 1000;
  return 0;
}

// Joins little-endian byte pairs, low byte first: FE FF becomes 0xFFFE, which is -2 as a signed
// sample. The halved size drops an odd last byte.
std::vector<std::int16_t> samplesOf(const platform::Bytes& bytes) {
  std::vector<std::int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return out;
}

// Two microphones with different tones, so the pitch of a recording tells which source it came
// from. Everything tied to the loop is built, used and destroyed inside loop.run().
struct CaptureFixture {
  CaptureFixture() {
    server.addSource("usbmic", "USB Microphone", "device.bus=usb");
    server.addSource("headset", "Headset Microphone", "device.form_factor=headset");
    // With this default, a take made before any selection must carry 440 Hz.
    server.setDefaultSource("usbmic");
    server.setTone("usbmic", 440);
    server.setTone("headset", 1000);
    session = std::make_shared<platform::PulseAudioSession>(loop.executor(), server.serverString());
    loop.run([&] { manager = std::make_unique<AudioSessionManager>(session, logs.sink()); });
  }
  // The streaming recorder keeps a reference to the session manager, so the manager goes last. The
  // resets run on the loop because these objects belong to its thread.
  ~CaptureFixture() {
    loop.run([&] {
      streaming.reset();
      recorder.reset();
      devices.reset();
      manager.reset();
    });
  }
  StreamingAudioRecorder& makeStreaming() {
    loop.run([&] {
      StreamingAudioRecorder::Dependencies deps{loop.executor(), &clock, home.path() / "tmp", logs.sink()};
      streaming = std::make_unique<StreamingAudioRecorder>(16000, manager.get(), deps);
    });
    return *streaming;
  }
  AudioRecorder& makeRecorder() {
    loop.run([&] {
      AudioRecorder::Dependencies deps{loop.executor(), &clock, home.path() / "tmp",
                                       [] { return AudioQualityMode::high; }, logs.sink()};
      recorder = std::make_unique<AudioRecorder>(manager.get(), deps);
    });
    return *recorder;
  }
  AudioDeviceManager& makeDevices() {
    loop.run([&] { devices = std::make_unique<AudioDeviceManager>(session, &defaults, logs.sink()); });
    return *devices;
  }
  // One streaming take of `seconds`; its frequency.
  double streamTone(double seconds) {
    // get() waits until the start has finished and rethrows its failure. The sleep is on the
    // test's own thread, outside loop.run(), so the loop stays free to work during the take.
    loop.start(streaming->startRecording()).get();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    loop.run([&] { streaming->stopRecording(); });
    // The rate must match the one given in makeStreaming(). Each start empties the recorder's
    // buffer, so a second call judges only its own take.
    return toneOf(samplesOf(loop.run([&] { return streaming->accumulatedAudioData(); })), 16000);
  }
  void settle(int times = 3) {
    for (int i = 0; i < times; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      loop.run([] {});
    }
  }

  // Members are destroyed in reverse order, so the daemon declared first is still there while the
  // session and the loop go away.
  PulseAudioServer server;
  platform::ManualClock clock;  // outlives the loop, whose last work may still read it
  TestLoop loop;
  testing::TempHome home;
  platform::UserDefaults defaults = platform::UserDefaults::appDefaults(home.paths());
  testing::LogLines logs;
  std::shared_ptr<platform::PulseAudioSession> session;
  std::unique_ptr<AudioSessionManager> manager;
  std::unique_ptr<StreamingAudioRecorder> streaming;
  std::unique_ptr<AudioRecorder> recorder;
  std::unique_ptr<AudioDeviceManager> devices;
};

// Follows one device choice through both recorders: first the default source, then the selected
// headset, each recognised by its tone.
TEST(PulseAudioCapture, ToneReachesBothRecordersFromThePreferredSource) {
  CaptureFixture f;
  auto& devices = f.makeDevices();
  f.loop.run([&] {
    const auto& list = devices.availableDevices();
    // The size is asserted before the entries at 1 and 2 are read; the tests also rely on index 2
    // being the headset when they select it.
    ASSERT_EQ(list.size(), 3u);  // the null sink's monitor is no input
    EXPECT_EQ(list[1], (AudioInputDevice{"usbmic", "USB Microphone", Type::usb, true, true}));
    EXPECT_EQ(list[2], (AudioInputDevice{"headset", "Headset Microphone", Type::bluetooth, false, true}));
  });
  f.makeStreaming();
  EXPECT_EQ(f.streamTone(0.6), 440);

  // The existing streaming recorder is kept on purpose: each start builds a new engine, so the
  // next take must pick up the new choice.
  f.loop.run([&] { devices.selectDevice(devices.availableDevices()[2]); });
  EXPECT_EQ(f.streamTone(0.6), 1000);

  auto& recorder = f.makeRecorder();
  f.loop.start(recorder.startRecording()).get();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  auto file = f.loop.run([&] { return recorder.stopRecording(); });
  // Decoded at the same 16,000 Hz that toneOf() is told, otherwise the measured frequencies would
  // be shifted.
  EXPECT_EQ(toneOf(platform::decodePCM16Mono(file, 16000), 16000), 1000);
  // At least the take; the pipe may also hand over what it buffered before the capture began.
  EXPECT_GT(platform::audioDurationSeconds(file), 0.5);
  f.loop.run([&] { EXPECT_FALSE(f.manager->isSessionActive()); });
}

TEST(PulseAudioCapture, RemovedSelectedSourceFallsBackAndANewManagerRestores) {
  CaptureFixture f;
  auto& devices = f.makeDevices();
  f.loop.run([&] { devices.selectDevice(devices.availableDevices()[2]); });
  // The first manager is gone before the second is made, so the choice can only come back through
  // what was stored under the shared defaults.
  f.loop.run([&] { f.devices.reset(); });
  auto& again = f.makeDevices();
  f.loop.run([&] { EXPECT_EQ(again.selectedDeviceUID(), "headset"); });
  EXPECT_TRUE(f.logs.has("Restored saved audio device: Headset Microphone"));

  f.server.removeSource("headset");
  // The removal reaches the manager asynchronously, so the log is polled for up to five seconds,
  // with an empty job passed through the loop in every round.
  ASSERT_TRUE(testing::eventually(
      [&] {
        f.loop.run([] {});
        return f.logs.has("Selected device disconnected, falling back to default");
      },
      std::chrono::seconds(5)));
  // The fallback is stored too, replacing the headset's identifier in the defaults.
  EXPECT_EQ(f.defaults.stringForKey(std::string(AudioDeviceManager::selectedDeviceKey)), "system_default");
  EXPECT_TRUE(f.logs.has("Audio route changed: oldDeviceUnavailable"));
}

TEST(PulseAudioCapture, KillingTheServerMidTakeEndsItThroughTheFailurePath) {
  CaptureFixture f;
  auto& recorder = f.makeRecorder();
  bool interrupted = false;
  f.loop.run([&] { f.manager->setInterruptionHandler([&](bool began) { interrupted = began; }); });
  f.loop.start(recorder.startRecording()).get();
  // Long enough that the audio kept from before the kill can exceed the 0.8 seconds required at
  // the end, with 0.4 seconds to spare.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  f.server.kill();
  // This must be fatal, because the next block dereferences the error.
  ASSERT_TRUE(testing::eventually([&] { return f.loop.run([&] { return recorder.error().has_value(); }); }));
  f.loop.run([&] {
    EXPECT_EQ(recorder.error()->text(), "Recording did not complete successfully");
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(interrupted);
    EXPECT_FALSE(f.manager->isSessionActive());
  });
  // Stopping after the failure must still hand over the audio captured before the server died.
  auto file = f.loop.run([&] { return recorder.stopRecording(); });
  EXPECT_GT(platform::audioDurationSeconds(file), 0.8);
}

TEST(PulseAudioCapture, NoServerFailsConfigurationAndLeavesNothingOpen) {
  TestLoop loop;
  testing::TempHome home;
  // The socket path lies in a fresh temporary folder where nothing listens, so connecting fails
  // without touching a sound server of the machine.
  auto session = std::make_shared<platform::PulseAudioSession>(loop.executor(),
                                                               "unix:" + (home.path() / "no-server").string());
  testing::LogLines logs;
  auto manager = loop.run([&] { return std::make_unique<AudioSessionManager>(session, logs.sink()); });
  auto recorder = loop.run([&] {
    AudioRecorder::Dependencies deps{loop.executor(), nullptr, home.path() / "tmp", [] { return AudioQualityMode::high; },
                                     logs.sink()};
    return std::make_unique<AudioRecorder>(manager.get(), deps);
  });
  try {
    loop.start(recorder->startRecording()).get();
    // Reached only when the start did not throw, which is itself the failure.
    ADD_FAILURE();
  } catch (const TranscriptionError& e) {
    // rfind() with position 0 can match only at the very beginning, so a result of 0 means the
    // message starts with this text.
    EXPECT_EQ(std::string(e.what()).rfind("Failed to configure audio: ", 0), 0u) << e.what();
    // It says what to do, in the README's words.
    EXPECT_NE(std::string(e.what()).find(platform::kSoundServerHint), std::string::npos) << e.what();
  }
  loop.run([&] {
    EXPECT_FALSE(manager->isSessionActive());
    EXPECT_FALSE(recorder->recordingURL());
    EXPECT_FALSE(session->availableInputs());
    recorder.reset();
    manager.reset();
  });
}

TEST(PulseAudioCapture, SpeechPlaysIntoTheNullSink) {
  PulseAudioServer server;
  TestLoop loop;
  auto output = std::make_shared<platform::PulseAudioOutput>(server.serverString());
  auto service = loop.run([&] {
    return std::make_unique<TextToSpeechService>(std::make_shared<platform::SpeechSynthesizer>(output), loop.executor());
  });
  // Taken before the call, so the measured time covers everything up to the completion of speak().
  // A completion reported as soon as the audio was queued could fall below the limit.
  auto started = std::chrono::steady_clock::now();
  loop.start(service->speak("hello", std::string("en-US"), 1.0f)).get();
  EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));  // drained in real time
  loop.run([&] { service.reset(); });
}

}  // namespace
}  // namespace orvale
