/*
 * Draws the Power Modes pane from the settings store and from a set of optional states in which a
 * held mode means that a screen is open. A card's callbacks write a copy of its mode into one of
 * those states; the sheets, covers, pushed screens and alert attached near the end of body read
 * the state back and show that copy. Closing a screen clears its state. Archiving and deleting go
 * to the store by id, creating and editing by handing it the mode the editor saved.
 */
#include "app/screens/powermodes/PowerModeListContent.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/PowerModeDetailView.h"
#include "app/screens/powermodes/PowerModeEditorView.h"
#include "app/screens/powermodes/SwipeablePowerModeCard.h"
#include "app/screens/root/RootScreens.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"

namespace orvale {

using namespace ui;
using OptionalPowerMode = std::optional<PowerMode>;

// The name is put between the quotes as it stands, so One gives: delete "One"? An empty name
// leaves an empty pair of quotes.
std::string PowerModeListContent::deleteMessage(const std::string& name) {
  return "Are you sure you want to delete \"" + name + "\"? This action cannot be undone.";
}

namespace {

// A binding that is on while an optional state holds a value; turning it off clears it.
Binding<bool> powerModeWhileSet(const State<OptionalPowerMode>& item) {
  return Binding<bool>([item] { return item.get().has_value(); },
                       [item](bool on) {
                         // A bare true is ignored because it brings no mode to show; a screen
                         // opens when a card stores a mode in the state, and this binding can then
                         // only close it.
                         if (!on) item.set(std::nullopt);
                       });
}

// The counterpart for sheets whose builder is handed the mode itself. Writes pass straight
// through, so writing nullopt closes the sheet.
Binding<OptionalPowerMode> powerModeItem(const State<OptionalPowerMode>& item) {
  return Binding<OptionalPowerMode>([item] { return item.get(); }, [item](OptionalPowerMode v) { item.set(std::move(v)); });
}

}  // namespace

Node PowerModeListContent::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // The callbacks run after body has returned and copy this pointer, so the settings object has to
  // outlive the screen.
  SharedSettings* store = &settings;
  auto showingEditor = ctx.state<bool>("showingEditor", false);
  auto editingMode = ctx.state<OptionalPowerMode>("editingMode");
  auto selectedModeForExecution = ctx.state<OptionalPowerMode>("selectedModeForExecution");
  // The alert takes two states: this flag shows it, while modeToDelete says which mode it is
  // about.
  auto showingDeleteConfirmation = ctx.state<bool>("showingDeleteConfirmation", false);
  auto modeToDelete = ctx.state<OptionalPowerMode>("modeToDelete");
  auto showingArchived = ctx.state<bool>("showingArchived", false);
  auto navigateToHistory = ctx.state<OptionalPowerMode>("navigateToHistory");
  auto navigateToDetail = ctx.state<OptionalPowerMode>("navigateToDetail");
  // Run and edit from the detail screen open over it, so closing them returns there.
  auto detailRun = ctx.state<OptionalPowerMode>("detailRun");
  auto detailEditing = ctx.state<OptionalPowerMode>("detailEditing");
  // The name of the animation the card column carries. It starts empty, is set by the archived
  // toggle and by a deletion, and is not cleared again here.
  auto listAnimation = ctx.state<std::string>("listAnimation");

  const auto active = settings.activePowerModes();
  const auto archived = settings.archivedPowerModes();

  // This helper captures body's locals by reference and so must not leave body. The callbacks
  // inside it live on in the node tree and therefore capture their states, the store pointer and
  // the mode by value.
  auto card = [&](const PowerMode& m) {
    const bool isArchived = m.isArchived;
    const platform::UUID id = m.id;
    return ui::view(SwipeablePowerModeCard{m,
                                           [navigateToDetail, m] {
                                             HapticManager::lightTap();
                                             navigateToDetail.set(m);
                                           },
                                           [editingMode, m] { editingMode.set(m); },
                                           [selectedModeForExecution, m] {
                                             HapticManager::mediumTap();
                                             selectedModeForExecution.set(m);
                                           },
                                           [store, id, isArchived] {
                                             // The direction comes from the flag the card was
                                             // drawn with, not from a fresh look at the store, so
                                             // the action matches the label the user saw.
                                             if (isArchived) store->unarchivePowerMode(id);
                                             else store->archivePowerMode(id);
                                           },
                                           [modeToDelete, showingDeleteConfirmation, m] {
                                             // The mode goes in before the flag, so the alert is
                                             // not switched on while there is no mode to name in
                                             // its message.
                                             modeToDelete.set(m);
                                             showingDeleteConfirmation.set(true);
                                           },
                                           [navigateToHistory, m] { navigateToHistory.set(m); }})
        .id(m.id.uuidString());
  };

