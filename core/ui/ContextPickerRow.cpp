/*
 * Builds the parts of the context picker that need no knowledge of the context type: the notice
 * for an empty list, the icon tile and the menu's label. The row's body asks for the notice when
 * no context is visible and for the label otherwise, and the label uses the tile in turn. No state
 * is kept; each call makes new nodes from its arguments.
 */
#include "core/ui/ContextPickerRow.h"

#include "core/ui/IconText.h"

namespace orvale {

using namespace ui;

// The name goes through IconText, so an emoji is drawn as text and a symbol in teal. An empty name
// leaves the tinted square bare.
Node ContextPickerParts::tile(std::string symbol) {
  return ZStack({RoundedRectangle(10).fill(Color::named("teal").opacity(0.15)).frame(40, 40),
                 ui::view(IconText{std::move(symbol), Font::body(), Font::body(), Color::named("teal")})});
}

Node ContextPickerParts::emptyForm() {
  const Color orange = Color::named("orange");
  return HStack({ZStack({RoundedRectangle(10).fill(orange.opacity(0.15)).frame(40, 40),
                         Symbol("exclamationmark.triangle").font(Font::body()).foregroundStyle(orange)}),
                 VStack({LocalizedText("No contexts available").font(Font::callout()).foregroundStyle(Color::secondary()),
                         LocalizedText("Create a context to use as default").font(Font::caption()).foregroundStyle(Color::tertiary())},
                        2, "leading")},
                12);
}

// A chosen identifier that matches no context arrives with hasSelection true and no name. That is
// why the flag is passed apart from the name: such a label reads "None" on a teal pill.
Node ContextPickerParts::label(Context& ctx, bool hasSelection, const std::optional<std::string>& name,
                               const std::optional<std::string>& icon, const std::optional<std::string>& description) {
  const std::string title = name.value_or("None");
  // Only an absent description gets the fallback line; one that is present but empty is shown as
  // it is.
  Node subtitle = description ? Text(*description).lineLimit(1) : LocalizedText("No default context");
  subtitle.font(Font::caption()).foregroundStyle(Color::secondary());

  // The pill's colours follow whether the selection holds a value, not whether it names a context.
  Color pillFill = Color::named("teal");
  if (!hasSelection)
    pillFill = ctx.colorScheme() == ColorScheme::dark ? Color::named("white").opacity(0.08) : Color::named("systemGray6");
  Node pill = HStack({Text(title).font(Font::caption().weighted("medium")).lineLimit(1),
                      Symbol("chevron.up.chevron.down").font(Font::caption2())},
                     4);
  pill.foregroundStyle(hasSelection ? Color::named("white") : Color::secondary())
      .padding("horizontal", 10)
      .padding("vertical", 6)
      .background(RoundedRectangle(8).fill(pillFill))
      .accessibilityIdentifier("contextPill");

  return HStack({tile(icon.value_or("text.bubble")),
                 VStack({Text(title).font(Font::callout().weighted("medium")).foregroundStyle(Color::primary()), subtitle}, 2,
                        "leading"),
                 Spacer(), pill},
                12);
}

}  // namespace orvale
