/*
 * Draws the note search panel and turns its taps into calls on the orchestrator. The panel keeps
 * no results or selection of its own: `body()` reads them from the run's observables, and the
 * handlers write to those observables or start the run's coroutines. The middle part is a spinner,
 * the result rows or a hint, while the query row above and the Cancel and Continue buttons below
 * are always there. When it appears it takes the focus and fills an empty list.
 */
#include "app/screens/powermodes/run/PowerModeNotePanel.h"

#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"

namespace orvale {

namespace note_panel {

// Builds one result as a single large button. Whether it is selected is decided by the caller; a
// tap only asks the run to toggle the id, and the new look comes with the next build.
ui::Node resultRow(const PowerModeRunScreen& screen, const ObsidianSearchResult& result, bool selected) {
  using namespace ui;
  // The tap handler outlives this call, so it keeps its own copies of the run and the id. `result`
  // is only a reference into the caller's list, which a later search can replace.
  auto run = screen.run;
  const auto id = result.id;
  return Button(
             [run, id] {
               HapticManager::selection();
               run->toggleObsidianSelection(id);
             },
             HStack({Symbol(selected ? "checkmark.circle.fill" : "circle")
                         .font(Font::title3())
                         .foregroundStyle(selected ? Color::named("purple") : Color::secondary()),
                     VStack({HStack({AssetImage("ObsidianIcon").set(prop::resizable, true).frame(14, 14),
                                     Text(result.noteTitle).font(Font::subheadline().weighted("medium")).lineLimit(1), Spacer(),
                                     Text(PowerModeExecutionView::similarityText(result.similarity))
                                         .font(Font::caption2())
                                         .foregroundStyle(Color::secondary())}),
                             Text(PowerModeExecutionView::passagePreview(result.chunkContent))
                                 .font(Font::caption())
                                 .foregroundStyle(Color::secondary())
                                 .lineLimit(2)},
                            4, "leading")},
                    12)
                 .padding(12)
                 .background(selected ? Color::named("purple").opacity(0.1) : Color::primary().opacity(0.05))
                 .clipShape("roundedRectangle", 8))
      .buttonStyle("plain")
      .id(id.uuidString())
      .accessibilityIdentifier("noteRow");
}

}  // namespace note_panel

ui::Node PowerModeNotePanel::body() const {
  using namespace ui;
  // Handlers run after `body()` has returned, so they hold a copy of the panel instead of `this`.
  auto self = *this;
  // These values describe the moment of building and decide the look. Handlers that run later must
  // read the run again or hold a copy.
  const auto& results = run->manualObsidianResults.get();
  const auto& selection = run->selectedObsidianResultIds.get();
  const bool searching = run->isSearchingObsidian.get();
  const bool dictating = run->isDictatingSearchQuery.get();

  std::vector<Node> header{AssetImage("ObsidianIcon").set(prop::resizable, true).frame(24, 24),
                           Text("Search Obsidian Notes").font(Font::headline()).foregroundStyle(Color::primary()), Spacer()};
  // Shows selected over found, such as "1/3". Without results it is left out, so "0/0" never
  // appears.
  if (!results.empty())
    header.push_back(Text(std::to_string(selection.size()) + "/" + std::to_string(results.size()))
                         .font(Font::caption())
                         .foregroundStyle(Color::secondary())
                         .accessibilityIdentifier("noteCount"));

  // The field edits the run's query directly. `searchObsidian()` takes no argument, so the text
  // has to be in the run before a search starts.
  auto query = Binding<std::string>([run = run] { return run->obsidianSearchQuery.get(); },
                                    [run = run](std::string v) { run->obsidianSearchQuery = std::move(v); });
  // The coroutine lambda captures nothing and receives the run as a parameter. Parameters are
  // copied into the coroutine frame, while captures stay in the lambda object, which may be gone
  // when a suspended coroutine resumes. Keep this form for the other spawned calls too.
  const auto search = [self] { self.spawn([](auto run) -> boost::asio::awaitable<void> { co_await run->searchObsidian(); }); };
  auto queryRow =
      HStack({TextField("Search notes...", query)
                  .textFieldStyle("roundedBorder")
                  .focused(isObsidianSearchFocused.binding())
                  .set(prop::submitLabel, std::string("search"))
                  .onSubmit(search)
                  .accessibilityIdentifier("noteQuery"),
              Button(
                  [self] {
                    // The flag is read again when the coroutine runs, so the tap acts on the
                    // present state; `dictating` above only sets the button's look.
                    self.spawn([](auto run) -> boost::asio::awaitable<void> {
                      if (run->isDictatingSearchQuery.get()) co_await run->stopSearchQueryDictation();
                      else co_await run->startSearchQueryDictation();
                    });
                  },
                  Symbol(dictating ? "mic.fill" : "mic")
                      .font(Font::body())
                      .foregroundStyle(dictating ? Color::named("red") : Color::primary())
                      .frame(44, 44)
                      .background(dictating ? Color::named("red").opacity(0.15) : Color::primary().opacity(0.08))
                      .clipShape("circle"))
                  .accessibilityIdentifier("dictateQuery"),
              Button(search, Symbol("magnifyingglass")
                                 .font(Font::body())
                                 .foregroundStyle(Color::primary())
                                 .frame(44, 44)
                                 .background(Color::primary().opacity(0.08))
                                 .clipShape("circle"))
                  .disabled(searching)
                  .accessibilityIdentifier("searchNotes")},
             8)
          .padding("horizontal", 16);

  std::vector<Node> parts{HStack(std::move(header), 10).padding("horizontal", 16), std::move(queryRow)};
  // A running search takes precedence over rows from an earlier one. The spacers on both sides
  // centre the spinner and keep the buttons at the bottom.
  if (searching) {
    parts.push_back(Spacer());
    parts.push_back(ProgressView(std::nullopt, 1, "Searching...").foregroundStyle(Color::secondary()));
    parts.push_back(Spacer());
  } else if (!results.empty()) {
    // The stack is lazy and may build rows after this call, so the closure copies the results and
    // the selection. Count and rows come from the same list, which keeps `results[i]` in range.
    auto rows = ForEach(results.size(), [self, results, selection](std::size_t i) {
      return note_panel::resultRow(self, results[i], selection.contains(results[i].id));
    });
    parts.push_back(ScrollView(LazyVStack({std::move(rows)}, 8, "leading").padding("horizontal", 16)).set(prop::showsIndicators, true));
  } else {
    // Reached both before anything was loaded and after a search that found nothing.
    parts.push_back(Spacer());
    parts.push_back(VStack({Symbol("doc.text.magnifyingglass").font(Font::system(40)).foregroundStyle(Color::secondary()),
                            Text("Enter a search query or leave empty to load all notes")
                                .font(Font::caption())
                                .foregroundStyle(Color::secondary())
                                .multilineTextAlignment("center")
                                .padding("horizontal", 32)},
                           8));
    parts.push_back(Spacer());
  }
  // Clear empties only the selection; the results stay listed.
  if (!results.empty())
    parts.push_back(HStack({Button("Select All", [run = run] { run->selectAllObsidianResults(); })
                                .buttonStyle("bordered")
                                .font(Font::caption().weighted("medium")),
                            Button("Clear", [run = run] { run->selectedObsidianResultIds = std::set<platform::UUID>{}; })
                                .buttonStyle("bordered")
                                .font(Font::caption().weighted("medium")),
                            Spacer()},
                           12)
                        .padding("horizontal", 16));

  // With two notes selected the label reads "Continue (2)". With none the number is left out, but
  // the button still works: notes are optional.
  std::vector<Node> continueLabel{Text("Continue")};
  if (!selection.empty())
    continueLabel.push_back(Text("(" + std::to_string(selection.size()) + ")").foregroundStyle(Color::named("white").opacity(0.7)));
  continueLabel.push_back(Symbol("mic.fill"));
  // Cancel resets the run at once, while Continue starts recording in a coroutine. The selection
  // is not passed along; it stays in the run's observable.
  parts.push_back(
      HStack({Button(
                  [run = run] {
                    HapticManager::lightTap();
                    run->reset();
                  },
                  Text("Cancel")
                      .font(Font::callout().weighted("medium"))
                      .frameLimits({}, infinity, 50, 50)
                      .background(Color::primary().opacity(0.08))
                      .clipShape("roundedRectangle", 12))
                  .accessibilityIdentifier("cancelNotes"),
              Button(
                  [self] {
                    HapticManager::mediumTap();
                    self.spawn([](auto run) -> boost::asio::awaitable<void> { co_await run->startRecording(); });
                  },
                  HStack(std::move(continueLabel), 8)
                      .font(Font::callout().weighted("semibold"))
                      .foregroundStyle(Color::named("white"))
                      .frameLimits({}, infinity, 50, 50)
                      .background(ui::LinearGradient(AppTheme::powerGradient()))
                      .clipShape("roundedRectangle", 12))
                  .accessibilityIdentifier("continueNotes")},
             12)
          .padding("horizontal", 16)
          .padding("bottom", 16));

  // On display: focus the field; search (or list) only when there are no results yet.
  auto focused = isObsidianSearchFocused;
  return VStack(std::move(parts), 16).accessibilityIdentifier("notePanel").onAppear([self, focused] {
    focused.set(true);
    // When the panel appears again with results, they are kept, and no new search replaces the
    // list the user was choosing from.
    if (!self.run->manualObsidianResults.get().empty()) return;
    self.spawn([](auto run) -> boost::asio::awaitable<void> {
      // A query already in the run is searched for; an empty one lists the notes, as the hint text
      // promises.
      if (!run->obsidianSearchQuery.get().empty()) co_await run->searchObsidian();
      else co_await run->loadObsidianNotes();
    });
  });
}

}  // namespace orvale