  std::vector<Node> items{VStack({Text("AI-powered voice workflows").font(Font::subheadline()).foregroundStyle(Color::secondary())}, 8, "leading")
                              .maxWidthInfinity("leading")
                              .padding("horizontal", 16)
                              .padding("top", 8)};
  // Both lists must be empty. With archived modes alone the pane shows an active stack without
  // cards, followed by the archived section, instead of inviting the user to create a first mode.
  if (active.empty() && archived.empty()) {
    items.push_back(VStack({Symbol("bolt.circle").font(Font::system(48)).foregroundStyle(AppTheme::powerGradient()),
                            Text("No Power Modes").font(Font::headline()),
                            Text("Create your first AI-powered voice workflow")
                                .font(Font::subheadline())
                                .foregroundStyle(Color::secondary())
                                .multilineTextAlignment("center")},
                           16)
                        .padding(32)
                        .accessibilityIdentifier("powerModes.empty"));
  } else {
    std::vector<Node> cards;
    for (const auto& m : active) cards.push_back(card(m));
    items.push_back(LazyVStack(std::move(cards), 12).maxWidthInfinity().padding("horizontal", 16).accessibilityIdentifier("powerModes.active"));
    if (!archived.empty()) {
      const bool expanded = showingArchived.get();
      std::vector<Node> section{
          Button([showingArchived, listAnimation] {
            // The animation name is stored before the flip, so the column already carries it when
            // the section opens or closes.
            listAnimation.set("default");
            showingArchived.set(!showingArchived.get());
          },
                 HStack({Symbol("archivebox.fill").font(Font::caption()),
                         Text("Archived (" + std::to_string(archived.size()) + ")").font(Font::subheadline().weighted("medium")), Spacer(),
                         Symbol(expanded ? "chevron.up" : "chevron.down").font(Font::caption())})
                     .foregroundStyle(Color::secondary())
                     .maxWidthInfinity()
                     .padding("horizontal", 16))
              .buttonStyle("plain")
              .maxWidthInfinity()
              .accessibilityIdentifier("powerModes.archivedToggle")};
      // A collapsed section has no card nodes at all, rather than hidden ones, so an archived
      // mode's card can't be found or tapped until the section is expanded.
      if (expanded) {
        std::vector<Node> archivedCards;
        for (const auto& m : archived) archivedCards.push_back(card(m).opacity(0.7));
        section.push_back(
            LazyVStack(std::move(archivedCards), 12).maxWidthInfinity().padding("horizontal", 16).accessibilityIdentifier("powerModes.archived"));
      }
      items.push_back(VStack(std::move(section), 12, "leading").maxWidthInfinity("leading").padding("top", 8));
    }
  }
  auto openEditor = [showingEditor] { showingEditor.set(true); };
  items.push_back(Button(openEditor, HStack({Symbol("plus").font(Font::body().weighted("semibold")),
                                             Text("Create New Mode").font(Font::callout().weighted("semibold"))},
                                            8)
                                         .foregroundStyle(AppTheme::powerAccent())
                                         .maxWidthInfinity()
                                         .frame(std::nullopt, 50)
                                         .background(AppTheme::powerAccent().opacity(0.15))
                                         .clipShape("roundedRectangle", 12))
                      .buttonStyle("plain")
                      .maxWidthInfinity()
                      .padding("horizontal", 16)
                      .padding("bottom", 100)
                      .accessibilityIdentifier("powerModes.create"));

  Node column = VStack(std::move(items), 16);
  // No animation is attached before the first toggle or deletion, so the pane first appears
  // without one. Later changes to the column use the name that was stored last.
  if (!listAnimation->empty()) column.animation(listAnimation.get());
  Node screen = ScrollView(std::move(column)).set(prop::showsIndicators, true).set(prop::scrollIndicatorsBottomInset, 20.0);
  screen.background(ColorView(AppTheme::darkBase()).set(prop::ignoresSafeArea, true))
      .toolbar("topBarTrailing", Button(openEditor, Symbol("plus").font(Font::body().weighted("semibold")).foregroundStyle(AppTheme::powerAccent()))
                                     .accessibilityIdentifier("powerModes.add"));

