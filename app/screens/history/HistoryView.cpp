/*
 * Draws the history screen: a searchable list of cards with swipe actions, a selection mode with
 * bulk delete, filters, a detail sheet and the alerts before bulk deletion. Each drawing reads the
 * view's state into a query, works out which positions of the store's index pass it, and hands
 * these to the row builder, which fetches a record when its row is built. Changes go to the store
 * or the settings, and a new history version makes the screen draw again. Rows and callbacks carry
 * the version they were drawn for, so positions are not applied to a history that has since
 * changed.
 */
#include "app/screens/history/HistoryView.h"

#include "app/persistence/CoreDataManager.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/history/EmptyHistoryView.h"
#include "app/screens/history/HistoryNoResultsView.h"
#include "app/screens/history/HistoryDetailView.h"
#include "app/screens/history/HistoryFilterSheet.h"
#include "app/screens/history/HistoryRowView.h"
#include "app/screens/history/HistoryUnreadableNotice.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

namespace orvale {

using namespace ui;

// For a caller that holds the records and a ready index of them. The result can be used directly
// as subscripts of `history`.
std::vector<std::size_t> HistoryView::filteredHistory(const std::vector<TranscriptionRecord>& history, const HistoryIndex& index,
                                                      const HistoryQuery& q) {
  auto kept = filteredHistory(index, q);
  // The index may cover more entries than the list passed in; positions past the list's end are
  // dropped.
  std::erase_if(kept, [&](std::size_t i) { return i >= history.size(); });
  return kept;
}

// The conditions are joined by "and", and the positions come out ascending, so the rows keep the
// index's order.
std::vector<std::size_t> HistoryView::filteredHistory(const HistoryIndex& index, const HistoryQuery& q) {
  // A mode or context fixed by the screen's owner takes the place of the one chosen in the filter
  // sheet; the two are not combined.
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
    // With no search text `found` is empty and this test is passed over. With one it is read by
    // the same position as the index, so the two must match entry for entry.
    if (!found.empty() && found[i] == 0) continue;
    kept.push_back(i);
  }
  return kept;
}

// Builds an index for this single call, which costs a pass over the whole history. The screen
// itself uses the store's index and the overload above.
std::vector<std::size_t> HistoryView::filteredHistory(const std::vector<TranscriptionRecord>& history, const HistoryQuery& q) {
  return filteredHistory(history, HistoryIndex(history), q);
}

namespace history_view {

using IdSet = std::set<platform::UUID>;

// What the row builders of one drawing see: which of the store's records each row shows, at the
// history's version of that drawing, so a row built after the history changed (before the next
// drawing) builds nothing rather than another record. Only the rows built are read from the
// store. While the start's read of the history is on its way the rows are the store's own, by
// position in its order by date.
struct ShownRecords {
  // Not owned: the store must outlive the rows and callbacks that hold this object.
  CoreDataManager* store = nullptr;
  std::uint64_t version = 0;
  bool arriving = false;
  // Shared with the filter cache and never changed once made, so rows drawn earlier keep their own
  // positions when the cache moves on to another query.
  std::shared_ptr<const std::vector<std::size_t>> positions;  // none: every position of the index
  std::size_t count = 0;
  // Turns a row number into a record: with positions {2, 5, 9}, row 1 reads record 5. The version
  // is compared before any lookup, since after a deletion the same position can mean another
  // record or none. A caller must be ready for nullopt.
  std::optional<TranscriptionRecord> at(std::size_t row) const {
    if (row >= count || store->historyVersion.get() != version) return std::nullopt;
    if (arriving) return store->arrivingHistoryRecord(row);
    return store->historyRecord(positions ? (*positions)[row] : row);
  }
  // The ids of every row shown (from the index: none are read).
  IdSet ids() const {
    // Stays empty while the history is arriving, as there is no full index to ask yet, and also
    // when the history has changed since the drawing.
    IdSet out;
    if (arriving || store->historyVersion.get() != version) return out;
    const auto& index = store->historyIndex();
    for (std::size_t row = 0; row < count; ++row) out.insert(index.id(positions ? (*positions)[row] : row));
    return out;
  }
};

// The rows a query kept, kept for as long as neither it nor the history changes: a scroll that
// moves the list's window draws the list again, and a search over a large history is not made
// again for it.
struct FilterCache {
  // Empty until the first search or filter. The query and the version together are the key to
  // `positions`: a change in either makes them out of date.
  std::optional<HistoryQuery> query;
  std::uint64_t version = 0;
  std::shared_ptr<const std::vector<std::size_t>> positions;
};

// Erase returns how many ids it removed, so 0 means the id was not selected and is put in;
// otherwise removing it was the whole job.
void toggle(const State<IdSet>& selected, const platform::UUID& id) {
  selected.modify([&](IdSet& s) {
    if (!s.erase(id)) s.insert(id);
  });
}

}  // namespace history_view

