/*
 * Draws the round dictation button as a stack of circles, marks and captions chosen from four
 * state flags, and wires its tap and long press to the caller's callbacks. The stateless helpers
 * turn the flags into a colour, a gradient and a hint, and the body combines them with four
 * animation values held in the context. Those values move to their end positions when recording
 * starts and back to their initial ones when it stops. The recording wave is a small view of its
 * own, which is handed the current phase and a bar count.
 */
#include "keyboard/views/MainActionButton.h"

#include "keyboard/OrvaleLogoView.h"
#include "keyboard/views/VoiceStyle.h"

#include <cmath>
#include <numbers>

namespace orvale::keyboard {

using namespace ui;

// The row spans one full turn of the sine, so the first and last bars have the same height. With 7
// bars and phase 0, index 0 gives 18, index 1 (a sixth of a turn) about 26.7 and index 3 (half a
// turn) 18 again. The max keeps a single bar from dividing by zero.
double RecordingWaveform::barHeight(int index, int barCount, double phase) {
  const double x = 2 * std::numbers::pi * index / std::max(1, barCount - 1) + phase;
  return 8 + 20 * (std::sin(x) + 1) / 2;
}

Node RecordingWaveform::body(Context&) const {
  std::vector<Node> bars;
  for (int i = 0; i < barCount; ++i)
    bars.push_back(RoundedRectangle(2).fill(Color::named("white")).frame(3, barHeight(i, barCount, phase)));
  return HStack(std::move(bars), 2.5).accessibilityIdentifier("main.waveform");
}

// The order is the rule here: recording hides edit mode, which hides an active link, which hides
// the configured accent. The gradient below tests the flags in the same order, so a change to one
// has to be made in both, or the glow and the face disagree.
Color MainActionButton::stateColor() const {
  if (isTethraRecording) return Color::named("red");
  if (isEditMode) return Color::named("green");
  if (isTethraActive) return Color::named("orange");
  if (isConfigured) return voice::accent();
  return Color::named("orange");
}

Gradient MainActionButton::buttonGradient() const {
  auto pair = [](Color a, Color b) { return Gradient{{a, b}, "topLeading", "bottomTrailing"}; };
  if (isTethraRecording) return pair(Color::named("red"), Color::named("red", 0.8));
  if (isEditMode) return pair(Color::named("green"), Color::named("green", 0.8));
  if (isTethraActive) return pair(Color::named("orange"), Color::named("orange", 0.8));
  if (isConfigured) return pair(voice::accent(), voice::accent().opacity(0.8));
  // Unconfigured and active both report orange as their state colour; here the red second stop
  // tells the unconfigured face apart.
  return pair(Color::named("orange"), Color::named("red", 0.8));
}

std::string MainActionButton::editModeHint(bool isEditMode) { return isEditMode ? "Hold to leave edit mode" : "Hold for edit mode"; }

Node MainActionButton::body(Context& ctx) const {
  auto wavePhase = ctx.state<double>("wavePhase", 0);
  auto pulseScale = ctx.state<double>("pulseScale", 1.0);
  auto ringScale = ctx.state<double>("ringScale", 0.8);
  auto ringOpacity = ctx.state<double>("ringOpacity", 0.6);
  // The renderer runs the repeating animations; headless, their end values stand.
  auto start = [=] {
    // A full turn brings the sine back to where it began, so a repeated run of the wave shows no
    // jump.
    wavePhase.set(2 * std::numbers::pi);
    pulseScale.set(1.15);
    ringScale.set(1.5);
    ringOpacity.set(0);
  };
  // These are the same values the states start with above. Keep the two sets equal, or a second
  // recording would animate from a different place than the first.
  auto reset = [=] {
    wavePhase.set(0);
    pulseScale.set(1.0);
    ringScale.set(0.8);
    ringOpacity.set(0.6);
  };
  const bool recording = isTethraRecording;

  // Layers are pushed from back to front: rings, glow, face, central mark, link badge, caption.
  // The rings step outwards by index: with the initial values the third is 124 wide, at opacity
  // 0.3 and scale 1.0. Once the shared opacity reaches 0, the max stops the outer rings from going
  // negative.
  std::vector<Node> layers;
  if (recording)
    for (int i = 0; i < 3; ++i)
      layers.push_back(Circle()
                           .stroke(Color::named("red", std::max(0.0, ringOpacity.get() - 0.15 * i)), 2)
                           .frame(80 + 22 * i, 80 + 22 * i)
                           .scaleEffect(ringScale.get() + 0.1 * i)
                           .animation("easeOut(1.5).repeatForever(autoreverses:false)")
                           .accessibilityIdentifier("main.ring"));
  const double glowSize = recording ? 145 : 110;
  const Color glow = recording ? Color::named("red") : stateColor();
  layers.push_back(Circle()
                       .fill(Gradient{{glow.opacity(recording ? 0.6 : 0.4), Color::clear()}, "center", "edge"})
                       .set(prop::gradientKind, std::string("radial"))
                       .set(prop::startRadius, 25.0)
                       .set(prop::endRadius, recording ? 85.0 : 60.0)
                       .frame(glowSize, glowSize)
                       .scaleEffect(recording ? pulseScale.get() : 1.0)
                       .accessibilityIdentifier("main.glow"));
  layers.push_back(Circle()
                       .fill(buttonGradient())
                       .frame(80, 80)
                       .shadow(stateColor().opacity(recording ? 0.8 : 0.5), recording ? 15 : 8, 0, 2)
                       .accessibilityIdentifier("main.face"));
  // The central mark depends on configuration before edit mode, so an unconfigured button in edit
  // mode still shows the warning triangle.
  if (recording)
    layers.push_back(ui::view(RecordingWaveform{wavePhase.get(), 7}));
  else if (isConfigured && isEditMode)
    layers.push_back(Symbol("pencil").font(Font::system(34, "semibold")).foregroundStyle(Color::named("white")));
  else if (isConfigured)
    layers.push_back(ui::view(OrvaleLogoView{}).frame(105, 105).foregroundStyle(Color::named("white")));
  else
    layers.push_back(
        Symbol("exclamationmark.triangle.fill").font(Font::system(34, "semibold")).foregroundStyle(Color::named("white")));
  // An offset of 28 both ways is about 39.6 from the centre, which puts the badge on the rim of
  // the face, whose radius is 40. It gives way to the rings and wave while recording.
  if (isTethraActive && !recording)
    layers.push_back(ZStack({Circle().fill(Color::named("orange")).frame(18, 18),
                             Symbol("link").font(Font::system(10, "bold")).foregroundStyle(Color::named("white"))})
                         .offset(28, -28)
                         .accessibilityIdentifier("main.tethraBadge"));
  if (recording)
    layers.push_back(
        Text("Click to stop").font(Font::system(10, "medium")).foregroundStyle(Color::named("red", 0.9)).offset(0, 56));
  else if (isEditMode)
    layers.push_back(
        Text("Edit text").font(Font::system(10, "medium")).foregroundStyle(Color::named("green", 0.9)).offset(0, 56));

  // The callbacks are copied so that the handlers own them and do not point back into this view
  // value, which may be gone by the time of a tap.
  auto tap = action;
  auto longPress = onLongPress;
  Node button = Button(
                    [tap] {
                      // The sound comes first and plays even with no callback set; the check
                      // matters because calling an empty std::function throws.
                      voice::firmSound();
                      if (tap) tap();
                    },
                    ZStack(std::move(layers)))
                    .buttonStyle("plain",
                                 [](Node label, bool pressed) {
                                   return label.scaleEffect(pressed ? 0.92 : 1.0)
                                       .animation("spring(response:0.3,dampingFraction:0.6)");
                                 })
                    .onLongPressGesture(kLongPressDuration, kLongPressMovement,
                                        [longPress] {
                                          voice::firmSound();
                                          if (longPress) longPress();
                                        })
                    .accessibilityLabel(recording ? "Stop dictation" : !isConfigured ? "Set up dictation"
                                                                     : isEditMode    ? "Dictate an edit"
                                                                                     : "Dictate")
                    .accessibilityHint(editModeHint(isEditMode))
                    .accessibilityIdentifier("voice.main");
  // A button that first appears with a recording already under way has no change to react to, so
  // the animation is started here; later starts and stops go through the change handler below.
  button.onAppear([recording, start] {
    if (recording) start();
  });
  button.onChange<bool>(recording, [start, reset](const bool&, const bool& now) {
    if (now)
      start();
    else
      reset();
  });
  return button;
}

}  // namespace orvale::keyboard