  // No mode is passed in, so the editor starts blank. The store changes only in the save callback;
  // cancelling adds nothing.
  screen.sheet(showingEditor.binding(), [store](Context& c) {
    return c.view(PowerModeEditorView{std::nullopt, [store](PowerMode saved) { store->addPowerMode(saved); }, nullptr});
  });
  // The editor works on the copy made when the card's edit was tapped. If that mode has been
  // deleted from the store in the meantime, saving doesn't add it again.
  screen.sheet(powerModeItem(editingMode), std::function<Node(Context&, const PowerMode&)>([store](Context& c, const PowerMode& opened) {
                 return c.view(PowerModeEditorView{opened, [store](PowerMode saved) { store->updatePowerMode(std::move(saved)); }, nullptr});
               }));
  // The member already defaults to powerModeRunCover, so the fallback matters only when a caller
  // assigned an empty builder. The result is a local copy because the closures below must not
  // depend on this object.
  auto cover = runCover ? runCover : PowerModeRunCoverBuilder(powerModeRunCover);
  screen.fullScreenCover(powerModeWhileSet(selectedModeForExecution), [selectedModeForExecution, cover](Context& c) -> Node {
    const auto& shown = selectedModeForExecution.get();
    // The state may be empty when the builder runs; an empty view then takes the place of
    // dereferencing a missing mode.
    if (!shown) return EmptyView();
    // The false says that the run was not started from the keyboard. Dismissing clears the state,
    // which turns the cover's binding off.
    return cover(c, *shown, false, [selectedModeForExecution] { selectedModeForExecution.set(std::nullopt); });
  });
  screen.navigationDestination(powerModeWhileSet(navigateToHistory), [navigateToHistory](Context& c) -> Node {
    const auto& shown = navigateToHistory.get();
    if (!shown) return EmptyView();
    return RootScreens::of(c).showFilteredHistory(c, shown->id, std::nullopt, false).navigationTitle(shown->name + " History");
  });
  screen.navigationDestination(powerModeWhileSet(navigateToDetail), [navigateToDetail, detailRun, detailEditing, store, cover](Context& c) -> Node {
    const auto& shown = navigateToDetail.get();
    if (!shown) return EmptyView();
    // Copied out of the state because the run and edit callbacks below keep it, while the state
    // itself can be cleared or replaced.
    const PowerMode opened = *shown;
    Node detail = c.view(PowerModeDetailView{opened, [detailRun, opened] { detailRun.set(opened); },
                                             [detailEditing, opened] { detailEditing.set(opened); }, nullptr});
    // This cover and the sheet below hang on the detail node and use states of their own. Sharing
    // the list's states would make the list's cover or sheet open as well.
    detail.fullScreenCover(powerModeWhileSet(detailRun), [detailRun, cover](Context& cc) -> Node {
      const auto& running = detailRun.get();
      if (!running) return EmptyView();
      return cover(cc, *running, false, [detailRun] { detailRun.set(std::nullopt); });
    });
    // A saved edit comes back to the detail showing the stored mode.
    detail.sheet(powerModeItem(detailEditing),
                 std::function<Node(Context&, const PowerMode&)>([store, navigateToDetail](Context& cc, const PowerMode& editing) {
                   return cc.view(PowerModeEditorView{editing,
                                                      [store, navigateToDetail](PowerMode saved) {
                                                        // The id is taken before the move, as saved must not
                                                        // be read afterwards.
                                                        const platform::UUID id = saved.id;
                                                        store->updatePowerMode(std::move(saved));
                                                        // The mode is looked up again, so the detail shows
                                                        // what the store holds and not what the editor
                                                        // returned. A mode no longer in the store matches
                                                        // nothing and leaves the detail alone; the check on
                                                        // navigateToDetail keeps a late save from pushing a
                                                        // detail that was already closed.
                                                        for (const auto& m : store->powerModes.get())
                                                          if (m.id == id && navigateToDetail.get()) navigateToDetail.set(m);
                                                      },
                                                      nullptr});
                 }));
    return detail;
  });
  // Serves the message only. The Delete button reads the state again when tapped, and deletes
  // nothing if no mode is held.
  const auto pending = modeToDelete.get();
  screen.alert("Delete Power Mode?", showingDeleteConfirmation.binding(),
               {Button("Cancel", [modeToDelete] { modeToDelete.set(std::nullopt); }, "cancel"),
                Button("Delete",
                       [modeToDelete, store, listAnimation] {
                         if (const auto m = modeToDelete.get()) {
                           // Stored before the deletion, so the column that closes the gap already
                           // has the spring.
                           listAnimation.set(AppTheme::smoothSpring().name());
                           store->deletePowerMode(m->id);
                         }
                         modeToDelete.set(std::nullopt);
                       },
                       "destructive")},
               pending ? deleteMessage(pending->name) : std::string());
  return screen;
}

}  // namespace orvale