Node HistoryView::body(Context& ctx) const {
  using namespace history_view;
  auto& settings = ctx.environmentObject<SharedSettings>();
  // A store passed in by the owner goes before the shared one. The callbacks below capture this
  // reference, so it is the store they delete from too.
  CoreDataManager& store = records ? *records : CoreDataManager::shared();
  // Ties the drawing to the history's version. Without it a deletion would not redraw the screen,
  // and rows built later from the old drawing would come out empty.
  ctx.observe(store.historyVersion);
  const bool dark = ctx.colorScheme() == ColorScheme::dark;

  auto searchText = ctx.state<std::string>("searchText");
  // Holds a copy of the record to show; setting it opens the detail sheet, from the card's
  // "Details" or from the swipe action.
  auto selectedRecord = ctx.state<std::optional<TranscriptionRecord>>("selectedRecord");
  // One flag serves two alerts. Which of them it opens is decided at the end of the drawing by
  // whether selection mode is on.
  auto showDeleteConfirmation = ctx.state<bool>("showDeleteConfirmation", false);
  auto isSelecting = ctx.state<bool>("isSelecting", false);
  auto selectedRecords = ctx.state<IdSet>("selectedRecords");
  auto powerModeFilter = ctx.state<std::optional<platform::UUID>>("selectedPowerModeFilter");
  auto contextFilter = ctx.state<std::optional<platform::UUID>>("selectedContextFilter");
  auto sourceFilter = ctx.state<std::optional<TranscriptionSource>>("selectedSourceFilter");
  auto showFilterSheet = ctx.state<bool>("showFilterSheet", false);

  Node background = ColorView(dark ? AppTheme::darkBase() : AppTheme::lightBase()).set(prop::ignoresSafeArea, std::string("all"));
  std::vector<Node> layers{std::move(background)};
  Node content;

  // A snapshot of the state for this drawing, filled by position: the values must keep the order
  // of HistoryQuery's fields, and neighbours of the same type would swap without a compile error.
  HistoryQuery query{filterPowerModeId, filterContextId, *powerModeFilter, *contextFilter, *sourceFilter, *searchText};
  const bool narrowed = query.fixedPowerModeId || query.fixedContextId || query.hasActiveFilters() || !query.searchText.empty();
  // Opened before the start's read of the history is in: the store's newest rows at once, read
  // through its index of their times (the rest as the list reaches them), and the whole list as
  // the read makes it when it arrives (its arrival moves historyVersion); a search or a filter,
  // which needs the read, shows that it is loading meanwhile. Never a wait on the main loop.
  const bool arriving = store.isHistoryArriving();
  auto title = [](Node n) { return n.navigationTitle("History").set(prop::navigationBarTitleDisplayMode, std::string("large")); };
  // A history fixed to one mode or context cannot be worked out before the read is in, so the
  // whole screen is a progress view. A search or filter of the user's own does not return here: it
  // keeps the list, so the search field can still be used.
  if (arriving && (query.fixedPowerModeId || query.fixedContextId)) {
    layers.push_back(ProgressView().accessibilityIdentifier("history.loading"));
    return NavigationStack(title(ZStack(std::move(layers)))).accessibilityIdentifier("historyView");
  }
  // The unreadable count and the index are asked for only once the history is in; until then the
  // count of the arriving rows stands for the size.
  const std::size_t unreadable = arriving ? 0 : store.unreadableHistoryRecords();
  const std::size_t stored = arriving ? store.arrivingHistoryCount() : store.historyIndex().size();
  // Nothing is stored, so the search field, the toolbar and the selection are left out by
  // returning early. A query that matches nothing does not end here, since `stored` counts before
  // any filter.
  if (stored == 0) {
    Node empty = ui::view(EmptyHistoryView{});
    // The list may be empty just because its records cannot be read; the notice then keeps the
    // screen from suggesting that there never were any.
    if (unreadable > 0) empty = VStack({std::move(empty), ui::view(HistoryUnreadableNotice{unreadable}).padding("horizontal", 20)}, 8);
    layers.push_back(std::move(empty));
    return NavigationStack(title(ZStack(std::move(layers)))).accessibilityIdentifier("historyView");
  }

  // Shared because the row builder and "Select All" use it after this function has returned.
  auto shown = std::make_shared<ShownRecords>();
  shown->store = &store;
  shown->version = store.historyVersion.get();
  shown->arriving = arriving;
  if (arriving) {
    // No row can be chosen yet for a search or filter; the progress row takes their place below.
    shown->count = narrowed ? 0 : stored;
  } else if (!narrowed) {
    // Positions stay null here, so row numbers are index positions and no list of the whole
    // history is built.
    shown->count = stored;
  } else {
    // The state holds a pointer and the cache is changed through it, so keeping a result during a
    // drawing does not set the state again.
    auto cache = ctx.state<std::shared_ptr<FilterCache>>("filtered", std::make_shared<FilterCache>());
    FilterCache& kept = **cache;
    if (!kept.positions || kept.version != shown->version || kept.query != query) {
      // Makes a new vector instead of refilling the old one, which rows of the previous drawing
      // may still be reading.
      kept.positions = std::make_shared<const std::vector<std::size_t>>(filteredHistory(store.historyIndex(), query));
      kept.version = shown->version;
      kept.query = query;
    }
    shown->positions = kept.positions;
    shown->count = kept.positions->size();
  }
  // Only what is both selected and shown is counted and deleted: hidden records stay selected
  // and untouched, as the user cannot see them.
  std::vector<platform::UUID> shownSelected;
  if (!selectedRecords->empty()) {
    // With nothing narrowing the list each selected id is taken as shown, without a look at the
    // index.
    if (arriving || !narrowed) {
      for (const auto& id : *selectedRecords) shownSelected.push_back(id);
    } else {
      const auto& index = store.historyIndex();
      // Goes through the shown positions, so the ids come in the order of the rows. With A and B
      // selected and a filter that shows B and C, the result is B alone, the bar says "1 selected"
      // and a delete leaves A.
      for (auto i : *shown->positions)
        if (selectedRecords->contains(index.id(i))) shownSelected.push_back(index.id(i));
    }
  }
  const auto selectedCount = static_cast<long long>(shownSelected.size());

  const ColorScheme scheme = ctx.colorScheme();
  auto copyText = ctx.environment().copyText;
  // The mode as this drawing shows it. Callbacks that switch the mode read the state itself.
  const bool selecting = *isSelecting;
  // Records are stored but none is shown: the list says so under its search field.
  // A history of one mode or context that has none yet says so: nothing the user chose hides
  // its records (it has no filter button of its own), so "match the filters" would be untrue.
  const bool narrowedByUser = !searchText->empty() || query.hasActiveFilters();
  Node noResults = ((filterPowerModeId || filterContextId) && !narrowedByUser ? ui::view(EmptyHistoryView{})
                                                                             : ui::view(HistoryNoResultsView{*searchText}))
                       .maxWidthInfinity()
                       .listRowBackground(ColorView(Color::clear()))
                       .set(prop::listRowSeparator, std::string("hidden"));
  // A search or a filter before the start's read is in: it is made when the read arrives.
  Node searching = HStack({Spacer(), ProgressView().accessibilityIdentifier("history.loading"), Spacer()})
                       .padding("vertical", 24)
                       .listRowBackground(ColorView(Color::clear()))
                       .set(prop::listRowSeparator, std::string("hidden"));
  std::vector<Node> rows;
  // A row of its own above the records, outside the ForEach, so it does not shift the row numbers
  // used to look records up.
  if (unreadable > 0)
    rows.push_back(ui::view(HistoryUnreadableNotice{unreadable})
                       .listRowBackground(ColorView(Color::clear()))
                       .set(prop::listRowSeparator, std::string("hidden")));
  // Loading is tested before the count, because a search during the read also has a count of 0 and
  // would otherwise claim that there are no results. The builder is given a row number and reads
  // its record then, so it captures `shown` and not the records.
  rows.push_back(arriving && narrowed ? std::move(searching) : shown->count == 0 ? std::move(noResults) : ForEach(shown->count,
                            [shown, scheme, copyText, selecting, selectedRecords, selectedRecord, &store](std::size_t i) -> Node {
                              auto shownRecord = shown->at(i);
                              // The history changed after this drawing. An empty row stands in
                              // until the next one, which the new version brings about.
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
                              // The callbacks hold copies of the text and the record, so they copy
                              // or open what the card displayed even if the history has changed by
                              // the time of the tap.
                              cells.push_back(ui::view(HistoryRowView{record, scheme, [copyText, text = record.text] { copyText(text); },
                                                                      [selectedRecord, record] { selectedRecord.set(record); }}));
                              Node row = HStack(std::move(cells), 12);
                              // In selection mode a tap on the row does the same as its mark, so
                              // the user need not hit the small circle. Outside it the row has no
                              // tap of its own and the card's taps do their work.
                              if (selecting)
                                row.onTapGesture([selectedRecords, id] {
                                  HapticManager::lightTap();
                                  toggle(selectedRecords, id);
                                });
                              // The identity is the record's id, not its row number: when a record
                              // above is deleted, the rows below keep theirs although they move
                              // up.
                              return row.id(id.uuidString())
                                  .listRowBackground(ColorView(Color::clear()))
                                  .set(prop::listRowSeparator, std::string("hidden"))
                                  .swipeActions("trailing",
                                                {Button([&store, id] {
                                                   HapticManager::mediumTap();
                                                   // Deletes by the captured id, so a shift in
                                                   // positions cannot hit another record. There is no
                                                   // alert on this path, unlike the bulk deletions.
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
                            }).estimatedRowHeight(HistoryRowView::kEstimatedHeight));
  // Built even when no row matches, because the search field belongs to the list and the user
  // needs it to change the search.
  Node list = List(std::move(rows), "plain")
                  .scrollContentBackground("hidden")
                  .searchable(searchText.binding(), "Search transcriptions")
                  .accessibilityIdentifier("history.list");
  layers.push_back(std::move(list));

  // Counts what is selected and shown, so the bar goes away when a filter hides the whole
  // selection. It also means that "Select All" can be reached only after one shown record has been
  // selected.
  if (selecting && selectedCount > 0) {
    Node bar =
        HStack({Button(
                    [selectedRecords, shown, &store] {
                      HapticManager::lightTap();
                      if (!shown->arriving) {
                        // Replaces the selection with the rows of this drawing: under a filter
                        // only the matching records are taken, and hidden ones selected earlier
                        // drop out.
                        selectedRecords.set(shown->ids());
                        return;
                      }
                      // Every record is shown, and only the start's read knows them all: they
                      // are selected when it is in.
                      store.whenHistoryIsIn([selected = selectedRecords.binding(), &store] {
                        // Reads the index afresh, since `shown` belongs to the time before the
                        // read and has no ids to give. A binding is captured because this may run
                        // long after the tap.
                        IdSet all;
                        const auto& index = store.historyIndex();
                        for (std::size_t i = 0; i < index.size(); ++i) all.insert(index.id(i));
                        selected.set(std::move(all));
                      });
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
            .background(MaterialView("ultraThinMaterial").set(prop::ignoresSafeArea, std::string("all")))
            .accessibilityIdentifier("history.selectionBar");
    // The spacer takes the free height and pushes the bar to the bottom edge. Added last, the bar
    // lies above the list.
    layers.push_back(VStack({Spacer(), std::move(bar)}));
  }

  content = ZStack(std::move(layers)).navigationTitle("History").set(prop::navigationBarTitleDisplayMode, std::string("large"));

  content.toolbar("topBarLeading", Button(
                                       [isSelecting, selectedRecords] {
                                         HapticManager::lightTap();
                                         // Read before the change, as the next line flips it.
                                         // Leaving with "Cancel" empties the selection, hidden
                                         // records included, so the next selection starts from
                                         // nothing.
                                         const bool leaving = *isSelecting;
                                         isSelecting.set(!leaving);
                                         if (leaving) selectedRecords.set({});
                                       },
                                       LocalizedText(selecting ? "Cancel" : "Select").foregroundStyle(AppTheme::accent()))
                                       .animation("default")
                                       .accessibilityIdentifier("history.selectToggle"));
  if (showFilterBar) {
    // Only the user's filters fill the icon; a mode or context fixed by the owner does not count
    // as a choice made here.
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
  // Sets the same flag as the selection bar's "Delete", so the alert that opens follows the mode
  // the screen is in.
  content.toolbar("topBarTrailing", Menu(Symbol("ellipsis.circle").foregroundStyle(AppTheme::accent()),
                                         {Button(
                                              [showDeleteConfirmation] {
                                                HapticManager::lightTap();
                                                showDeleteConfirmation.set(true);
                                              },
                                              Label("Clear All History", "trash"))
                                              .accessibilityIdentifier("history.clearAll")})
                                        .accessibilityIdentifier("history.menu"));

  // The sheet gets bindings to this view's filter states, so a choice made in it changes the next
  // query directly and nothing has to be handed back on closing. The modes and contexts are read
  // when the sheet's content is built.
  content.sheet(showFilterSheet.binding(),
                [powerModeFilter, contextFilter, sourceFilter, &settings](Context& c) {
                  return c.view(HistoryFilterSheet{powerModeFilter.binding(), contextFilter.binding(), sourceFilter.binding(),
                                                   settings.powerModes.get(), settings.contexts.get()});
                },
                {"medium", "large"});
  // Open for as long as `selectedRecord` holds a value. The sheet is given the same store as the
  // list, so both work on one history.
  content.sheet<TranscriptionRecord>(
      selectedRecord.binding(), [&store](Context& c, const TranscriptionRecord& r) { return c.view(HistoryDetailView{r, &store}); }, {"large"},
      DragIndicator::visible);

  if (selecting) {
    // Uses the count of this drawing: 1 gives "1 transcription." and 3 gives "3 transcriptions.".
    std::string message = "This will permanently delete " + std::to_string(selectedCount) + " transcription" +
                          (selectedCount == 1 ? "" : "s") + ".";
    content.alert("Delete Selected", showDeleteConfirmation.binding(),
                  {Button("Cancel", [] {}, "cancel"),
                   Button("Delete " + std::to_string(selectedCount),
                          [&store, shownSelected, selectedRecords, isSelecting] {
                            HapticManager::success();
                            // The ids were captured together with the message and the button's
                            // number, so what is deleted is what the alert counted.
                            store.deleteTranscriptions(shownSelected);
                            // Only the deleted ones leave the selection; hidden ones stay selected.
                            selectedRecords.modify([&](IdSet& s) {
                              for (const auto& id : shownSelected) s.erase(id);
                            });
                            // Set directly and not by way of "Cancel", which would empty the
                            // selection and lose the hidden records that are to stay in it.
                            isSelecting.set(false);
                          },
                          "destructive")},
                  std::move(message));
  } else {
    // Clearing goes through the settings and takes no ids or query, so a search or filter that is
    // on does not limit it; the message says "all" for that reason.
    content.alert("Clear History", showDeleteConfirmation.binding(),
                  {Button("Cancel", [] {}, "cancel"), Button("Clear All", [&settings] { settings.clearHistory(); }, "destructive")},
                  "This will permanently delete all transcription history.");
  }
  return NavigationStack(std::move(content)).accessibilityIdentifier("historyView");
}

}  // namespace orvale
