/*
 * Builds a list with one section for each of the three filters. A section opens with an "all" row
 * that writes nullopt, followed by a row for each choice on offer. One body call reads the three
 * bindings once and derives the checkmarks and the clear section from those reads, while the row
 * closures hold copies of the bindings and write through them later. A tap therefore alters
 * nothing in the tree already built; the new marks come when the owner of the bindings draws the
 * sheet again.
 */
#include "app/screens/history/HistoryFilterSheet.h"

#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/IconText.h"
#include "core/ui/PresetGradient.h"
#include "core/ui/ProviderIcon.h"

namespace orvale {

using namespace ui;

// The list is a function-local static, built on the first call and kept until the program ends, so
// callers may hold the reference.
const std::vector<TranscriptionSource>& HistoryFilterSheet::sources() {
  static const std::vector<TranscriptionSource> all{TranscriptionSource::app, TranscriptionSource::tethra, TranscriptionSource::keyboardAI,
                                                     TranscriptionSource::edit, TranscriptionSource::prediction};
  return all;
}

// The switch has no default, so a compiler that warns of unhandled enumerators can point to a
// source added later. The return after it serves a value outside the cases with the same accent
// colour as app.
Color HistoryFilterSheet::sourceColor(TranscriptionSource source) {
  switch (source) {
    case TranscriptionSource::app: return AppTheme::accent();
    case TranscriptionSource::tethra: return Color::named("orange");
    case TranscriptionSource::keyboardAI: return AppTheme::powerAccent();
    case TranscriptionSource::edit: return Color::named("green");
    case TranscriptionSource::prediction: return Color::named("purple");
  }
  return AppTheme::accent();
}

namespace history_filter {

// The identifier is the same on each marked row, so a mark is told apart by the row that encloses
// it.
Node checkmark() { return Symbol("checkmark").foregroundStyle(AppTheme::accent()).accessibilityIdentifier("filter.checkmark"); }

Node allRow(std::string title, bool marked, std::function<void()> choose, std::string id) {
  std::vector<Node> cells{LocalizedText(std::move(title)).foregroundStyle(Color::primary()), Spacer()};
  if (marked) cells.push_back(checkmark());
  return Button(
             [choose = std::move(choose)] {
               HapticManager::selection();
               choose();
             },
             HStack(std::move(cells)))
      .accessibilityIdentifier(std::move(id));
}

// The name is drawn with Text as a finished string, whereas allRow passes its fixed title through
// LocalizedText as a key.
Node itemRow(Node badgeGlyph, ui::Gradient circle, std::string name, bool marked, std::function<void()> choose, std::string id) {
  // The opacity applies to the circle alone, so the glyph on top of it keeps its full strength.
  Node badge = ZStack({Circle().fill(std::move(circle)).opacity(0.2), badgeGlyph.font(Font::caption())}).frame(32, 32);
  std::vector<Node> cells{std::move(badge), Text(std::move(name)).foregroundStyle(Color::primary()), Spacer()};
  if (marked) cells.push_back(checkmark());
  return Button(
             [choose = std::move(choose)] {
               HapticManager::selection();
               choose();
             },
             HStack(std::move(cells), 12))
      .accessibilityIdentifier(std::move(id));
}

Node header(std::string title, std::string symbol) { return Label(std::move(title), std::move(symbol)); }

}  // namespace history_filter

Node HistoryFilterSheet::body(Context& ctx) const {
  using namespace history_filter;
  const auto pm = selectedPowerModeId.get();
  const auto cx = selectedContextId.get();
  const auto src = selectedSource.get();
  // The button closures capture these copies by value, because they run after body has returned
  // and must not depend on this sheet object still existing.
  auto pmBinding = selectedPowerModeId;
  auto cxBinding = selectedContextId;
  auto srcBinding = selectedSource;

  std::vector<Node> modeRows{allRow("All Power Modes", !pm, [pmBinding] { pmBinding.set(std::nullopt); }, "filter.allPowerModes")};
  for (const auto& m : powerModes) {
    // If the selected mode is archived, no row in the section is marked, not even "All Power
    // Modes", because pm still holds its id.
    if (m.isArchived) continue;
    const auto id = m.id;
    Node glyph = Symbol(m.icon).foregroundStyle(presetGradient(m.iconColor));
    // The visible identifier uses the name and the row's identity uses the UUID, so two modes both
    // called "Mail" remain separate rows.
    modeRows.push_back(itemRow(std::move(glyph), presetGradient(m.iconBackgroundColor), m.name, pm == id, [pmBinding, id] { pmBinding.set(id); },
                               "filter.powerMode." + m.name)
                           .id(id.uuidString()));
  }
  std::vector<Node> contextRows{allRow("All Contexts", !cx, [cxBinding] { cxBinding.set(std::nullopt); }, "filter.allContexts")};
  for (const auto& c : contexts) {
    const auto id = c.id;
    contextRows.push_back(itemRow(ui::view(IconText{c.icon}), presetGradient(c.color), c.name, cx == id, [cxBinding, id] { cxBinding.set(id); },
                                  "filter.context." + c.name)
                              .id(id.uuidString()));
  }
  std::vector<Node> sourceRows{allRow("All Sources", !src, [srcBinding] { srcBinding.set(std::nullopt); }, "filter.allSources")};
  for (auto s : sources()) {
    const Color colour = sourceColor(s);
    // Both stops have the same colour, which gives a plain fill in the Gradient type that itemRow
    // takes.
    ui::Gradient single{{colour, colour}, "top", "bottom"};
    sourceRows.push_back(itemRow(Symbol(std::string(icon(s))).foregroundStyle(single), single, std::string(displayName(s)), src == s,
                                 [srcBinding, s] { srcBinding.set(s); }, "filter.source." + std::string(platform::rawValue(s)))
                             .id(std::string(platform::rawValue(s))));
  }

  std::vector<Node> sections{Section(std::move(modeRows), header("Power Mode", "bolt.fill")),
                             Section(std::move(contextRows), header("Context", "person.circle")),
                             Section(std::move(sourceRows), header("Source", "arrow.triangle.branch"))};
  // This tests the stored choices, not the marked rows, so a choice whose row is no longer listed
  // can still be cleared.
  if (pm || cx || src)
    sections.push_back(Section({Button(
                                    [pmBinding, cxBinding, srcBinding] {
                                      HapticManager::lightTap();
                                      pmBinding.set(std::nullopt);
                                      cxBinding.set(std::nullopt);
                                      srcBinding.set(std::nullopt);
                                    },
                                    HStack({Spacer(), LocalizedText("Clear All Filters").foregroundStyle(Color::named("red")), Spacer()}))
                                    .accessibilityIdentifier("filter.clearAll")}));

  // Copied out of the environment because "Done" runs after this draw, when the ctx reference may
  // no longer be valid.
  auto dismiss = ctx.environment().dismiss;
  Node list = List(std::move(sections))
                  .navigationTitle("Filter History")
                  .set(prop::navigationBarTitleDisplayMode, std::string("inline"))
                  .toolbar("confirmationAction", Button("Done", [dismiss] { dismiss(); }).accessibilityIdentifier("filter.done"));
  return NavigationStack(std::move(list)).accessibilityIdentifier("historyFilterSheet");
}

}  // namespace orvale
