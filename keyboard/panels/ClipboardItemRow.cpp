/*
 * Lays out one clipboard item as a card: a main button with badge and texts, and beside it a strip
 * of small buttons built from whichever action closures are set. All of these taps pass through
 * one wrapper that adds the feedback, and the look of the badge follows from the item's source
 * alone.
 */
#include "keyboard/panels/ClipboardItemRow.h"

#include "core/ui/KeyboardHaptics.h"

namespace orvale::keyboard {

using namespace ui;

namespace {

struct SourceLook {
  const char* symbol;
  const char* color;
};

SourceLook lookOf(ClipboardItemSource source) {
  switch (source) {
    case ClipboardItemSource::transcription: return {"waveform", "blue"};
    case ClipboardItemSource::custom: return {"text.quote", "purple"};
    case ClipboardItemSource::system: return {"doc.on.clipboard", "green"};
  }
  // A value outside the enumerators gets the transcription look.
  return {"waveform", "blue"};
}

}  // namespace

Node ClipboardItemRow::body(Context& ctx) const {
  auto s = services;
  // Both captures are copies, so the returned closure does not depend on this row still existing.
  // Null services only make the tap silent, and an empty action still gives the feedback.
  auto withFeedback = [s](std::function<void()> action) {
    return [s, action] {
      if (s) s->playSound(KeyboardHaptics::lightSoundID);
      if (action) action();
    };
  };
  const SourceLook look = lookOf(item.source);
  const Color tint = Color::named(look.color);
  Node badge = ZStack({Circle().fill(tint.opacity(0.2)), Symbol(look.symbol).font(Font::system(14, "medium")).foregroundStyle(tint)})
                   .frame(36, 36);
  Node texts = VStack({Text(item.previewText()).font(Font::system(14, "medium")).foregroundStyle(Color::white(1)).lineLimit(2),
                       Text(item.timeAgoText(ctx.clock().now())).font(Font::system(11, "regular")).foregroundStyle(Color::white(1, 0.5))},
                      2, "leading");
  Node main = Button(withFeedback(onTap), HStack({std::move(badge), std::move(texts), Spacer()}, 12).maxWidthInfinity())
                  .buttonStyle("plain")
                  .maxWidthInfinity()
                  .accessibilityIdentifier(identifier);

  std::vector<Node> actions;
  // Capturing by reference is enough because this runs only within body; withFeedback copies the
  // closure that the button keeps. An identifier of "row" with ".pin" gives "row.pin".
  auto action = [&](const std::function<void()>& closure, const char* symbol, Color color, const char* suffix) {
    if (!closure) return;
    actions.push_back(Button(withFeedback(closure), Symbol(symbol).font(Font::system(16)).foregroundStyle(color).frame(32, 32))
                          .buttonStyle("plain")
                          .accessibilityIdentifier(identifier + suffix));
  };
  action(onPin, "pin", Color::white(1, 0.5), ".pin");
  action(onUnpin, "pin.slash", Color::named("yellow"), ".unpin");
  action(onDelete, "trash", Color::named("red", 0.7), ".delete");

  Node card = HStack({std::move(main), HStack(std::move(actions), 12)}, 12)
                  .maxWidthInfinity()
                  .padding("horizontal", 12)
                  .padding("vertical", 10)
                  .background(RoundedRectangle(10).fill(Color::white(1, 0.08)));
  // The margin is a stack of its own: a node's padding is one layer, inside its background.
  return HStack({std::move(card)}).maxWidthInfinity().padding("horizontal", 16);
}

}  // namespace orvale::keyboard
