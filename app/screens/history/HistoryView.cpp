#include "app/screens/history/HistoryView.h"

#include "app/persistence/CoreDataManager.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/history/EmptyHistoryView.h"
#include "app/screens/history/HistoryNoResultsView.h"
#include "app/screens/history/HistoryDetailView.h"
#include "app/screens/history/HistoryFilterSheet.h"
#include "app/screens/history/HistoryRowView.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

namespace orvale {

using namespace ui;

std::vector<std::size_t> HistoryView::filteredHistory(const std::vector<TranscriptionRecord>& history, const HistoryIndex& index,
                                                      const HistoryQuery& q) {
  auto kept = filteredHistory(index, q);
  std::erase_if(kept, [&](std::size_t i) { return i >= history.size(); });
  return kept;
}

std::vector<std::size_t> HistoryView::filteredHistory(const HistoryIndex& index, const HistoryQuery& q) {
  const auto powerMode = q.fixedPowerModeId ? q.fixedPowerModeId : q.powerModeFilter;
  const auto context = q.fixedContextId ? q.fixedContextId : q.contextFilter;
  // The search reads the index's texts; the filters its keys, so no record is visited.
  const std::vector<char> found = q.searchText.empty() ? std::vector<char>{} : index.textMatches(q.searchText);
  const std::size_t n = index.size();
  std::vector<std::size_t> kept;
  kept.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (powerMode && index.powerModeId(i) != powerMode) continue;
    if (context && index.contextId(i) != context) continue;
    if (q.sourceFilter && index.source(i) != *q.sourceFilter) continue;
    if (!found.empty() && found[i] == 0) continue;
    kept.push_back(i);
  }
  return kept;
}

std::vector<std::size_t> HistoryView::filteredHistory(const std::vector<TranscriptionRecord>& history, const HistoryQuery& q) {
  return filteredHistory(history, HistoryIndex(history), q);
}

namespace history_view {

using IdSet = std::set<platform::UUID>;

// What the row builders of one drawing see: where each shown record stood in the store's
// history and its id, so a row built after the history changed (before the next drawing) builds
// nothing rather than another record. Only the rows built are read from the store.
struct ShownRecords {
  CoreDataManager* store = nullptr;
  std::vector<std::pair<std::size_t, platform::UUID>> rows;
  std::optional<TranscriptionRecord> at(std::size_t row) const {
    if (row >= rows.size()) return std::nullopt;
    const auto& [index, id] = rows[row];
    auto record = store->historyRecord(index);
    if (!record || record->id != id) return std::nullopt;
    return record;
  }
};

void toggle(const State<IdSet>& selected, const platform::UUID& id) {
  selected.modify([&](IdSet& s) {
    if (!s.erase(id)) s.insert(id);
  });
}

}  // namespace history_view

