/*
 * Draws the shared pieces of the local-engine cards and assembles them. A card hands its header,
 * working section and feature labels to localEngineCard, which stacks them inside the frame; the
 * switch, download progress and action button are used within the working section. Each piece is a
 * plain value whose body builds nodes from its fields, so nothing is remembered between drawings.
 * What a press or a switch does is left to the callback or binding passed in.
 */
#include "core/ui/LocalEngineCard.h"

#include "core/ui/WhisperKitCard.h"

namespace orvale {

using namespace ui;

// The calls change the column node itself, so padding, corner radius and fill belong to one node.
// The fill is chosen anew from the colour scheme each time the body is built.
Node LocalEngineCardFrame::body(Context& ctx) const {
  const Color fill = ctx.colorScheme() == ColorScheme::dark ? Color::named("white").opacity(0.05) : Color::named("white");
  Node column = VStack(content, 12, "leading");
  column.padding(16)
      .background(ColorView(fill))
      .clipShape("roundedRectangle", 12)
      .overlay(RoundedRectangle(12).stroke(Color::secondary().opacity(0.2), 1));
  return column;
}

Node LocalEngineStatusBadge::body(Context&) const {
  // A badge keeps its one line on a narrow screen; the title beside it wraps instead.
  Node label = LocalizedText(text).font(Font::caption().weighted("medium"));
  // Both the text and the row around it are held at their natural width, so neither the words nor
  // the checkmark give way when space is short.
  label.set(prop::fixedSizeHorizontal, true);
  return HStack({Symbol("checkmark.circle.fill").font(Font::caption()), std::move(label)}, 4)
      .set(prop::fixedSizeHorizontal, true)
      .foregroundStyle(color)
      .padding("horizontal", 8)
      .padding("vertical", 4)
      .background(ColorView(color.opacity(0.15)))
      .clipShape("capsule");
}

Node LocalEngineCardHeader::body(Context&) const {
  Node tile = Symbol(icon);
  tile.font(Font::title2())
      .foregroundStyle(iconColor)
      .frame(36, 36)
      .background(ColorView(iconColor.opacity(0.15)))
      .clipShape("roundedRectangle", 8);
  Node titleText = LocalizedText(title).font(Font::headline());
  // Without a tag the title stands alone, not in a row of one.
  Node titleRow = titleTag ? HStack({titleText, *titleTag}, 6) : titleText;
  Node titles = VStack({titleRow, LocalizedText(subtitle).font(Font::caption()).foregroundStyle(Color::secondary())}, 2,
                       "leading");
  // The spacer takes the free width, which keeps the titles at the leading edge and pushes a
  // badge, appended after it, to the far end.
  std::vector<Node> row{tile, titles, Spacer()};
  if (badge) row.push_back(piece(*badge, "LocalEngineStatusBadge"));
  return HStack(std::move(row), 12);
}

Node LocalEngineUnavailableRow::body(Context&) const {
  // A reason marked verbatim is not looked up as a localised phrase; the default detail is.
  Node detailText = detailVerbatim ? Text(detail) : LocalizedText(detail);
  return HStack({Symbol("xmark.circle").foregroundStyle(Color::secondary()),
                 VStack({LocalizedText(title).font(Font::subheadline()).foregroundStyle(Color::secondary()),
                         detailText.font(Font::caption()).foregroundStyle(Color::tertiary())},
                        2, "leading")},
                12);
}

Node LocalEngineFeatureLabels::body(Context&) const {
  std::vector<Node> items;
  for (auto& [title, symbol] : labels) items.push_back(Label(title, symbol));
  Node row = HStack(std::move(items), 16);
  row.font(Font::caption()).foregroundStyle(Color::secondary());
  return row;
}

// With a symbol, the flag decides which side of the title it stands on; without one, the flag and
// the symbol font have no effect. The action is copied into the button because the body is const
// and may be built more than once.
Node LocalEngineActionButton::body(Context&) const {
  std::vector<Node> content;
  Node titleText = LocalizedText(title).font(font);
  if (symbol) {
    Node image = Symbol(*symbol);
    if (symbolFont) image.font(*symbolFont);
    content = symbolAfterTitle ? std::vector<Node>{titleText, image} : std::vector<Node>{image, titleText};
  } else {
    content = {titleText};
  }
  // The outer spacers stretch the label across the card and centre the inner row, so the coloured
  // background spans the full width.
  Node label = HStack({Spacer(), HStack(std::move(content)), Spacer()});
  label.foregroundStyle(foreground)
      .padding("vertical", verticalPadding)
      .background(ColorView(background))
      .clipShape("roundedRectangle", cornerRadius);
  Node button = Button(action, std::move(label));
  button.buttonStyle("plain");
  return button;
}

// The arguments are taken by value and moved into the frame's column, whose order is fixed here
// for the cards that use it.
Node localEngineCard(LocalEngineCardHeader header, Node section, LocalEngineFeatureLabels features) {
  return piece(LocalEngineCardFrame{{piece(std::move(header), "LocalEngineCardHeader"), Divider(), std::move(section),
                                     piece(std::move(features), "LocalEngineFeatureLabels")}},
               "LocalEngineCardFrame");
}

Node localEngineSwitch(std::string label, Color tint, Binding<bool> isOn) {
  // The label is copied here and moved on the next line, so the two lines must keep this order.
  // The second use stores the same words on the toggle node itself, where a search by kind and
  // text finds it.
  Node toggle = Toggle(LocalizedText(label).font(Font::subheadline()), std::move(isOn));
  toggle.set(prop::text, std::move(label)).tint(std::move(tint));
  return toggle;
}

// Progress is a fraction of 1: 0.42 fills 42 % of the bar and reads "42%". The size and percentage
// use digits of equal width, so the line does not shift as the numbers change. Cancelling just
// calls onCancel; the display changes when the caller supplies new values.
Node localEngineDownloadProgress(const std::string& what, double progress, std::int64_t bytes, Color tint,
                                 std::function<void()> onCancel) {
  Font digits = Font::caption();
  digits.monospacedDigit = true;
  const Color red = Color::named("red");
  return VStack({VStack({Text("Downloading " + what + "...").font(Font::subheadline()), ProgressView(progress, 1.0).tint(tint),
                         HStack({Text(whisperDownloadedSizeText(bytes)).font(digits).foregroundStyle(Color::secondary()), Spacer(),
                                 Text(whisperPercentText(progress)).font(digits).foregroundStyle(Color::secondary())})},
                        4, "leading"),
                 piece(LocalEngineActionButton{"Cancel", Font::subheadline().weighted("medium"), std::nullopt, false, std::nullopt, red, 10,
                                               red.opacity(0.1), 10, std::move(onCancel)},
                       "LocalEngineActionButton")},
                12, "leading");
}

}  // namespace orvale
