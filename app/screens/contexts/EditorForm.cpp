/*
 * Builds the nodes that an editor's form is put together from. Nothing here keeps state: values
 * come in as arguments or bindings, and a user's action goes back out through a binding's setter
 * or a callback. The swatch ring, the symbol's tint and the Save button's enabled state are worked
 * out once, while the nodes are built, so the form has to be built again to show a change in them.
 * An editor gathers its header, fields and cards into a vector and hands that to the frame last,
 * which adds the scrolling, background, title and toolbar.
 */
#include "app/screens/contexts/EditorForm.h"

#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/PresetGradient.h"

#include <algorithm>
#include <iterator>

namespace orvale {

using namespace ui;

Node EditorForm::frame(std::vector<Node> form, Frame frame) {
  Node content = ScrollView(VStack(std::move(form), 24).padding(16)).set(prop::showsIndicators, true);
  // The modifiers change `content` in place, which is why the result of this chain can be dropped
  // and the same node returned at the end.
  content.background(ColorView(AppTheme::darkBase()).set(prop::ignoresSafeArea, true))
      .navigationTitle(std::move(frame.title))
      .set(prop::navigationBarTitleDisplayMode, std::string("inline"));
  // An empty `cancel` means no Cancel item at all, rather than a disabled one. The prefix is read
  // again for Save below, so it is joined to the suffix here and not moved from.
  if (frame.cancel)
    content.toolbar("cancellationAction", Button("Cancel", std::move(frame.cancel)).accessibilityIdentifier(frame.idPrefix + ".cancel"));
  // Save is added whatever the draft holds and only disabled while it cannot be stored. `canSave`
  // is a plain bool taken when the frame is built, so the caller must work it out anew on each
  // build.
  content.toolbar("confirmationAction", Button(std::move(frame.save), Text("Save").fontWeight("semibold"))
                                            .disabled(!frame.canSave)
                                            .accessibilityIdentifier(frame.idPrefix + ".save"));
  return content;
}

Node EditorForm::title(std::string text) {
  return Text(std::move(text)).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary());
}

Node EditorForm::header(Node tile, std::function<void()> openIconPicker, std::string iconId, std::vector<Node> rows) {
  Node iconButton = Button(
                        [openIconPicker = std::move(openIconPicker)] {
                          HapticManager::selection();
                          openIconPicker();
                        },
                        VStack({std::move(tile), Text("Click to change icon").font(Font::caption()).foregroundStyle(Color::secondary())}, 8))
                        .buttonStyle("plain")
                        .accessibilityIdentifier(std::move(iconId));
  // The icon button goes in front of the caller's rows, so it ends up on top of the card. `rows`
  // came in by value, and the caller's own vector is untouched unless it was moved in.
  rows.insert(rows.begin(), std::move(iconButton));
  return VStack(std::move(rows), 16)
      .padding(20)
      .maxWidthInfinity()
      .background(Color::primary().opacity(0.03))
      .clipShape("roundedRectangle", 16);
}