Node HistoryView::body(Context& ctx) const {
  using namespace history_view;
  auto& settings = ctx.environmentObject<SharedSettings>();
  CoreDataManager& store = records ? *records : CoreDataManager::shared();
  ctx.observe(store.historyVersion);
  const bool dark = ctx.colorScheme() == ColorScheme::dark;

  auto searchText = ctx.state<std::string>("searchText");
  auto selectedRecord = ctx.state<std::optional<TranscriptionRecord>>("selectedRecord");
  auto showDeleteConfirmation = ctx.state<bool>("showDeleteConfirmation", false);
  auto isSelecting = ctx.state<bool>("isSelecting", false);
  auto selectedRecords = ctx.state<IdSet>("selectedRecords");
  auto powerModeFilter = ctx.state<std::optional<platform::UUID>>("selectedPowerModeFilter");
  auto contextFilter = ctx.state<std::optional<platform::UUID>>("selectedContextFilter");
  auto sourceFilter = ctx.state<std::optional<TranscriptionSource>>("selectedSourceFilter");
  auto showFilterSheet = ctx.state<bool>("showFilterSheet", false);

  Node background = ColorView(dark ? AppTheme::darkBase() : AppTheme::lightBase()).set("ignoresSafeArea", std::string("all"));
  std::vector<Node> layers{std::move(background)};
  Node content;

  // Opened before the start's read of the history is in: a loading state now, the list when the
  // read arrives (its arrival moves historyVersion), rather than a wait on the main loop.
  if (store.isHistoryArriving()) {
    layers.push_back(ProgressView().accessibilityIdentifier("history.loading"));
    content = ZStack(std::move(layers)).navigationTitle("History").set("navigationBarTitleDisplayMode", std::string("large"));
    return NavigationStack(std::move(content)).accessibilityIdentifier("historyView");
  }
  if (store.historyIndex().size() == 0) {
    layers.push_back(ui::view(EmptyHistoryView{}));
    content = ZStack(std::move(layers)).navigationTitle("History").set("navigationBarTitleDisplayMode", std::string("large"));
    return NavigationStack(std::move(content)).accessibilityIdentifier("historyView");
  }

  HistoryQuery query{filterPowerModeId, filterContextId, *powerModeFilter, *contextFilter, *sourceFilter, *searchText};
  auto shown = std::make_shared<ShownRecords>();
  shown->store = &store;
  {
    const auto& index = store.historyIndex();
    const auto kept = filteredHistory(index, query);
    shown->rows.reserve(kept.size());
    for (auto i : kept) shown->rows.emplace_back(i, index.id(i));
  }
  // Only what is both selected and shown is counted and deleted: hidden records stay selected
  // and untouched, as the user cannot see them.
  std::vector<platform::UUID> shownSelected;
  for (const auto& [index, id] : shown->rows)
    if (selectedRecords->contains(id)) shownSelected.push_back(id);
  const auto selectedCount = static_cast<long long>(shownSelected.size());

  const ColorScheme scheme = ctx.colorScheme();
  auto copyText = ctx.environment().copyText;
  const bool selecting = *isSelecting;
  // Records are stored but none is shown: the list says so under its search field.
  // A history of one mode or context that has none yet says so: nothing the user chose hides
  // its records (it has no filter button of its own), so "match the filters" would be untrue.
  const bool narrowedByUser = !searchText->empty() || query.hasActiveFilters();
  Node noResults = ((filterPowerModeId || filterContextId) && !narrowedByUser ? ui::view(EmptyHistoryView{})
                                                                             : ui::view(HistoryNoResultsView{*searchText}))
                       .maxWidthInfinity()
                       .listRowBackground(ColorView(Color::clear()))
                       .set("listRowSeparator", std::string("hidden"));
  Node list = List({shown->rows.empty() ? std::move(noResults) : ForEach(shown->rows.size(),
                            [shown, scheme, copyText, selecting, selectedRecords, selectedRecord, &store](std::size_t i) -> Node {
                              auto shownRecord = shown->at(i);
                              if (!shownRecord) return EmptyView();
                              const TranscriptionRecord record = std::move(*shownRecord);
                              const auto id = record.id;
                              std::vector<Node> cells;
                              if (selecting) {
                                const bool on = selectedRecords->contains(id);
                                cells.push_back(Button(
                                                    [selectedRecords, id] {
                                                      HapticManager::lightTap();
                                                      toggle(selectedRecords, id);
                                                    },
                                                    Symbol(on ? "checkmark.circle.fill" : "circle")
                                                        .font(Font::title3())
                                                        .foregroundStyle(on ? AppTheme::accent() : Color::secondary()))
                                                    .buttonStyle("plain")
                                                    .accessibilityIdentifier("history.selectionMark"));
                              }
                              cells.push_back(ui::view(HistoryRowView{record, scheme, [copyText, text = record.text] { copyText(text); },
                                                                      [selectedRecord, record] { selectedRecord.set(record); }}));
                              Node row = HStack(std::move(cells), 12);
                              if (selecting)
                                row.onTapGesture([selectedRecords, id] {
                                  HapticManager::lightTap();
                                  toggle(selectedRecords, id);
                                });
                              return row.id(id.uuidString())
                                  .listRowBackground(ColorView(Color::clear()))
                                  .set("listRowSeparator", std::string("hidden"))
                                  .swipeActions("trailing",
                                                {Button([&store, id] {
                                                   HapticManager::mediumTap();
                                                   store.deleteTranscription(id);
                                                 },
                                                        Label("Delete", "trash"))
                                                     .role("destructive")
                                                     .accessibilityIdentifier("history.swipeDelete")},
                                                true)
                                  .swipeActions("leading",
                                                {Button(
                                                     [selectedRecord, record] {
                                                       HapticManager::lightTap();
                                                       selectedRecord.set(record);
                                                     },
                                                     Label("Details", "info.circle"))
                                                     .tint(AppTheme::accent())
                                                     .accessibilityIdentifier("history.swipeDetails")},
                                                false)
                                  .accessibilityIdentifier("history.row");
                            }).estimatedRowHeight(HistoryRowView::kEstimatedHeight)},
                   "plain")
                  .scrollContentBackground("hidden")
                  .searchable(searchText.binding(), "Search transcriptions")
                  .accessibilityIdentifier("history.list");
  layers.push_back(std::move(list));

  if (selecting && selectedCount > 0) {
    Node bar =
        HStack({Button(
                    [selectedRecords, shown] {
                      HapticManager::lightTap();
                      IdSet all;
                      for (const auto& row : shown->rows) all.insert(row.second);
                      selectedRecords.set(std::move(all));
                    },
                    LocalizedText("Select All").font(Font::footnote().weighted("medium")).foregroundStyle(AppTheme::accent()))
                    .accessibilityIdentifier("history.selectAll"),
                Spacer(),
                Text(std::to_string(selectedCount) + " selected").font(Font::footnote()).foregroundStyle(Color::secondary())
                    .accessibilityIdentifier("history.selectionCount"),
                Spacer(),
                Button(
                    [showDeleteConfirmation] {
                      HapticManager::mediumTap();
                      showDeleteConfirmation.set(true);
                    },
                    HStack({Symbol("trash"), LocalizedText("Delete")}, 6)
                        .font(Font::footnote().weighted("medium"))
                        .foregroundStyle(Color::named("white"))
                        .padding("horizontal", 16)
                        .padding("vertical", 10)
                        .background(ColorView(Color::named("red")).clipShape("capsule")))
                    .accessibilityIdentifier("history.deleteSelected")},
               16)
            .padding("horizontal", 20)
            .padding("vertical", 12)
            .background(MaterialView("ultraThinMaterial").set("ignoresSafeArea", std::string("all")))
            .accessibilityIdentifier("history.selectionBar");
    layers.push_back(VStack({Spacer(), std::move(bar)}));
  }

  content = ZStack(std::move(layers)).navigationTitle("History").set("navigationBarTitleDisplayMode", std::string("large"));

  content.toolbar("topBarLeading", Button(
                                       [isSelecting, selectedRecords] {
                                         HapticManager::lightTap();
                                         const bool leaving = *isSelecting;
                                         isSelecting.set(!leaving);
                                         if (leaving) selectedRecords.set({});
                                       },
                                       LocalizedText(selecting ? "Cancel" : "Select").foregroundStyle(AppTheme::accent()))
                                       .animation("default")
                                       .accessibilityIdentifier("history.selectToggle"));
  if (showFilterBar) {
    const bool active = query.hasActiveFilters();
    content.toolbar("topBarTrailing", Button(
                                          [showFilterSheet] {
                                            HapticManager::lightTap();
                                            showFilterSheet.set(true);
                                          },
                                          Symbol(active ? "line.3.horizontal.decrease.circle.fill" : "line.3.horizontal.decrease.circle")
                                              .foregroundStyle(active ? AppTheme::accent() : Color::secondary()))
                                          .accessibilityIdentifier("history.filterButton"));
  }
  content.toolbar("topBarTrailing", Menu(Symbol("ellipsis.circle").foregroundStyle(AppTheme::accent()),
                                         {Button(
                                              [showDeleteConfirmation] {
                                                HapticManager::lightTap();
                                                showDeleteConfirmation.set(true);
                                              },
                                              Label("Clear All History", "trash"))
                                              .accessibilityIdentifier("history.clearAll")})
                                        .accessibilityIdentifier("history.menu"));

  content.sheet(showFilterSheet.binding(),
                [powerModeFilter, contextFilter, sourceFilter, &settings](Context& c) {
                  return c.view(HistoryFilterSheet{powerModeFilter.binding(), contextFilter.binding(), sourceFilter.binding(),
                                                   settings.powerModes.get(), settings.contexts.get()});
                },
                {"medium", "large"});
  content.sheet<TranscriptionRecord>(
      selectedRecord.binding(), [&store](Context& c, const TranscriptionRecord& r) { return c.view(HistoryDetailView{r, &store}); }, {"large"},
      DragIndicator::visible);

  if (selecting) {
    std::string message = "This will permanently delete " + std::to_string(selectedCount) + " transcription" +
                          (selectedCount == 1 ? "" : "s") + ".";
    content.alert("Delete Selected", showDeleteConfirmation.binding(),
                  {Button("Cancel", [] {}, "cancel"),
                   Button("Delete " + std::to_string(selectedCount),
                          [&store, shownSelected, selectedRecords, isSelecting] {
                            HapticManager::success();
                            store.deleteTranscriptions(shownSelected);
                            // Only the deleted ones leave the selection; hidden ones stay selected.
                            selectedRecords.modify([&](IdSet& s) {
                              for (const auto& id : shownSelected) s.erase(id);
                            });
                            isSelecting.set(false);
                          },
                          "destructive")},
                  std::move(message));
  } else {
    content.alert("Clear History", showDeleteConfirmation.binding(),
                  {Button("Cancel", [] {}, "cancel"), Button("Clear All", [&settings] { settings.clearHistory(); }, "destructive")},
                  "This will permanently delete all transcription history.");
  }
  return NavigationStack(std::move(content)).accessibilityIdentifier("historyView");
}

}  // namespace orvale
