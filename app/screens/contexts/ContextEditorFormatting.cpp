/*
 * Builds the example list, the instruction chips and the custom instructions box, plus the form
 * that adds an example. Each builder reads the draft once to decide what to draw, while its
 * buttons and bindings keep a handle on the draft and write through it when used. The chips of the
 * groups and of the emoji row share one set of selected ids and differ in what a tap does to it.
 * The add form is opened and closed by a flag in the draft: the list raises it, and the form's
 * Cancel or Add ends it.
 */
#include "app/screens/contexts/ContextEditorFormatting.h"

#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/PresetGradient.h"
#include "platform/text/Text.h"

namespace orvale {

using namespace ui;

namespace {

// The heading and grid width of one instruction group. formattingSection turns each row into one
// block, so a new group of toggled chips needs only a row here.
struct FormattingGroupRow {
  InstructionGroup group;
  const char* emoji;
  const char* title;
  // Drawn in parentheses after the title, so it is stored without them.
  const char* level;
  // Cast to std::size_t to size the column list, so it must not be negative: -1 would ask for an
  // enormous vector.
  int columns;
};

// Table order is screen order. The emoji group is left out because its chips replace one another
// instead of toggling, and formattingSection draws it separately after these.
constexpr FormattingGroupRow kFormattingGroups[] = {
    {InstructionGroup::lightTouch, "\U0001F4DD", "Light touch", "Preserves your words", 3},
    {InstructionGroup::grammar, "\u270F\uFE0F", "Grammar", "May adjust phrasing", 1},
    {InstructionGroup::style, "\U0001F3A8", "Style", "Will rephrase as needed", 2},
};

// Selection shows twice, as a leading checkmark and as the context colour on text and background.
// Padding and the capsule clip are left to the caller, because grid chips stretch to their column
// while emoji chips keep their own width; the fonts are parameters because the two kinds also
// differ in size.
Node formattingChipLabel(const FormattingInstruction& instruction, bool selected, Color tint, Font checkFont, Font textFont) {
  std::vector<Node> parts;
  if (selected) parts.push_back(Symbol("checkmark").font(checkFont));
  parts.push_back(Text(instruction.displayName).font(textFont));
  return HStack(std::move(parts), 4)
      .foregroundStyle(selected ? tint : Color::secondary())
      .background(selected ? tint.opacity(0.2) : Color::primary().opacity(0.08));
}

}  // namespace

// Rows are the hint, one card per example in stored order, then the add tile, so two examples give
// four rows and an empty list still gives the hint and the tile.
Node ContextEditorFormatting::examplesSection(const EditorDraft& draft) {
  // Used only while drawing. The button actions capture `draft` instead, so that a tap works on
  // the value of that moment and not on a reference taken when the form was drawn.
  const ContextEditorDraft& d = draft.get();
  const Color tint = presetColor(d.color);
  std::vector<Node> rows{Text("Show the AI how you want your messages to look").font(Font::caption()).foregroundStyle(Color::secondary())};
  // Cards are identified by position because duplicate examples are allowed, so the text could not
  // tell which of two equal cards was tapped.
  for (std::size_t i = 0; i < d.examples.size(); ++i) {
    rows.push_back(HStack({Text(d.examples[i]).font(Font::subheadline()).foregroundStyle(Color::primary()).maxWidthInfinity("leading"),
                           Button(
                               [draft, i] {
                                 HapticManager::lightTap();
                                 draft.modify([i](ContextEditorDraft& x) {
                                   // The index dates from the last drawing and the list may have
                                   // shrunk since. With three examples, a second tap on index 2
                                   // before a redraw finds a size of 2 and does nothing; without
                                   // the check it would erase at end(), which is undefined.
                                   if (i < x.examples.size()) x.examples.erase(x.examples.begin() + static_cast<std::ptrdiff_t>(i));
                                 });
                               },
                               Symbol("xmark.circle.fill").foregroundStyle(Color::secondary()))
                               .buttonStyle("plain")
                               .accessibilityIdentifier("contextEditor.removeExample." + std::to_string(i))},
                          std::nullopt, "top")
                       .maxWidthInfinity()
                       .padding(12)
                       .background(Color::primary().opacity(0.05))
                       .clipShape("roundedRectangle", 8)
                       .accessibilityIdentifier("contextEditor.example"));
  }
  rows.push_back(Button(
                     [draft] {
                       HapticManager::selection();
                       // Cancel leaves the typed text in the draft, so it is cleared here on the
                       // way in. Clearing and opening share one change, so the form is not drawn
                       // with the old text.
                       draft.modify([](ContextEditorDraft& x) {
                         x.newExampleText.clear();
                         x.showingAddExample = true;
                       });
                     },
                     EditorForm::addButtonLabel("Add example", tint))
                     .buttonStyle("plain")
                     .maxWidthInfinity()
                     .accessibilityIdentifier("contextEditor.addExample"));
  return VStack(std::move(rows), 12, "leading");
}

// Blocks appear in the order table groups, emoji row, custom instructions. A chip is selected when
// its id is in selectedInstructions; the chips keep no state of their own and rely on the redraw
// after each change.
Node ContextEditorFormatting::formattingSection(const EditorDraft& draft) {
  const ContextEditorDraft& d = draft.get();
  const Color tint = presetColor(d.color);
  std::vector<Node> blocks;
  for (const auto& g : kFormattingGroups) {
    std::vector<Node> chips;
    for (const auto& instruction : FormattingInstruction::instructions(g.group)) {
      const bool selected = d.selectedInstructions.count(instruction.id) > 0;
      // Copied because the action runs long after the loop, when the `instruction` reference may
      // no longer be valid.
      const std::string id = instruction.id;
      chips.push_back(Button(
                          [draft, id] {
                            HapticManager::selection();
                            draft.modify([&](ContextEditorDraft& x) { x.toggleInstruction(id); });
                          },
                          formattingChipLabel(instruction, selected, tint, Font::caption2().weighted("semibold"), Font::footnote())
                              .maxWidthInfinity()
                              .padding("vertical", 8)
                              .clipShape("capsule"))
                          .buttonStyle("plain")
                          .set(prop::selected, selected)
                          .accessibilityIdentifier("contextEditor.instruction." + id));
    }
    // One equal flexible column per count: the value 2 for Style makes two columns, and the chips
    // stretch to fill them.
    std::vector<GridItem> columns(static_cast<std::size_t>(g.columns), GridItem::flexible());
    blocks.push_back(VStack({HStack({Text(g.emoji), Text(g.title).font(Font::subheadline().weighted("medium")),
                                     Text(std::string("(") + g.level + ")").font(Font::caption()).foregroundStyle(Color::secondary())},
                                    6),
                             LazyVGrid(std::move(columns), std::move(chips), 8).accessibilityIdentifier(std::string("contextEditor.grid.") +
                                                                                                         std::string(platform::rawValue(g.group)))},
                            8, "leading"));
  }
  std::vector<Node> emojiChips;
  for (const auto& instruction : FormattingInstruction::instructions(InstructionGroup::emoji)) {
    const bool selected = d.selectedInstructions.count(instruction.id) > 0;
    const std::string id = instruction.id;
    // Unlike the grid chips, a tap here replaces the level: choosing emoji_lots while emoji_few is
    // selected leaves just emoji_lots. The replacement works from emojiInstructionIds, so an emoji
    // instruction added to the catalogue must be listed there too, or it would stay selected
    // beside another.
    emojiChips.push_back(Button(
                             [draft, id] {
                               HapticManager::selection();
                               draft.modify([&](ContextEditorDraft& x) { x.selectEmojiLevel(id); });
                             },
                             formattingChipLabel(instruction, selected, tint, Font::caption().weighted("semibold"), Font::subheadline())
                                 .padding("horizontal", 12)
                                 .padding("vertical", 8)
                                 .clipShape("capsule"))
                             .buttonStyle("plain")
                             .set(prop::selected, selected)
                             .accessibilityIdentifier("contextEditor.instruction." + id));
  }
  blocks.push_back(VStack({HStack({Text("\U0001F60A"), Text("Emoji").font(Font::subheadline().weighted("medium"))}, 6),
                           HStack(std::move(emojiChips), 8)},
                          8, "leading"));
  // Every edit goes straight into the draft as typed, with no trimming at this point.
  blocks.push_back(VStack({Text("Custom instructions").font(Font::subheadline().weighted("medium")),
                           TextEditor(draftField(draft, &ContextEditorDraft::customInstructions))
                               .font(Font::body())
                               .scrollContentBackground("hidden")
                               .frameLimits({}, infinity, 60, {})
                               .padding(12)
                               .background(Color::primary().opacity(0.08))
                               .clipShape("roundedRectangle", 8)
                               .accessibilityIdentifier("contextEditor.customInstructions")},
                          8, "leading"));
  return VStack(std::move(blocks), 16, "leading");
}

// `blank` is worked out at drawing time, so Add becomes available only because each edit changes
// the draft and redraws the form. Text such as a space and a newline trims to nothing and keeps
// Add disabled.
Node ContextEditorFormatting::addExampleForm(const EditorDraft& draft) {
  const bool blank = platform::text::trimWhitespaceAndNewlines(draft.get().newExampleText).empty();
  Node content = VStack({Text("Type an example of how you want your messages formatted")
                             .font(Font::subheadline())
                             .foregroundStyle(Color::secondary())
                             .multilineTextAlignment("center"),
                         TextEditor(draftField(draft, &ContextEditorDraft::newExampleText))
                             .font(Font::body())
                             .scrollContentBackground("hidden")
                             .frameLimits({}, infinity, 150, {})
                             .padding(12)
                             .background(Color::primary().opacity(0.08))
                             .clipShape("roundedRectangle", 8)
                             .accessibilityIdentifier("addExample.text"),
                         Spacer()},
                        16)
                     .padding(16)
                     .background(ColorView(AppTheme::darkBase()).set(prop::ignoresSafeArea, true));
  // The result of this chain is discarded, so it relies on the modifiers changing `content` in
  // place before it is moved into the stack. Cancel only lowers the flag, whereas Add leaves both
  // appending and closing to addExample.
  content.navigationTitle("Add Example")
      .set(prop::navigationBarTitleDisplayMode, std::string("inline"))
      .toolbar("cancellationAction", Button("Cancel", [draft] { draft.modify([](ContextEditorDraft& x) { x.showingAddExample = false; }); })
                                        .accessibilityIdentifier("addExample.cancel"))
      .toolbar("confirmationAction", Button("Add", [draft] { draft.modify([](ContextEditorDraft& x) { x.addExample(); }); })
                                        .disabled(blank)
                                        .accessibilityIdentifier("addExample.add"));
  return NavigationStack(std::move(content));
}

}  // namespace orvale
