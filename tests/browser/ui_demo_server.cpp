// Serves a page of shared components through the web renderer for the browser test: prints
// its address on the first line and runs until killed.

#include "core/ui/AppTheme.h"
#include "core/ui/ButtonStyles.h"
#include "core/ui/Waveforms.h"
#include "platform/Clock.h"
#include "platform/ShutdownAtExit.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/WebServer.h"

#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

using namespace orvale;
using namespace orvale::ui;

namespace {

// The page for a run with no mode, with `--dark` or with a mode `main` does not know. Each control
// is paired with a text that reads the same state, so a test can act on the control and check the
// result in the text.
struct DemoPage {
  Node body(Context& ctx) const {
    // The string names the state and the second argument is its starting value. This one is
    // written by the toggle and read by the text under it and by both waveforms, so switching it
    // changes all of them together.
    auto enabled = ctx.state<bool>("enabled", false);
    // The button's action writes this count, and both the stat item and the "demo.taps" text read
    // it: after three taps they show "3" and "Taps: 3".
    auto taps = ctx.state<int>("taps", 0);
    // Bound to the text field and read by the greeting, which is just "Hello, " while the field is
    // empty.
    auto name = ctx.state<std::string>("name", "");
    // Raised by the timer at the end of the body, so the page keeps changing with no input. A test
    // can use that to check that typing and tapping survive constant updates.
    auto ticks = ctx.state<int>("ticks", 0);
    // The actions below capture the state handles by value, because they run after `body` has
    // returned and its locals are gone.
    return NavigationStack(
        Form({Section({Toggle("Enabled", enabled.binding()).accessibilityIdentifier("demo.toggle"),
                       Text(enabled.get() ? "Switched on" : "Switched off").accessibilityIdentifier("demo.toggleState")},
                      "Switches"),
              Section({styled(Button([taps] { taps.set(taps.get() + 1); }, Text("Tap me"))
                                  .accessibilityIdentifier("demo.button"),
                              PrimaryButtonStyle{false}),
                       HStack({ctx.view(ModeBadge{"bolt.fill", "Power", Color::named("orange")}),
                               ctx.view(ModeBadge{"lock.shield", "Private", Color::named("green")}), Spacer()}),
                       HStack({ctx.view(ThemedStatItem{"mic.fill", std::to_string(taps.get()), "Taps"}),
                               ctx.view(ThemedStatItem{"clock", "12m", "Saved"})}),
                       Text("Taps: " + std::to_string(taps.get())).accessibilityIdentifier("demo.taps")},
                      "Buttons"),
              Section({TextField("Your name", name.binding()).textFieldStyle("roundedBorder").accessibilityIdentifier("demo.name"),
                       Text("Hello, " + name.get()).accessibilityIdentifier("demo.greeting"),
                       Text("Tick " + std::to_string(ticks.get())).monospacedDigit().accessibilityIdentifier("demo.tick")},
                      "Typing"),
              Section({ctx.view(MirroredBarWaveformView{20, AppTheme::accent(), enabled.get(), 0.4, std::nullopt, 300, 60}),
                       ctx.view(SpectrumWaveformView{24, AppTheme::accent(), enabled.get(), std::nullopt, 300, 60})},
                      "Waveforms")})
            .navigationTitle("Components")
            .onTimer(0.05, [ticks] { ticks.set(ticks.get() + 1); }));
  }
};

// A long list made from data: the page builds rows as it scrolls.
struct LazyPage {
  // The list is given as a count and a function from index to row, not as 5000 finished nodes.
  // Indexes run from 0 to 4999.
  Node body(Context& ctx) const {
    auto picked = ctx.state<std::string>("picked", "none");
    return VStack({Text("Picked " + picked.get()).accessibilityIdentifier("lazy.picked"),
                   ScrollView(LazyVStack({ForEach(5000,
                                                  [picked](std::size_t i) {
                                                    // Text, identifier and id all come from the index,
                                                    // so a row keeps its identity whenever it is built
                                                    // again. Index 42 gives "Item 42", "lazy.row.42" and
                                                    // id "42".
                                                    auto name = "Item " + std::to_string(i);
                                                    // `name` is a local of the row function, so the
                                                    // action keeps its own copy to store when the row is
                                                    // tapped.
                                                    return Button([picked, name] { picked.set(name); }, Text(name))
                                                        .buttonStyle("plain")
                                                        .frame(std::nullopt, 40, "leading")
                                                        .accessibilityIdentifier("lazy.row." + std::to_string(i))
                                                        .id(std::to_string(i));
                                                  })},
                                         0, "leading"),
                              "vertical", 400)
                       .accessibilityIdentifier("lazy.scroll")},
                  8, "leading")
        .padding();
  }
};

// A stored secret, a share sheet with a text and a file, a picker of coloured options with
// captions, selectable text and the pulses.
struct SharingPage {
  // Shared with the copy hook that `main` installs, which writes the string while this page reads
  // it. It must not be null, since `body` dereferences it. It is a plain string and not page
  // state, so writing it does not redraw the page; the hook asks for that itself.
  std::shared_ptr<std::string> copied;
  // Path of the file offered in the share sheet. `main` writes the file before the page is served.
  std::string reportPath;
  Node body(Context& ctx) const {
    // The text under the field shows the length and not the secret: the starting value gives "Key
    // of 21 characters", an emptied field "No key". The length is in bytes, so a non-ASCII
    // character counts more than once.
    auto key = ctx.state<std::string>("key", "sk-stored-secret-0123");
    auto sharing = ctx.state<bool>("sharing", false);
    // Holds the id of the chosen option, the first string of each picker entry. It starts on
    // "builtin", so it must match one of those ids.
    auto device = ctx.state<std::string>("device", "builtin");
    // A local copy for the sheet's function to capture. Using the member there would capture
    // `this`, and the function runs later, when the page object may be gone.
    const std::string report = reportPath;
    return NavigationStack(
        Form({Section({SecureField("API Key", key.binding()).textFieldStyle("roundedBorder").accessibilityIdentifier("sharing.key"),
                       Text(key.get().empty() ? "No key" : "Key of " + std::to_string(key.get().size()) + " characters")
                           .accessibilityIdentifier("sharing.keyState")},
                      "Secret"),
              Section({Button("Share", [sharing] { sharing.set(true); }).accessibilityIdentifier("sharing.share"),
                       Text("Copied: " + *copied).accessibilityIdentifier("sharing.copied")},
                      "Share"),
              Section({Picker("Microphone", device.binding(),
                              {{"builtin", "Built-in Microphone", "laptopcomputer", Color::named("blue"), "(Default)"},
                               {"usb", "USB Microphone", "mic.fill", Color::named("green"), "Connected"}})
                           .accessibilityIdentifier("sharing.picker"),
                       Text("Selectable transcript").textSelection(true).accessibilityIdentifier("sharing.selectable"),
                       HStack({Symbol("waveform").symbolPulse().accessibilityIdentifier("sharing.pulse"),
                               Circle().fill(Color::named("red")).frame(12, 12).scalePulse(1.0, 1.2, 0.8).accessibilityIdentifier("sharing.dot")})},
                      "Look")})
            .navigationTitle("Sharing")
            .sheet(sharing.binding(), [report](Context&) {
              // Built when the sheet is shown. The file is passed by its path, so it has to exist
              // by then.
              return ShareSheet({ShareItem::text("Meeting summary"), ShareItem::file(report)});
            }, {"medium"}, DragIndicator::visible));
  }
};

// A list that is pulled to refresh: its action takes a second and a half, then counts.
struct RefreshPage {
  Node body(Context& ctx) const {
    auto refreshes = ctx.state<int>("refreshes", 0);
    // The refresh action keeps a reference to this clock, so the clock must outlive a refresh that
    // is still waiting. In `main` it is declared before the runtime and is therefore destroyed
    // after it.
    platform::Clock& clock = ctx.clock();
    std::vector<Node> rows;
    // Forty rows of 40 make 1600, four times the 400 given to the scroll view, so there is content
    // to scroll as well as to pull.
    for (int i = 0; i < 40; ++i)
      rows.push_back(Text("Entry " + std::to_string(i)).frame(std::nullopt, 40, "leading").accessibilityIdentifier("refresh.row." + std::to_string(i)));
    return VStack({Text("Refreshed " + std::to_string(refreshes.get())).accessibilityIdentifier("refresh.count"),
                   ScrollView(VStack(std::move(rows), 0, "leading"), "vertical", 400)
                       .refreshable([refreshes, &clock]() -> boost::asio::awaitable<void> {
                         // Suspends the action without blocking the loop, so the page is still
                         // served during the wait. A coroutine lambda's captures live in the
                         // lambda object and not in the coroutine frame, so that object has to
                         // stay alive until the action ends.
                         co_await clock.sleepFor(std::chrono::milliseconds(1500));
                         // Counted after the wait, so the new number on the page also tells a test
                         // that the action has finished.
                         refreshes.set(refreshes.get() + 1);
                       })
                       .accessibilityIdentifier("refresh.scroll")},
                  8, "leading")
        .padding();
  }
};

// What the page draws around a screen's content, on one screen: a tab view whose first tab is a
// titled, searchable page with leading and trailing bar items (a menu among them), sections of
// rows (a footer given as text and one given as a view, rows made by a ForEach, swipe actions),
// a row of chips wider than a phone, a grid, a button whose label wraps, a link to a long page,
// a symbol the page has no icon for, and a sheet with Cancel and Save over a long form.
struct LayoutPage {
  Node body(Context& ctx) const {
    // Holds the id of the selected tab, so the starting value has to be one of the ids given to
    // `TabView` below.
    auto tab = ctx.state<std::string>("tab", "rows");
    auto search = ctx.state<std::string>("search", "");
    // Shows the sheet while true. The plus button sets it, and Cancel and Save clear it.
    auto adding = ctx.state<bool>("adding", false);
    auto selecting = ctx.state<bool>("selecting", false);
    auto last = ctx.state<std::string>("last", "nothing");
    auto sort = ctx.state<std::string>("sort", "newest");
    // Makes an action and does not run it: `said("filter")` returns a function that stores
    // "filter" in `last` when called. Handle and text are copied into that function, so it can be
    // kept by a button long after `body` has returned.
    auto said = [last](std::string what) { return [last, what] { last.set(what); }; };

    // `chips` and `cells` are moved into the list and are empty afterwards. `details` is copied,
    // because the link's page may be built more than once.
    std::vector<Node> chips, cells, details;
    for (int i = 0; i < 8; ++i)
      chips.push_back(Text("Category " + std::to_string(i)).padding(8).background(Color::named("blue").opacity(0.2)).cornerRadius(12)
                          .accessibilityIdentifier("layout.chip." + std::to_string(i)));
    for (int i = 0; i < 6; ++i)
      cells.push_back(Text("Cell " + std::to_string(i)).frame(std::nullopt, 60).background(Color::named("green").opacity(0.2))
                          .accessibilityIdentifier("layout.cell." + std::to_string(i)));
    // Forty lines of 30 make a page 1200 tall, long enough to scroll on a phone.
    for (int i = 0; i < 40; ++i) details.push_back(Text("Detail line " + std::to_string(i)).frame(std::nullopt, 30, "leading"));
    // The row function captures `said` by value, as it may be called after `body` returns. Tapping
    // row 3 stores "row 3" and its Delete stores "deleted 3"; the row itself stays, since the
    // count is fixed at 12.
    Node rows = ForEach(12, [said](std::size_t i) {
      const std::string n = std::to_string(i);
      return Button(said("row " + n), HStack({Symbol("doc.text"), Text("Row " + n)}))
          .accessibilityIdentifier("layout.row." + n)
          .swipeActions("trailing", {Button("Delete", said("deleted " + n), "destructive").accessibilityIdentifier("layout.delete." + n)});
    });
    // The title, search field, bar items and sheet are chained onto the list itself. The
    // navigation stack that draws the bar is put around it in the tab view below.
    Node list =
        List({Section({ScrollView(HStack(std::move(chips), 8), "horizontal").accessibilityIdentifier("layout.chips")}, "Categories"),
              Section({std::move(rows)}, "Rows", "Rows you made yourself."),
              Section({Button(said("long"), Text("A button whose label is long enough to need a second line on a phone"))
                           .accessibilityIdentifier("layout.longButton"),
                       Picker("Sort", sort.binding(), {{"newest", "Newest first", ""}, {"oldest", "Oldest first", ""}})
                           .accessibilityIdentifier("layout.sort")},
                      Text("Buttons"), Text("Written as a view.").accessibilityIdentifier("layout.footerView")),
              Section({LazyVGrid({GridItem::adaptive(100)}, std::move(cells)).accessibilityIdentifier("layout.grid")}, "Grid"),
              // Cards side by side whose labels ask for all the width: they share the row.
              Section({HStack({Button(said("card a"), VStack({Symbol("gear"), Text("OpenAI")}).maxWidthInfinity().padding("vertical", 16)
                                                          .background(Color::named("blue").opacity(0.2)))
                                   .buttonStyle("plain")
                                   .accessibilityIdentifier("layout.card.a"),
                               Button(said("card b"), VStack({Symbol("gear"), Text("Gemini")}).maxWidthInfinity().padding("vertical", 16)
                                                          .background(Color::named("blue").opacity(0.2)))
                                   .buttonStyle("plain")
                                   .accessibilityIdentifier("layout.card.b")},
                              12)
                           .accessibilityIdentifier("layout.cards")},
                      "Cards"),
              Section({NavigationLink(Text("Details"),
                                      [details](Context&) {
                                        // Passes a copy of `details`, so opening the link a second
                                        // time shows the same lines again.
                                        return VStack(details, 0, "leading").navigationTitle("Details").accessibilityIdentifier("layout.details");
                                      })
                           .accessibilityIdentifier("layout.link"),
                       HStack({Symbol("no.such.symbol").accessibilityIdentifier("layout.unknownSymbol"),
                               Symbol("gear").accessibilityIdentifier("layout.knownSymbol")})},
                      "More"),
              Section({Text("Last: " + last.get()).accessibilityIdentifier("layout.last")}, "State")})
            .navigationTitle("Rows")
            .searchable(search.binding(), "Search rows")
            .toolbar("topBarLeading", Button(selecting.get() ? "Cancel" : "Select", [selecting] { selecting.set(!selecting.get()); })
                                          .accessibilityIdentifier("layout.select"))
            .toolbar("topBarTrailing", Button(said("filter"), Symbol("line.3.horizontal.decrease.circle")).accessibilityIdentifier("layout.filter"))
            .toolbar("topBarTrailing", Menu(Symbol("ellipsis.circle"), {Button(said("cleared"), Label("Clear All History", "trash"))
                                                                            .accessibilityIdentifier("layout.clearAll")})
                                           .accessibilityIdentifier("layout.menu"))
            .toolbar("topBarTrailing", Button([adding] { adding.set(true); }, Symbol("plus")).accessibilityIdentifier("layout.add"))
            .sheet(adding.binding(), [adding, said](Context&) {
              // Local to the sheet's function and filled on each call, so it can be moved into the
              // section without leaving a later call empty.
              std::vector<Node> fields;
              for (int i = 0; i < 30; ++i) fields.push_back(Text("Field " + std::to_string(i)));
              return NavigationStack(Form({Section(std::move(fields), "Fields")})
                                         .navigationTitle("New Item")
                                         .toolbar("cancellationAction", Button("Cancel", [adding] { adding.set(false); })
                                                                           .accessibilityIdentifier("layout.cancel"))
                                         .toolbar("confirmationAction", Button("Save", [adding, said] {
                                                                          // Two calls: `said("saved")` makes the action and
                                                                          // the second pair of brackets runs it. Without them
                                                                          // nothing would be recorded. Cancel records nothing,
                                                                          // so "Last:" tells the two buttons apart.
                                                                          said("saved")();
                                                                          // The sheet is bound to this state, so clearing it
                                                                          // is what closes the sheet.
                                                                          adding.set(false);
                                                                        }).accessibilityIdentifier("layout.save")));
            });
    // `list` is moved here and must not be used afterwards, so anything to be attached to it
    // belongs above this line.
    return TabView(tab.binding(), {Tab("rows", "Rows", "list.bullet", NavigationStack(std::move(list))),
                                   Tab("other", "Other", "gear", NavigationStack(Text("Another tab").navigationTitle("Other")))});
  }
};

// What the keyboard works on the page besides buttons: a card that takes taps and a backdrop
// around a button, a card that takes taps and long presses, a row with swipe actions, a view with
// a context menu, an alert whose cancel button acts, a sheet whose bar's Cancel acts and which
// holds a menu picker, a disclosure group, a card with a close button laid over its corner, and a
// pull to refresh of the whole list (its action takes a second and a half). "Last:" says what
// acted last.
struct KeysPage {
  Node body(Context& ctx) const {
    auto last = ctx.state<std::string>("last", "nothing");
    // Taps on the first card have a counter of their own, and the long-press card has two more, so
    // repeated actions can be counted. "Last:" alone would look the same after one action or five.
    auto taps = ctx.state<int>("taps", 0);
    auto pressTaps = ctx.state<int>("pressTaps", 0);
    auto holds = ctx.state<int>("holds", 0);
    auto refreshes = ctx.state<int>("refreshes", 0);
    platform::Clock& clock = ctx.clock();
    auto alerting = ctx.state<bool>("alerting", false);
    auto editing = ctx.state<bool>("editing", false);
    auto sort = ctx.state<std::string>("sort", "newest");
    auto more = ctx.state<bool>("more", false);
    // Returns an action that stores the given text when it is run; calling `said` by itself
    // changes nothing.
    auto said = [last](std::string what) { return [last, what] { last.set(what); }; };
    Node card = VStack({Text("A card that takes taps"), Text("Taps: " + std::to_string(taps.get())).accessibilityIdentifier("keys.taps")})
                    .padding(16)
                    .background(Color::named("blue").opacity(0.2))
                    .onTapGesture([taps] { taps.set(taps.get() + 1); })
                    .accessibilityIdentifier("keys.card");
    // The button and the area around it store different words, so "Last:" shows which of the two
    // acted. Pressing Inner should leave "inner"; if the backdrop acted after it, the text would
    // be "backdrop".
    Node backdrop = HStack({Text("Around a button"), Button("Inner", said("inner")).accessibilityIdentifier("keys.inner")})
                        .padding(16)
                        .onTapGesture(said("backdrop"))
                        .accessibilityIdentifier("keys.backdrop");
    // Taps and holds are counted apart but shown in one line: one tap and one hold give "Taps: 1,
    // holds: 1". A hold that also counted as a tap would show in the first number.
    Node held = VStack({Text("A card that takes long presses"),
                        Text("Taps: " + std::to_string(pressTaps.get()) + ", holds: " + std::to_string(holds.get()))
                            .accessibilityIdentifier("keys.holds")})
                    .padding(16)
                    .onTapGesture([pressTaps] { pressTaps.set(pressTaps.get() + 1); })
                    .onLongPressGesture(0.5, 10, [holds] { holds.set(holds.get() + 1); })
                    .accessibilityHint("Hold to count a hold")
                    .accessibilityIdentifier("keys.held");
    Node closable = VStack({Text("A card with a close button"), Text("at its corner")})
                        .padding(40)
                        .background(Color::named("green").opacity(0.2))
                        .onTapGesture(said("closable card"))
                        .accessibilityIdentifier("keys.closable");
    // Called for its effect on `closable`, whose result is not used, so it has to come before the
    // card is moved into the list. The card and the button store different words, which tells a
    // press on the corner from one on the card.
    closable.overlay(Button(said("closed"), Symbol("xmark").padding(8)).padding("top", 4).padding("trailing", 4).accessibilityIdentifier("keys.close"),
                     "topTrailing");
    // Three actions on one row, each storing its own word: the row itself, Delete on the trailing
    // side and Pin on the leading side. None of them removes the row.
    Node swiped = Button(said("row"), Text("A row with swipe actions"))
                      .accessibilityIdentifier("keys.row")
                      .swipeActions("trailing", {Button("Delete", said("deleted"), "destructive").accessibilityIdentifier("keys.rowDelete")})
                      .swipeActions("leading", {Button("Pin", said("pinned")).accessibilityIdentifier("keys.rowPin")});
    // The menu's buttons have no identifiers, so a test finds them by their labels "Copy" and
    // "Remove".
    Node menued = Button(said("menu row"), Text("A row with a menu"))
                      .accessibilityIdentifier("keys.menuRow")
                      .contextMenu({Button(said("copied"), Label("Copy", "doc.on.doc")), Button(said("removed"), Label("Remove", "trash")).role("destructive")});
    // The nodes built above are moved in and are not to be used after this.
    Node list = List({Section({std::move(card), std::move(backdrop), std::move(held), std::move(closable)}, "Taps"),
                      Section({std::move(swiped), std::move(menued)}, "Rows"),
                      Section({Button("Ask", [alerting] { alerting.set(true); }).accessibilityIdentifier("keys.ask"),
                               Button("Edit", [editing] { editing.set(true); }).accessibilityIdentifier("keys.edit"),
                               DisclosureGroup("More", more.binding(), {Text("Disclosed text").accessibilityIdentifier("keys.disclosed")})
                                   .accessibilityIdentifier("keys.more")},
                              "Layers"),
                      Section({Text("Last: " + last.get()).accessibilityIdentifier("keys.last"),
                               Text("Refreshed " + std::to_string(refreshes.get())).accessibilityIdentifier("keys.refreshes")},
                              "State")})
                    .navigationTitle("Keys")
                    .refreshable([refreshes, &clock]() -> boost::asio::awaitable<void> {
                      // The wait leaves the loop free, so keys can still be handled while a
                      // refresh is under way.
                      co_await clock.sleepFor(std::chrono::milliseconds(1500));
                      refreshes.set(refreshes.get() + 1);
                    })
                    .accessibilityIdentifier("keys.list");
    // The alert and the sheet below are attached to `list` in place, so both must come before it
    // is moved into the navigation stack. Stay has the cancel role and stores "stayed", which
    // shows that Escape ran the button's action and did not merely close the alert.
    list.alert("Leave?", alerting.binding(), {Button("Stay", said("stayed"), "cancel"), Button("Leave", said("left"), "destructive")},
               "The keyboard's Escape is the alert's cancel.");
    // Captures by value, because the function runs when the sheet is shown, after `body` has
    // returned.
    list.sheet(editing.binding(), [editing, said, sort](Context&) {
      return NavigationStack(Form({Section({Picker("Sort", sort.binding(), {{"newest", "Newest first", ""}, {"oldest", "Oldest first", ""}})
                                                .pickerStyle("menu")
                                                .accessibilityIdentifier("keys.sort"),
                                            Button("Inside", said("inside")).accessibilityIdentifier("keys.inside")})})
                                 .navigationTitle("Edit")
                                 .toolbar("cancellationAction", Button("Cancel", [editing, said] {
                                                                  // Recorded before the sheet closes. A sheet that was
                                                                  // closed without running this button's action would
                                                                  // leave "Last:" unchanged.
                                                                  said("sheet cancelled")();
                                                                  editing.set(false);
                                                                }).accessibilityIdentifier("keys.cancel")));
    });
    // Takes over the finished list, with its alert and sheet already attached.
    return NavigationStack(std::move(list));
  }
};

}  // namespace

