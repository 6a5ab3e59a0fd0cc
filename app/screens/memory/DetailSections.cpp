/*
 * Builds the shared overview sections as node trees from the values and callbacks handed in. Most
 * of it keeps no state; the memory section is the exception, since its Edit button fills two named
 * view states and a sheet attached separately reads them. `memory` and `attachMemoryEditor`
 * therefore have to be called with the same view's context and the same section data. Memory text
 * is stored through the section's `write` callback, and clearing is a write of an empty string.
 */
#include "app/screens/memory/DetailSections.h"

#include "app/screens/memory/MemoryEditorSheet.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"

namespace orvale {

using namespace ui;

// Walks the list from the front and keeps its order, so the result is newest first only if
// `history` is. Fewer than `limit` matches give a shorter list.
std::vector<TranscriptionRecord> DetailSections::recentRecords(const std::vector<TranscriptionRecord>& history,
                                                              const std::function<bool(const TranscriptionRecord&)>& belongs,
                                                              std::size_t limit) {
  std::vector<TranscriptionRecord> out;
  for (const auto& r : history) {
    // Tested before the record is looked at: a limit of 0 returns nothing, and `belongs` is not
    // called again once the list is full.
    if (out.size() >= limit) break;
    if (belongs(r)) out.push_back(r);
  }
  return out;
}

Node DetailSections::title(std::string title) {
  return Text(std::move(title)).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary());
}

Node DetailSections::titleRow(std::string title, Node trailing) {
  // Qualified because the parameter `title` hides the function of the same name.
  return HStack({DetailSections::title(std::move(title)), Spacer(), std::move(trailing)}).maxWidthInfinity();
}

Node DetailSections::statCard(std::string title, std::string value, std::string icon) {
  return VStack({HStack({Symbol(std::move(icon)), Text(std::move(title))}, 6).font(Font::caption()).foregroundStyle(Color::secondary()),
                 Text(std::move(value)).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary())},
                8, "leading")
      .maxWidthInfinity("leading")
      .padding(12)
      .background(Color::primary().opacity(0.05))
      .clipShape("roundedRectangle", 8);
}

Node DetailSections::editButton(std::function<void()> edit, const std::string& idPrefix) {
  // The callback is copied into the button and tested on each tap, so an empty `edit` gives a
  // button that does nothing instead of throwing.
  return Button([edit] { if (edit) edit(); },
                HStack({Symbol("pencil").font(Font::body().weighted("semibold")), Text("Edit").font(Font::callout().weighted("semibold"))}, 8)
                    .foregroundStyle(Color::primary())
                    .frame(100, 50)
                    .background(Color::primary().opacity(0.1))
                    .clipShape("roundedRectangle", 12))
      .buttonStyle("plain")
      .accessibilityIdentifier(idPrefix + ".edit");
}

// Changes `screen` in place and returns nothing, so the caller goes on with the same node. The
// toolbar's button takes its own copy of `edit`.
void DetailSections::frame(Node& screen, std::string title, std::function<void()> edit, const std::string& idPrefix) {
  screen.background(ColorView(AppTheme::darkBase()).set(prop::ignoresSafeArea, true))
      .navigationTitle(std::move(title))
      .set(prop::navigationBarTitleDisplayMode, std::string("large"))
      .toolbar("topBarTrailing", Button([edit] { if (edit) edit(); }, Text("Edit").fontWeight("medium"))
                                     .accessibilityIdentifier(idPrefix + ".toolbarEdit"));
}

Node DetailSections::history(const History& section, const RelativeDate& relative) {
  const std::string& prefix = section.idPrefix;
  // Built before the state of the list is known: View All stays reachable while the records load
  // and when there are none.
  Node viewAll = NavigationLink(HStack({Text("View All").font(Font::caption().weighted("medium")),
                                        Symbol("chevron.right").font(Font::caption2().weighted("semibold"))},
                                       4)
                                    .foregroundStyle(section.linkColor),
                                section.allHistory)
                     .set(prop::inlineLink, true)
                     .accessibilityIdentifier(prefix + ".viewAll");
  std::vector<Node> content{titleRow("HISTORY", std::move(viewAll))};
  // Loading is tested before emptiness, or a list that has not been read yet would be announced as
  // "No history yet".
  if (section.loading) {
    content.push_back(HStack({ProgressView()}).maxWidthInfinity().padding(16).accessibilityIdentifier(prefix + ".historyLoading"));
  } else if (section.recent.empty()) {
    content.push_back(HStack({Text("No history yet").font(Font::subheadline()).foregroundStyle(Color::tertiary()).set(prop::italic, true)})
                          .maxWidthInfinity()
                          .padding(16)
                          .background(Color::primary().opacity(0.03))
                          .clipShape("roundedRectangle", 12)
                          .accessibilityIdentifier(prefix + ".noHistory"));
  } else {
    std::vector<Node> rows;
    // Rows share one accessibility identifier, so a lookup by it does not tell them apart; the
    // record's UUID is what gives each row its own identity.
    for (const auto& r : section.recent)
      rows.push_back(HStack({VStack({Text(r.text).font(Font::subheadline()).foregroundStyle(Color::primary()).lineLimit(1),
                                     Text(relative(r.timestamp)).font(Font::caption2()).foregroundStyle(Color::tertiary())},
                                    4, "leading"),
                             Spacer()})
                         .padding(12)
                         .background(Color::primary().opacity(0.03))
                         .clipShape("roundedRectangle", 8)
                         .id(r.id.uuidString())
                         .accessibilityIdentifier(prefix + ".record"));
    content.push_back(VStack(std::move(rows), 8, "leading"));
  }
  return VStack(std::move(content), 12, "leading").maxWidthInfinity("leading").accessibilityIdentifier(prefix + ".history");
}

