/*
 * Turns the current processing step, a plain string, into a one-line banner with an icon, the
 * status text and up to two buttons. The colour and the icon are each picked by comparing the same
 * step names, and the body then adds the buttons that fit the step. The view keeps no state: what
 * it shows follows from the status it was given.
 */
#include "keyboard/views/StatusBanner.h"

namespace orvale::keyboard {

using namespace ui;

namespace {
// Shared by the colour and the icon, so a new working step added here gets both the blue
// background and the spinner.
bool isWorking(const std::string& step) {
  return step == "transcribing" || step == "formatting" || step == "translating" || step == "retrying";
}
}  // namespace

// An idle or unknown step falls through to a clear colour.
Color StatusBanner::statusColor() const {
  const auto& step = status.currentStep;
  if (step == "streaming") return Color::named("orange");
  if (isWorking(step)) return Color::named("blue");
  if (step == "complete") return Color::named("green");
  if (step == "failed") return Color::named("red");
  return Color::clear();
}

Node StatusBanner::body(Context&) const {
  const auto& step = status.currentStep;
  const Font iconFont = Font::system(12, "semibold");
  // An unknown step gets the dotted circle, so the row has an icon whatever the string is.
  Node icon = step == "streaming" ? Symbol("waveform").font(iconFont).set(prop::symbolEffect, std::string("pulse"))
              : isWorking(step)   ? ProgressView().tint(Color::named("white")).scaleEffect(0.7)
              : step == "complete" ? Symbol("checkmark.circle.fill").font(iconFont)
              : step == "failed"   ? Symbol("xmark.circle.fill").font(iconFont)
                                   : Symbol("circle.dotted").font(iconFont);
  // The spacer takes up the free width, which pushes the buttons added below to the far end.
  std::vector<Node> row{std::move(icon),
                        Text(status.displayText()).font(Font::system(12, "medium")).lineLimit(1).accessibilityIdentifier("banner.text"),
                        Spacer()};
  if (step == "failed")
    row.push_back(Button(onRetry, Text("Retry")
                                      .font(Font::system(11, "semibold"))
                                      .foregroundStyle(Color::named("white"))
                                      .padding("horizontal", 10)
                                      .padding("vertical", 4)
                                      .background(Capsule().fill(Color::named("blue"))))
                      .buttonStyle("plain")
                      .accessibilityIdentifier("banner.retry"));
  // A failure gets both buttons, Retry first, and a completed step gets this one alone; while work
  // is still going on there is neither.
  if (step == "complete" || step == "failed")
    row.push_back(Button(onDismiss, Symbol("xmark").font(Font::system(10, "bold")).foregroundStyle(Color::white(1, 0.6)))
                      .buttonStyle("plain")
                      .accessibilityIdentifier("banner.dismiss"));
  return HStack(std::move(row), 10)
      .foregroundStyle(Color::named("white"))
      .padding("horizontal", 12)
      .padding("vertical", 8)
      .background(RoundedRectangle(10).fill(statusColor().opacity(0.9)))
      .accessibilityIdentifier("banner");
}

}  // namespace orvale::keyboard