Node EditorForm::swatches(Binding<PowerModeColorPreset> colour, const std::string& idPrefix) {
  // Read once, so that the ring, the scale and the selected flag of all the swatches are judged
  // against the same value. A tap only writes the binding; the ring moves when the form is next
  // built.
  const PowerModeColorPreset current = colour.get();
  std::vector<Node> swatches;
  for (PowerModeColorPreset preset : platform::allCases<PowerModeColorPreset>()) {
    const bool selected = preset == current;
    swatches.push_back(Button(
                           [colour, preset] {
                             HapticManager::selection();
                             colour.set(preset);
                           },
                           Circle()
                               .fill(presetGradient(preset))
                               .frame(32, 32)
                               .overlay(Circle().stroke(selected ? Color::named("white") : Color::clear(), 2))
                               .scaleEffect(selected ? 1.1 : 1.0))
                           .buttonStyle("plain")
                           .set(prop::selected, selected)
                           .accessibilityLabel(displayName(preset))  // a shape says nothing by itself
                           .accessibilityIdentifier(idPrefix + "." + std::string(platform::rawValue(preset))));
  }
  // Two rows of five: every colour in sight at any width, none behind a sideways scroll.
  constexpr std::size_t kPerRow = 5;
  std::vector<Node> rows;
  // Cuts the swatches into rows of up to five, and the `min` keeps a short last row inside the
  // vector: with 12 swatches the ranges would be 0 to 5, 5 to 10 and 10 to 12. The move iterators
  // leave emptied nodes behind in `swatches`, which is not read again.
  for (std::size_t i = 0; i < swatches.size(); i += kPerRow) {
    const auto end = std::min(swatches.size(), i + kPerRow);
    rows.push_back(HStack(std::vector<Node>(std::make_move_iterator(swatches.begin() + static_cast<std::ptrdiff_t>(i)),
                                            std::make_move_iterator(swatches.begin() + static_cast<std::ptrdiff_t>(end))),
                          14));
  }
  return VStack(std::move(rows), 12).accessibilityIdentifier(idPrefix + "s");  // "contextEditor.colors"
}

Node EditorForm::nameField(std::string placeholder, Binding<std::string> name, std::string id, std::string footer) {
  std::vector<Node> rows{title("NAME"), TextField(std::move(placeholder), std::move(name))
                                            .font(Font::body())
                                            .maxWidthInfinity()
                                            .padding(12)
                                            .background(Color::primary().opacity(0.08))
                                            .clipShape("roundedRectangle", 8)
                                            .accessibilityIdentifier(std::move(id))};
  // An empty footer adds no row, so the column then holds just the title and the field.
  if (!footer.empty()) rows.push_back(Text(std::move(footer)).font(Font::caption()).foregroundStyle(Color::tertiary()));
  return VStack(std::move(rows), 8, "leading");
}

Node EditorForm::settingRow(std::string symbol, std::string title, std::string subtitle, Binding<bool> isOn, Color tint, std::string id) {
  // Has to be read before `isOn` is moved into the Toggle below. The symbol's column is a fixed 40
  // wide with its height left open, so titles line up from row to row whatever the symbol's own
  // width.
  const bool on = isOn.get();
  return HStack({Symbol(std::move(symbol)).font(Font::title2()).foregroundStyle(on ? tint : Color::secondary()).frame(40, std::nullopt),
                 VStack({Text(std::move(title)).font(Font::subheadline().weighted("medium")),
                         Text(std::move(subtitle)).font(Font::caption()).foregroundStyle(Color::secondary())},
                        2, "leading"),
                 Spacer(), Toggle("", std::move(isOn)).set(prop::labelsHidden, true).tint(tint).accessibilityIdentifier(std::move(id))},
                12);
}

Node EditorForm::smallCard(Node content) {
  return content.maxWidthInfinity()
      .padding("horizontal", 12)
      .padding("vertical", 14)
      .background(Color::primary().opacity(0.05))
      .clipShape("roundedRectangle", 8);
}

Node EditorForm::card(Node content) {
  return content.padding(16).maxWidthInfinity("leading").background(Color::primary().opacity(0.05)).clipShape("roundedRectangle", 12);
}

Node EditorForm::toolbarButtons(Node cancel, Node confirm) { return HStack({std::move(cancel), std::move(confirm)}, 16); }

// One tint is used at three strengths: full for the symbol and text, 0.1 for the fill and 0.3 for
// the outline. The outline is laid on after the clip and repeats its radius of 8, so that it
// follows the clipped edge.
Node EditorForm::addButtonLabel(std::string title, Color tint) {
  return HStack({Symbol("plus"), Text(std::move(title))})
      .font(Font::subheadline().weighted("medium"))
      .foregroundStyle(tint)
      .maxWidthInfinity()
      .padding(12)
      .background(tint.opacity(0.1))
      .clipShape("roundedRectangle", 8)
      .overlay(RoundedRectangle(8).stroke(tint.opacity(0.3), 1, 5));
}

}  // namespace orvale