Node DetailSections::memory(Context& ctx, const Memory& section, const RelativeDate& relative) {
  const std::string& prefix = section.idPrefix;
  // These two names and types must match those in `attachMemoryEditor`; under another name the
  // button would raise a flag that no sheet watches.
  auto showingMemoryEditor = ctx.state<bool>("showingMemoryEditor", false);
  auto editingMemoryContent = ctx.state<std::string>("editingMemoryContent");
  // Copied so that the Edit action can outlive `section`, which is only a reference. The action
  // therefore opens the text as it was when this card was drawn.
  const auto memory = section.memory;
  // This local hides the static `editButton`, the larger button that stands beside a screen's main
  // action.
  Node editButton = Button(
                        [editingMemoryContent, showingMemoryEditor, memory] {
                          HapticManager::lightTap();
                          // The text is set before the flag, so the sheet opens on the stored
                          // memory and drops whatever an earlier, cancelled edit left in the
                          // state. No memory opens as an empty text.
                          editingMemoryContent.set(memory.value_or(""));
                          showingMemoryEditor.set(true);
                        },
                        HStack({Symbol("pencil").font(Font::caption2()), Text("Edit").font(Font::caption().weighted("medium"))}, 4)
                            .foregroundStyle(AppTheme::accent()))
                        .buttonStyle("plain")
                        .accessibilityIdentifier(prefix + ".editMemory");
  std::vector<Node> card{HStack({Symbol("brain").font(Font::caption()), Text("Memory Enabled").font(Font::caption().weighted("medium"))})
                             .foregroundStyle(Color::named("purple"))};
  // Emptiness is not trimmed: a memory of spaces is a memory, and can be cleared.
  if (memory && !memory->empty()) {
    // The card shows at most four lines; the editor gets the full text.
    card.push_back(Text(*memory).font(Font::subheadline()).foregroundStyle(Color::primary()).lineLimit(4).accessibilityIdentifier(prefix + ".memoryText"));
    std::vector<Node> footer;
    if (section.lastUpdate)
      footer.push_back(Text("Updated " + relative(*section.lastUpdate))
                           .font(Font::caption2())
                           .foregroundStyle(Color::tertiary())
                           .accessibilityIdentifier(prefix + ".memoryUpdated"));
    // The spacer is added with or without a date, which keeps Clear at the trailing edge when
    // there is no "Updated" line.
    footer.push_back(Spacer());
    // Clears on the tap with no question asked, unlike the editor sheet, which confirms first.
    // `write` is called untested here, so the section must supply one: calling an empty
    // std::function throws.
    footer.push_back(Button(
                         [write = section.write] {
                           HapticManager::warning();
                           write(std::string());
                         },
                         Text("Clear").font(Font::caption().weighted("medium")).foregroundStyle(Color::named("red").opacity(0.8)))
                         .buttonStyle("plain")
                         .accessibilityIdentifier(prefix + ".clearMemory"));
    card.push_back(HStack(std::move(footer)));
  } else {
    card.push_back(Text(section.emptyText)
                       .font(Font::subheadline())
                       .foregroundStyle(Color::tertiary())
                       .set(prop::italic, true)
                       .accessibilityIdentifier(prefix + ".noMemory"));
  }
  return VStack({titleRow(section.title, std::move(editButton)),
                 VStack(std::move(card), 8, "leading")
                     .maxWidthInfinity("leading")
                     .padding(16)
                     .background(Color::named("purple").opacity(0.1))
                     .clipShape("roundedRectangle", 12)},
                12, "leading")
      .maxWidthInfinity("leading")
      .accessibilityIdentifier(prefix + ".memory");
}

// Hangs the sheet on `screen` itself, not on the card, and shows it while the flag set by the
// card's Edit is true. Call it once for a screen, beside `memory`.
void DetailSections::attachMemoryEditor(Context& ctx, Node& screen, const Memory& section) {
  auto showingMemoryEditor = ctx.state<bool>("showingMemoryEditor", false);
  auto editingMemoryContent = ctx.state<std::string>("editingMemoryContent");
  // `section` is captured by value because the sheet is built later, when the caller's reference
  // may be gone. The sheet edits the state and not the stored memory, so cancelling leaves the
  // store as it was.
  screen.sheet(showingMemoryEditor.binding(), [editingMemoryContent, section](Context& c) {
    // Save reads the state when it is tapped and so writes the latest typing, while Clear writes
    // an empty string whatever the editor holds. The last value is the character limit.
    return c.view(MemoryEditorSheet{section.editorTitle, editingMemoryContent.binding(), section.lastUpdate,
                                    [write = section.write, editingMemoryContent] { write(editingMemoryContent.get()); },
                                    [write = section.write] { write(std::string()); }, 2000});
  });
}

}  // namespace orvale