// Takes up to two arguments: the mode, which picks the page, and the folder for the sharing page's
// file. The page is served until the process is killed.
int main(int argc, char** argv) {
  // Declared first, so it is destroyed after everything else here.
  orvale::platform::ShutdownAtExit shutdownAtExit;
  // The loop and the clock come before the runtime, which is given both, so they are still there
  // while it is being destroyed.
  boost::asio::io_context loop;
  platform::SystemClock clock;
  const std::string mode = argc > 1 ? argv[1] : "";
  // The sharing page's file, in the folder the test gives (and removes).
  const std::filesystem::path report =
      std::filesystem::path(argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string()) / "Report.txt";
  // One string with two holders: the sharing page reads it and the copy hook writes it. It starts
  // empty, so the page first shows "Copied: " with nothing after it.
  auto copied = std::make_shared<std::string>();
  // Modes are compared exactly, and whatever matches none of them gets `DemoPage`. The function
  // owns copies of the mode, the pointer and the path, so it can be called again at each drawing.
  Runtime runtime(
      [mode, copied, report](Context& c) {
        if (mode == "--lazy") return c.view(LazyPage{});
        if (mode == "--refresh") return c.view(RefreshPage{});
        if (mode == "--sharing") return c.view(SharingPage{copied, report.string()});
        if (mode == "--layout") return c.view(LayoutPage{});
        if (mode == "--keys") return c.view(KeysPage{});
        return c.view(DemoPage{});
      },
      loop.get_executor(), clock);
  // The file and the copy hook are set up before the server starts, so the page is never served
  // without them.
  if (mode == "--sharing") {
    // Creates the file or replaces its contents. The stream is a temporary, so it is flushed and
    // closed at the end of this statement and the file is complete before it can be shared.
    std::ofstream(report) << "The report\n";
    runtime.environment().copyText = [copied, &runtime](const std::string& text) {
      *copied = text;
      // The string is not page state, so the change shows only once the runtime is told to draw
      // again. The hook holds the runtime by reference, which works because the runtime lives in
      // `main` as long as the loop runs.
      runtime.invalidate();
      return true;
    };
  }
  // Changes the colours and not the page: the mode matches none of those above, so `DemoPage` is
  // shown.
  if (mode == "--dark") runtime.setColorScheme(ColorScheme::dark);
  WebServer server(runtime, {});
  server.start();
  runtime.render();
  // Printed after the server has started and the page has been drawn once. `std::endl` flushes, so
  // a test reading the first line through a pipe gets it at once; a line left in the buffer would
  // keep it waiting, since the next call blocks.
  std::cout << server.url() << std::endl;
  // Work queued on the loop's executor, which the runtime was given, starts running here, on this
  // thread.
  loop.run();
}
