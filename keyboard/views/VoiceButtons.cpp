/*
 * Turns the fields of each voice control into a tree of UI nodes. Most bodies only choose colours,
 * texts and an identifier and hand them to one of two helpers, one for round buttons and one for
 * capsules; the arch's button lays out its own disc and label. The tap action travels with them,
 * in some capsules wrapped so that a sound comes first. Nothing here keeps state or reads the
 * context.
 */
#include "keyboard/views/VoiceButtons.h"

#include "core/ui/IconText.h"
#include "keyboard/views/VoiceStyle.h"
#include "platform/text/TextDocumentProxy.h"
#include "platform/text/Text.h"

namespace orvale::keyboard {

using namespace ui;

namespace {

// A circular button with a symbol that shrinks a little while pressed.
Node circleButton(std::function<void()> action, Color fill, std::string symbol, Color symbolColor, std::string id) {
  return Button(std::move(action), ZStack({Circle().fill(fill).frame(40, 40),
                                           Symbol(std::move(symbol)).font(Font::system(16, "semibold")).foregroundStyle(symbolColor)}))
      .buttonStyle("plain", [](Node label, bool pressed) {
        // The scale is put on the whole label, so disc and symbol shrink together: the disc from
        // 40 to 36.
        return label.scaleEffect(pressed ? 0.9 : 1.0).animation("spring(response:0.25,dampingFraction:0.825)");
      })
      .accessibilityIdentifier(std::move(id));
}

// Callers fill this by position, so the order of the fields matters: swapping two of one type,
// such as textSize and spacing, would still compile.
struct Capsule {
  std::string symbol;
  double symbolSize;
  std::string symbolWeight;
  std::string text;
  std::string textWeight;
  double textSize;
  double spacing;
  Color foreground;
  Color fill;
  double padH, padV;
};

Node capsuleButton(const Capsule& c, std::function<void()> tap, std::string id) {
  // The padding comes before the background so that the fill covers the padded area too. The shape
  // needs its ui:: prefix because plain Capsule means the struct above.
  return Button(std::move(tap),
                HStack({Symbol(c.symbol).font(Font::system(c.symbolSize, c.symbolWeight)),
                        Text(c.text).font(Font::system(c.textSize, c.textWeight))},
                       c.spacing)
                    .foregroundStyle(c.foreground)
                    .padding("horizontal", c.padH)
                    .padding("vertical", c.padV)
                    .background(ui::Capsule().fill(c.fill)))
      .buttonStyle("plain")
      .accessibilityIdentifier(std::move(id));
}

// The capsules that click before they act.
std::function<void()> withLightSound(std::function<void()> action) {
  return [action = std::move(action)] {
    voice::lightSound();
    // Calling an empty std::function throws, so a button without an action just clicks.
    if (action) action();
  };
}

}  // namespace

// As everywhere a context's icon is shown: a symbol's name is drawn as the symbol, anything else as text.
bool ArchModeButton::drawsIconAsText(const std::string& icon) { return !isSymbolIconName(icon); }

Node ArchModeButton::body(Context&) const {
  Node glyph = drawsIconAsText(icon) ? Text(icon).font(Font::system(18))
                                     : Symbol(icon).font(Font::system(16, "medium")).foregroundStyle(Color::white(1, 0.9));
  // Being active changes only the disc, from faint white to a quarter-strength accent; glyph and
  // label stay as they are.
  return Button(action, VStack({ZStack({Circle().fill(isActive ? accentColor.opacity(0.25) : Color::white(1, 0.1)).frame(44, 44),
                                        glyph}),
                                Text(label).font(Font::system(9, "medium")).foregroundStyle(Color::white(1, 0.6))},
                               4))
      .buttonStyle("plain")
      .accessibilityIdentifier("arch." + label);
}

// A missing type and a value outside the list both give false, so Enter falls back to the blue
// return look.
bool EnterButton::isActionReturnKey(std::optional<int> type) {
  namespace R = platform::ReturnKeyType;
  if (!type) return false;
  switch (*type) {
    case R::go: case R::join: case R::route: case R::search: case R::send: case R::done: return true;
    default: return false;
  }
}

Node EnterButton::body(Context&) const {
  if (isActionReturnKey(returnKeyType))
    return circleButton(action, Color::named("green"), "arrow.up", Color::named("white"), "voice.enter");
  return circleButton(action, Color::named("blue", 0.2), "return", Color::named("blue"), "voice.enter");
}

Node ClearButton::body(Context&) const {
  return circleButton(action, Color::named("red", 0.2), "xmark", Color::named("red"), "voice.clear");
}

Node KeyboardSwitchButton::body(Context&) const {
  return capsuleButton({"keyboard", 11, "", "Keyboard", "medium", 12, 5, voice::accent(), voice::accent().opacity(0.15), 12, 8},
                       withLightSound(action), "voice.keyboardSwitch");
}

Node InsertLastButton::body(Context&) const {
  return capsuleButton(
      {"doc.on.clipboard", 11, "", "Insert", "medium", 12, 5, voice::accent(), voice::accent().opacity(0.15), 12, 8},
      withLightSound(action), "voice.insertLast");
}

// The count is printed as it is, so 0 would show a badge reading 0.
Node PendingBadge::body(Context&) const {
  return capsuleButton({"waveform.badge.exclamationmark", 11, "", std::to_string(count), "semibold", 12, 5,
                        Color::named("orange"), Color::named("orange", 0.15), 10, 6},
                       withLightSound(action), "voice.pending");
}

// The action goes in unwrapped here, so this capsule adds no click of its own.
Node TethraCornerButton::body(Context&) const {
  return capsuleButton({"link", 10, "semibold", "Link", "medium", 10, 4, Color::named("orange", 0.8),
                        Color::named("orange", 0.1), 8, 5},
                       action, "voice.link");
}

}  // namespace orvale::keyboard
