/*
 * Builds the microphone test page as a node tree from the current state. The static helpers turn a
 * device or a level between 0 and 1 into text, sizes and colours, and body feeds them with
 * readings from a MicrophoneTester held as the page's state object. Readings come out of the
 * tester's getters during a build, while button taps go back to it as member function calls.
 * Monitoring starts when the page appears, and the tester is cleaned up when it disappears. The
 * view itself keeps one piece of state, the measured track width, because the level bar and peak
 * marker are placed from it.
 */
#include "app/screens/settings/MicrophoneTestView.h"

#include "app/audio/AudioDeviceManager.h"
#include "app/screens/root/SheetFrame.h"
#include "app/audio/MicrophoneTester.h"
#include "core/models/AudioInputDevice.h"
#include "platform/RawEnum.h"

#include <algorithm>
#include <cctype>

namespace orvale {

using namespace ui;

// The system default is answered first, so its own device type never reaches the line. Otherwise
// the raw value is recased byte by byte, and inner capitals are lowered too: "fooBar" would read
// "Foobar". An empty raw value stays empty.
std::string MicrophoneTestView::typeLine(const AudioInputDevice& device) {
  if (device.isSystemDefault()) return "System Default";
  std::string raw(platform::rawValue(device.deviceType));
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // toupper and tolower need a value that fits an unsigned char. A plain char may be negative
    // for bytes above 127, and passing that on would be undefined behaviour.
    const auto c = static_cast<unsigned char>(raw[i]);
    raw[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return raw;
}

// On a 200-point track a level of 0.5 gives 100, while 0.01 gives 2 and is raised to 4. The floor
// also covers the first build, when the track width is still 0. There is no upper limit, so the
// bar stays inside the track for levels up to 1.
double MicrophoneTestView::levelBarWidth(double trackWidth, double level) { return std::max(trackWidth * level, 4.0); }

bool MicrophoneTestView::showsPeakMarker(double peak) { return peak > 0.1; }

// Levels up to 0.1 share the minimum, since 0.1 × 60 is 6. A level of 1 gives 60, the height body
// sets for the waveform row, so the two numbers have to change together.
double MicrophoneTestView::barHeight(double level) { return std::max(level * 60, 6.0); }

Color MicrophoneTestView::barColor(double level) {
  if (level < 0.3) return Color::named("green");
  if (level < 0.6) return Color::named("yellow");
  if (level < 0.8) return Color::named("orange");
  return Color::named("red");
}

namespace {

// Shared by the track, the bar, the peak marker and the stack around them, so the layers cover
// each other exactly in height.
constexpr double meterHeight = 28;

Node micTestCard(std::vector<Node> content, const std::string& id) {
  // Full width, as its shapes and spacers make it where stacks grow to their greediest child.
  return VStack(std::move(content), 12)
      .maxWidthInfinity()
      .padding()
      .background(RoundedRectangle(16).fill(Color::secondary().opacity(0.08)))
      .accessibilityIdentifier(id);
}

Node micTestButtonLabel(const std::string& title, const std::string& symbol) {
  return Label(title, symbol).font(Font::headline()).maxWidthInfinity().padding("vertical", 14);
}

}  // namespace

Node MicrophoneTestView::body(Context& ctx) const {
  // The factory's inputs are copied into locals, so the lambda below holds no pointer to this view
  // value. The clock is captured by address and has to outlive the tester.
  auto make = makeTester;
  auto executor = ctx.runtime().executor();
  platform::Clock* clock = &ctx.clock();
  auto& tester = ctx.stateObject<MicrophoneTester>("tester", [make, executor, clock] {
    if (make) return make();
    MicrophoneTester::Dependencies deps;
    deps.executor = executor;
    deps.clock = clock;
    return MicrophoneTester::make(std::move(deps));
  });
  // Button actions hold the tester weakly, so a handler that outlives the page does not keep the
  // tester alive.
  std::weak_ptr<MicrophoneTester> weak = tester.weak_from_this();
  // Turns a tester operation into a button action. The lock keeps the tester alive for the length
  // of the call, and a tap that comes after it is gone does nothing.
  auto act = [weak](void (MicrophoneTester::*operation)()) {
    return [weak, operation] {
      if (auto t = weak.lock()) ((*t).*operation)();
    };
  };
  // The manager may be null, in which case there is nothing to observe and the device card is left
  // out.
  if (audioDeviceManager) ctx.observe(*audioDeviceManager);
  auto trackWidth = ctx.state<double>("trackWidth", 0.0);

  std::vector<Node> column;

  // --- Device ---
  if (audioDeviceManager && audioDeviceManager->selectedDevice()) {
    const auto& device = *audioDeviceManager->selectedDevice();
    column.push_back(HStack({Symbol(std::string(iconName(device.deviceType))).font(Font::title2()).foregroundStyle(Color::named("teal")),
                             VStack({Text(device.name).font(Font::headline()),
                                     Text(typeLine(device)).font(Font::caption()).foregroundStyle(Color::secondary())
                                         .accessibilityIdentifier("micTest.typeLine")},
                                    2, "leading"),
                             Spacer()},
                            12)
                         .maxWidthInfinity()
                         .padding()
                         .background(RoundedRectangle(12).fill(Color::secondary().opacity(0.1)))
                         .accessibilityIdentifier("micTest.device"));
  }

  // --- Input level ---
  const double width = trackWidth.get();
  // Order matters here: a ZStack draws later children over earlier ones, so the track comes first,
  // then the bar, then the marker.
  std::vector<Node> meter;
  meter.push_back(RoundedRectangle(8)
                      .fill(Color::secondary().opacity(0.2))
                      .frame(std::nullopt, meterHeight)
                      .onWidthChange([trackWidth](double w) {
                        // An unchanged width is not written back, so a layout that changes nothing
                        // causes no state write. Negative reports are dropped.
                        if (w >= 0 && w != trackWidth.get()) trackWidth.set(w);
                      })
                      .accessibilityIdentifier("micTest.levelTrack"));
  meter.push_back(RoundedRectangle(8)
                      .fill(Gradient{{Color::named("green"), Color::named("yellow"), Color::named("orange"), Color::named("red")},
                                     "leading", "trailing"})
                      .frame(levelBarWidth(width, tester.normalizedLevel()), meterHeight)
                      .animation("easeOut(0.05)")
                      .accessibilityIdentifier("micTest.levelBar"));
  // The marker is 3 points wide, so moving it left by 1.5 centres it on the peak: at a peak of 1
  // on a 200-point track its offset is 198.5.
  if (showsPeakMarker(tester.peakLevel()))
    meter.push_back(Rectangle()
                        .fill(Color::white(1, 0.8))
                        .frame(3, meterHeight)
                        .offset(width * tester.peakLevel() - 1.5, 0)
                        .animation("easeOut(0.1)")
                        .accessibilityIdentifier("micTest.peakMarker"));
  char decibels[32];
  // Rounded to whole decibels, so -29.6 reads "-30 dB". The size argument bounds the write to the
  // buffer.
  std::snprintf(decibels, sizeof decibels, "%.0f dB", tester.decibelLevel());
  column.push_back(micTestCard(
      {Text("Input Level").font(Font::caption()).foregroundStyle(Color::secondary()),
       ZStack(std::move(meter), "leading").frame(std::nullopt, meterHeight).maxWidthInfinity().accessibilityIdentifier("micTest.meter"),
       HStack({Text("Silent").font(Font::caption2()).foregroundStyle(Color::secondary()), Spacer(),
               Text(decibels).font(Font::caption()).monospacedDigit().foregroundStyle(Color::secondary())
                   .accessibilityIdentifier("micTest.decibels"),
               Spacer(), Text("Loud").font(Font::caption2()).foregroundStyle(Color::secondary())})},
      "micTest.levelCard"));

  // --- Waveform: newest on the right ---
  const auto& levels = tester.waveformLevels();
  std::vector<Node> bars;
  // The loop runs over the fixed count and not over the readings, so the row keeps the same number
  // of bars when fewer readings exist. Missing ones are drawn at the idle level.
  for (std::size_t i = 0; i < MicrophoneTester::waveformCount; ++i) {
    const double v = i < levels.size() ? levels[i] : MicrophoneTester::idleWaveformLevel;
    // Each bar in a slot of the row's width that may shrink: the 25 share the row equally.
    bars.push_back(ZStack({RoundedRectangle(3)
                               .fill(barColor(v))
                               .frame(std::nullopt, barHeight(v))
                               .maxWidthInfinity()
                               .animation("easeOut(0.08)")
                               .accessibilityIdentifier("micTest.bar." + std::to_string(i))})
                       .frameLimits(0.0, ui::infinity, {}, {})
                       .id(std::to_string(i)));
  }
  column.push_back(micTestCard({Text("Waveform").font(Font::caption()).foregroundStyle(Color::secondary()),
                                HStack(std::move(bars), 4).frame(std::nullopt, 60).maxWidthInfinity().accessibilityIdentifier("micTest.waveform")},
                               "micTest.waveformCard"));

  // --- Status ---
  const bool monitoring = tester.isMonitoring();
  // Green stands for monitoring alone: the dot is grey during a recording as well as when the
  // tester is idle.
  column.push_back(HStack({Circle().fill(monitoring ? Color::named("green") : Color::secondary()).frame(10, 10)
                               .accessibilityIdentifier("micTest.statusDot"),
                           Text(tester.statusText()).font(Font::callout())
                               .foregroundStyle(monitoring ? Color::primary() : Color::secondary())
                               .accessibilityIdentifier("micTest.status")},
                          8));

  // --- What went wrong with the last thing asked for ---
  if (const auto& error = tester.errorMessage())
    column.push_back(HStack({Symbol("exclamationmark.triangle.fill").foregroundStyle(Color::named("orange")),
                             Text(*error).font(Font::caption()).foregroundStyle(Color::secondary())
                                 .accessibilityIdentifier("micTest.errorText"),
                             Spacer()},
                            8, "top")
                         .maxWidthInfinity()
                         .accessibilityIdentifier("micTest.error"));

  // --- Controls ---
  Node monitor = Button(monitoring ? act(&MicrophoneTester::stopMonitoring) : act(&MicrophoneTester::startMonitoring),
                        monitoring ? micTestButtonLabel("Stop Monitor", "stop.fill") : micTestButtonLabel("Start Monitor", "waveform"))
                     .buttonStyle("bordered")
                     .tint(Color::named(monitoring ? "orange" : "blue"))
                     .accessibilityIdentifier("micTest.monitor");
  const bool recording = tester.isRecording();
  const bool playing = tester.isPlaying();
  // One button starts and stops, and its action is picked at build time from the same flag as its
  // label, so the two agree. It is disabled during playback, so a recording cannot be started from
  // here until the clip ends or is stopped.
  Node record = Button(recording ? act(&MicrophoneTester::stopTestRecording) : act(&MicrophoneTester::startTestRecording),
                       recording ? micTestButtonLabel("Stop", "stop.circle.fill") : micTestButtonLabel("Record", "record.circle"))
                    .buttonStyle("borderedProminent")
                    .tint(Color::named("red"))
                    .disabled(playing)
                    .accessibilityIdentifier("micTest.record");
  // While a clip plays this is the stop button, so hasRecording must stay true during playback for
  // it to remain tappable.
  Node play = Button(playing ? act(&MicrophoneTester::stopPlayback) : act(&MicrophoneTester::playRecording),
                     playing ? micTestButtonLabel("Stop", "stop.fill") : micTestButtonLabel("Play", "play.fill"))
                  .buttonStyle("bordered")
                  .disabled(!tester.hasRecording() || recording)
                  .accessibilityIdentifier("micTest.play");
  column.push_back(VStack({std::move(monitor), HStack({std::move(record), std::move(play)}, 16)}, 16));

  // --- Saved note ---
  if (tester.hasRecording())
    column.push_back(HStack({Symbol("checkmark.circle.fill").foregroundStyle(Color::named("green")),
                             Text("Recording saved (" + tester.recordingDuration() + ")").font(Font::caption()).foregroundStyle(Color::secondary())},
                            8)
                         .accessibilityIdentifier("micTest.saved"));
  column.push_back(Spacer(20));

  Node content = ZStack({screenBackground(ctx), ScrollView(VStack(std::move(column), 24).maxWidthInfinity().padding()).maxWidthInfinity()});
  // Appearing goes through the weak handler, whereas disappearing needs the owning pointer
  // captured below.
  content.navigationTitle("Test Microphone")
      .onAppear(act(&MicrophoneTester::startMonitoring))
      // The page's state may be gone before its disappearance is run: the hook keeps the
      // tester until then, so the clip is always deleted.
      .onDisappear([owned = tester.shared_from_this()] { owned->cleanup(); });
  return content;
}

}  // namespace orvale
