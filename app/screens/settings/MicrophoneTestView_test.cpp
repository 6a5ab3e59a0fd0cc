/*
 * Tests the microphone page in two ways: the static rules directly, and the whole screen inside a
 * TestHost with a synthetic input and a simulated clock. The fixture pushes the page from a link,
 * hands it testers built over fakes and a temporary folder, and then taps buttons and reads nodes
 * by identifier. Each screen test calls show before open, because show creates the host, input,
 * output and device manager that the rest relies on. Audio reaches the screen through push, which
 * also moves the clock so that readings are taken.
 */
#include "app/screens/settings/MicrophoneTestView.h"

#include "app/audio/AudioDeviceManager.h"
#include "app/audio/AudioTestSupport.h"
#include "app/audio/MicrophoneTester.h"
#include "core/models/AudioInputDevice.h"
#include "platform/store/UserDefaults.h"
#include "platform/ui/TestHost.h"
#include "tests/support/RecordingAudioOutput.h"
#include "tests/support/SyntheticAudioInput.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

namespace fs = std::filesystem;
using namespace ui;

// Values sit on and just beside each limit, so a change from a strict to a non-strict comparison
// fails here: 0.29 is green and 0.3 yellow, and a peak of 0.1 shows no marker while 0.11 does.
TEST(MicrophoneTestView, MeterAndBarRules) {
  EXPECT_EQ(MicrophoneTestView::levelBarWidth(200, 0), 4);
  EXPECT_EQ(MicrophoneTestView::levelBarWidth(200, 0.01), 4);
  EXPECT_EQ(MicrophoneTestView::levelBarWidth(200, 0.5), 100);
  EXPECT_EQ(MicrophoneTestView::levelBarWidth(200, 1), 200);
  EXPECT_FALSE(MicrophoneTestView::showsPeakMarker(0.1));
  EXPECT_TRUE(MicrophoneTestView::showsPeakMarker(0.11));
  struct Bar {
    double v, height;
    const char* colour;
  };
  const std::vector<Bar> bars = {{0.05, 6, "green"}, {0.1, 6, "green"}, {0.29, 17.4, "green"}, {0.3, 18, "yellow"},
                                 {0.59, 35.4, "yellow"}, {0.6, 36, "orange"}, {0.79, 47.4, "orange"}, {0.8, 48, "red"},
                                 {1, 60, "red"}};
  for (const auto& b : bars) {
    // Heights such as 0.29 × 60 are not exact in binary, hence the small tolerance. The streamed
    // value names the failing row.
    EXPECT_NEAR(MicrophoneTestView::barHeight(b.v), b.height, 1e-9) << b.v;
    EXPECT_EQ(MicrophoneTestView::barColor(b.v), Color::named(b.colour)) << b.v;
  }
  using T = AudioInputDevice::DeviceType;
  const std::vector<std::pair<T, const char*>> types = {{T::builtIn, "Builtin"}, {T::airpods, "Airpods"}, {T::bluetooth, "Bluetooth"},
                                                        {T::continuity, "Continuity"}, {T::usb, "Usb"}, {T::virtual_, "Virtual"},
                                                        {T::unknown, "Unknown"}};
  for (const auto& [type, line] : types) EXPECT_EQ(MicrophoneTestView::typeLine(AudioInputDevice{"x", "X", type}), line);
  EXPECT_EQ(MicrophoneTestView::typeLine(AudioInputDevice::systemDefault()), "System Default");
}

// Members are destroyed in reverse order, so the defaults that the device manager points to are
// declared before it and outlive it.
struct MicrophoneTestScreen : ::testing::Test {
  testing::TempHome home;
  platform::UserDefaults appDefaults = platform::UserDefaults::appDefaults(home.paths());
  testing::LogLines logs;
  std::unique_ptr<TestHost> host;
  std::shared_ptr<testing::SyntheticAudioInput> input;
  std::shared_ptr<testing::RecordingAudioOutput> output;
  std::shared_ptr<AudioDeviceManager> devices;
  int testersMade = 0;

  // The test screen pushed from a page with a link to it, as the voice settings do.
  void show() {
    // The host comes first because the input and output need its executor and clock. The link's
    // destination reads devices when it is opened, by which time show has filled it in.
    host = std::make_unique<TestHost>([this](Context&) {
      return NavigationStack(NavigationLink(Text("Open Test"), [this](Context& cc) {
        return cc.view(MicrophoneTestView{devices, [this] { return makeTester(); }});
      }));
    });
    input = std::make_shared<testing::SyntheticAudioInput>(host->loop().get_executor());
    output = std::make_shared<testing::RecordingAudioOutput>(host->loop().get_executor(), host->clock());
    devices = std::make_shared<AudioDeviceManager>(input, &appDefaults, logs.sink());
    host->pump();
  }
  // Read when a tester is made, so a test has to set it before open.
  std::shared_ptr<platform::AudioOutput> playbackOutput;  // the output given to the testers, when not `output`
  std::shared_ptr<MicrophoneTester> makeTester() {
    // Counts the factory's calls, which lets a test tell a fresh tester from one kept across
    // rebuilds.
    ++testersMade;
    MicrophoneTester::Dependencies deps;
    deps.executor = host->loop().get_executor();
    deps.clock = &host->clock();
    deps.session = input;
    deps.output = playbackOutput ? playbackOutput : output;
    deps.temporaryFolder = home.path() / "tmp";
    deps.log = logs.sink();
    return MicrophoneTester::make(deps);
  }
  void open() {
    // A failed assertion here returns from open alone; the calling test carries on.
    ASSERT_TRUE(host->tap(byText("Open Test")));
    // Stands in for the layout pass. With 200 points, a level of 0.5 makes the bar 100 wide.
    host->reportWidth(byId("micTest.levelTrack"), 200);
  }
  // Feeds a tone of the given level in 20 ms buffers of 960 frames at 48,000 a second, advancing
  // the clock by 20 ms after each. The default 0.05 s is 2,400 frames, sent as 960, 960 and 480,
  // so the clock moves 0.06 s.
  void push(double decibels, double seconds = 0.05) {
    // Decibels to linear amplitude: 0 gives 1 and -20 gives 0.1.
    const auto amplitude = static_cast<float>(std::pow(10.0, decibels / 20));
    const auto frames = static_cast<std::size_t>(seconds * 48'000);
    for (std::size_t at = 0; at < frames; at += 960) {
      std::vector<float> buffer(std::min<std::size_t>(960, frames - at));
      // A square wave, 24 samples up and 24 down. Its RMS equals its peak, so the requested level
      // holds by either measure. Counting from at keeps the phase unbroken across buffers.
      for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = ((at + i) / 24) % 2 == 0 ? amplitude : -amplitude;
      input->push(buffer);
      host->advance(0.02);
    }
  }
  std::string text(const char* id) { return host->textOf(host->get(byId(id))); }
  bool enabled(const char* id) { return host->isEnabled(host->get(byId(id))); }
  // A missing property reads as -1, which no expected size equals, so it cannot pass for a real
  // value.
  double number(const char* id, ui::PropertyKey<double> key) { return host->get(byId(id)).number(key).value_or(-1); }
  // Has to match the path the tester writes to, or the check that the clip is gone would pass
  // without proving anything.
  fs::path clip() { return home.path() / "tmp" / "OrvaleMicTest" / "test_recording.m4a"; }
};

// Walks one visit through monitoring, recording, playback and stopping, so each step depends on
// the state left by the one before.
TEST_F(MicrophoneTestScreen, StateByState) {
  show();
  open();
  // Appeared: monitoring, nothing recorded yet.
  EXPECT_EQ(text("micTest.status"), "Monitoring input level");
  EXPECT_EQ(host->get(byId("micTest.statusDot")).color(prop::fill), Color::named("green"));
  EXPECT_EQ(text("micTest.monitor"), "Stop Monitor");
  EXPECT_EQ(host->get(byId("micTest.monitor")).color(prop::tint), Color::named("orange"));
  EXPECT_TRUE(enabled("micTest.record"));
  EXPECT_FALSE(enabled("micTest.play"));
  EXPECT_EQ(number("micTest.levelBar", ui::prop::width), 4);
  EXPECT_FALSE(host->exists(byId("micTest.peakMarker")));
  EXPECT_EQ(text("micTest.decibels"), "-60 dB");
  // A full-scale tone fills the track and puts the marker at its end.
  push(0, 0.06);
  // 0 dB is level 1, so the bar takes the full 200 points, and the marker's offset below is 200 -
  // 1.5.
  EXPECT_EQ(number("micTest.levelBar", ui::prop::width), 200);
  EXPECT_EQ(text("micTest.decibels"), "0 dB");
  auto marker = host->get(byId("micTest.peakMarker"));
  EXPECT_EQ(marker.number(prop::width), 3);
  ASSERT_TRUE(marker.prop(prop::offset));
  EXPECT_EQ(std::get<std::vector<double>>(*marker.prop(prop::offset)), (std::vector<double>{198.5, 0}));
  // The newest reading is the last bar, index 24. Bar 0 still shows the idle level, because 0.06 s
  // is too short to fill the row.
  EXPECT_EQ(number("micTest.bar.24", ui::prop::height), 60);
  EXPECT_EQ(host->get(byId("micTest.bar.24")).color(prop::fill), Color::named("red"));
  EXPECT_EQ(number("micTest.bar.0", ui::prop::height), 6);
  EXPECT_EQ(host->get(byId("micTest.bar.0")).color(prop::fill), Color::named("green"));
  // Half way: half the track.
  push(-30, 0.06);
  // On the scale from -60 to 0, -30 dB is level 0.5: 100 of 200 points, and yellow because it lies
  // between 0.3 and 0.6.
  EXPECT_NEAR(number("micTest.levelBar", ui::prop::width), 100, 0.01);
  EXPECT_EQ(host->get(byId("micTest.bar.24")).color(prop::fill), Color::named("yellow"));

  // Recording: Stop on the record button, Play disabled.
  ASSERT_TRUE(host->tap(byId("micTest.record")));
  EXPECT_EQ(text("micTest.status"), "Recording... speak now");
  EXPECT_EQ(text("micTest.record"), "Stop");
  EXPECT_EQ(text("micTest.monitor"), "Start Monitor");
  EXPECT_EQ(host->get(byId("micTest.statusDot")).color(prop::fill), Color::secondary());
  EXPECT_FALSE(enabled("micTest.play"));
  // 60 buffers of 20 ms, which the saved note reports as 1.2s.
  push(-20, 1.2);
  ASSERT_TRUE(host->tap(byId("micTest.record")));
  EXPECT_EQ(text("micTest.saved"), "Recording saved (1.2s)");
  EXPECT_TRUE(enabled("micTest.play"));
  EXPECT_EQ(text("micTest.status"), "Monitoring input level");

  // Playing: Record disabled, Stop on the play button; the end brings monitoring back.
  ASSERT_TRUE(host->tap(byId("micTest.play")));
  EXPECT_EQ(text("micTest.status"), "Playing back...");
  EXPECT_EQ(text("micTest.play"), "Stop");
  EXPECT_FALSE(enabled("micTest.record"));
  EXPECT_TRUE(enabled("micTest.monitor"));
  // Just longer than the 1.2 s clip, so playback reaches its own end without a tap on Stop.
  host->advance(1.3);
  EXPECT_EQ(text("micTest.status"), "Monitoring input level");
  EXPECT_EQ(text("micTest.play"), "Play");
  EXPECT_TRUE(enabled("micTest.record"));

  // A new recording hides the note and disables Play even though a clip exists.
  ASSERT_TRUE(host->tap(byId("micTest.record")));
  EXPECT_FALSE(host->exists(byId("micTest.saved")));
  EXPECT_FALSE(enabled("micTest.play"));
  ASSERT_TRUE(host->tap(byId("micTest.record")));
  // The monitor button stops monitoring.
  ASSERT_TRUE(host->tap(byId("micTest.monitor")));
  EXPECT_EQ(text("micTest.status"), "Not monitoring");
  EXPECT_EQ(host->get(byId("micTest.monitor")).color(prop::tint), Color::named("blue"));
}

TEST_F(MicrophoneTestScreen, DeviceCard) {
  show();
  open();
  auto card = host->get(byId("micTest.device"));
  // The text is the device's name followed by its type line, and for the default device both read
  // the same.
  EXPECT_EQ(host->textOf(card), "System Default System Default");
  EXPECT_TRUE(host->exists(bySymbol("laptopcomputer")));
  // The page is left and opened again, so the second half checks a page built with no device
  // selected.
  ASSERT_TRUE(host->back());
  devices->setSelectedDevice(std::nullopt);
  open();
  EXPECT_FALSE(host->exists(byId("micTest.device")));
  EXPECT_TRUE(host->exists(byId("micTest.levelCard")));
}

TEST_F(MicrophoneTestScreen, LeavingDuringARecordingLeavesNoClip) {
  show();
  open();
  // Recording is still running when the page is left, so cleanup has to end the capture and remove
  // the unfinished clip.
  ASSERT_TRUE(host->tap(byId("micTest.record")));
  push(-10, 0.5);
  ASSERT_TRUE(host->back());
  host->pump();
  EXPECT_FALSE(fs::exists(clip()));
  EXPECT_FALSE(input->capturing());
  host->advance(3.0);  // no timer of the old tester runs on
  open();
  EXPECT_EQ(testersMade, 2);  // every visit has a fresh tester
  EXPECT_FALSE(host->exists(byId("micTest.saved")));
  EXPECT_FALSE(enabled("micTest.play"));
  EXPECT_EQ(text("micTest.status"), "Monitoring input level");
}

// An output whose sound server is not there: every playback fails at once.
struct UnreachableOutput final : platform::AudioOutput {
  // The completion runs inside play, before it returns, so the tester has to cope with a failure
  // that arrives synchronously.
  void play(std::vector<std::int16_t>, int, Completion done) override { done(platform::PlaybackEnd::failed, "Cannot reach the sound server"); }
  void stop() override {}
};

TEST_F(MicrophoneTestScreen, AFailureIsShownOnTheScreenUntilTheNextOperationGoesThrough) {
  show();
  // Set before open, since the tester picks its output when it is made.
  playbackOutput = std::make_shared<UnreachableOutput>();
  open();
  EXPECT_FALSE(host->exists(byId("micTest.error")));
  ASSERT_TRUE(host->tap(byId("micTest.record")));
  push(-20, 0.5);
  ASSERT_TRUE(host->tap(byId("micTest.record")));
  ASSERT_TRUE(host->tap(byId("micTest.play")));
  host->pump();
  ASSERT_TRUE(host->exists(byId("micTest.error"))) << host->dump();
  EXPECT_EQ(text("micTest.errorText"), "Failed to play recording: Cannot reach the sound server");
  EXPECT_TRUE(host->exists(bySymbol("exclamationmark.triangle.fill")));
  EXPECT_EQ(text("micTest.status"), "Monitoring input level");
  // A monitoring that cannot start says so in the same place.
  ASSERT_TRUE(host->tap(byId("micTest.monitor")));
  // Monitoring is running again after the failed playback, so the tap above stopped it. The next
  // tap is therefore a start, and this makes it fail.
  input->failures["startCapture"] = "device busy";
  ASSERT_TRUE(host->tap(byId("micTest.monitor")));
  EXPECT_EQ(text("micTest.errorText"), "Failed to start monitoring: device busy");
  EXPECT_EQ(text("micTest.status"), "Not monitoring");
  // With the failure removed, the third tap starts monitoring, and that success takes the error
  // row away.
  input->failures.clear();
  ASSERT_TRUE(host->tap(byId("micTest.monitor")));
  EXPECT_FALSE(host->exists(byId("micTest.error")));
}

TEST_F(MicrophoneTestScreen, TheNumberAndTheBarShowTheSameLevel) {
  show();
  open();
  struct Case {
    double decibels;
    double width;
    std::string text;
  };
  // Silence (digital zero, or far below the scale) leaves the bar at its least and reads -60.
  for (const auto& c : std::vector<Case>{{-30, 100, "-30 dB"}, {-200, 4, "-60 dB"}, {-60, 4, "-60 dB"}, {-6, 180, "-6 dB"}}) {
    // Names the level in failure messages, as the cases share the same lines. For -6 dB the level
    // is 54 / 60 = 0.9, hence 180 points.
    SCOPED_TRACE(c.decibels);
    push(c.decibels, 0.1);  // the last reading holds this level only
    EXPECT_NEAR(number("micTest.levelBar", ui::prop::width), c.width, 0.01);
    EXPECT_EQ(text("micTest.decibels"), c.text);
  }
  // No audio for a few readings: both keep the last reading, then both read silent.
  host->advance(0.3);
  EXPECT_EQ(text("micTest.decibels"), "-6 dB");
  // 0.8 s without audio in total, long enough for both displays to drop to silence.
  host->advance(0.5);
  EXPECT_EQ(text("micTest.decibels"), "-60 dB");
  EXPECT_EQ(number("micTest.levelBar", ui::prop::width), 4);
}

}  // namespace
}  // namespace orvale
