/*
 * Builds the scrolling list of contexts together with the sheets, pushed screens and alert that it
 * can open. Optional contexts held in view state drive the navigation: putting one in opens its
 * sheet or screen, and clearing it closes that again. Card and button handlers either set this
 * state or change the settings store, and the next build reads both afresh. The delete alert has a
 * flag of its own beside the context it is about, and editing from the detail screen passes
 * through a short timer.
 */
#include "app/screens/contexts/ContextsListContent.h"

#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/root/RootScreens.h"
#include "app/screens/contexts/ContextDetailView.h"
#include "app/screens/contexts/ContextEditorSheet.h"
#include "app/screens/contexts/PresetContextCard.h"
#include "app/screens/contexts/StoreContext.h"
#include "app/screens/contexts/SwipeableContextCard.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"

namespace orvale {

using namespace ui;
using OptionalContext = std::optional<ConversationContext>;

std::string ContextsListContent::deleteMessage(const std::string& name) {
  return "Are you sure you want to delete \"" + name + "\"? This action cannot be undone.";
}

namespace {

Node contextsSectionHeader(std::string title) {
  return Text(std::move(title)).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary()).padding("horizontal", 20);
}

// A binding that is on while an optional state holds a value; turning it off clears it.
Binding<bool> contextsWhileSet(const State<OptionalContext>& item) {
  return Binding<bool>([item] { return item.get().has_value(); },
                       [item](bool on) {
                         // Only switching off has an effect: a bare true carries no context to
                         // show, so opening is done by setting the state itself.
                         if (!on) item.set(std::nullopt);
                       });
}

}  // namespace

Node ContextsListContent::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // Handlers run after this method has returned, so they capture this pointer and the state
  // handles by value. The store must outlive the screen.
  SharedSettings* store = &settings;
  // The new context's sheet is shown while it holds the blank context made when it opened.
  auto newContext = ctx.state<OptionalContext>("showingNewEditor");
  // Set by a card's Edit action and, after a delay, by the detail screen; the edit sheet is shown
  // while it holds a context.
  auto editingContext = ctx.state<OptionalContext>("editingContext");
  auto navigateToHistory = ctx.state<OptionalContext>("navigateToHistory");
  auto navigateToDetail = ctx.state<OptionalContext>("navigateToDetail");
  auto showingDeleteConfirmation = ctx.state<bool>("showingDeleteConfirmation", false);
  auto contextToDelete = ctx.state<OptionalContext>("contextToDelete");
  const auto activeId = settings.activeContextId.get();
  // Taken from the list's context, not the detail screen's, because the delayed edit has to fire
  // after the detail screen has been popped.
  auto timers = ctx.timers();
  platform::Clock* clock = &ctx.clock();

  // Captures locals by reference, so it may be used only while the body is being built, never
  // inside a handler. With no active context it is false for each card.
  auto isActive = [&](const ConversationContext& c) { return activeId && *activeId == c.id; };
  // Shared by the preset cards and the detail screen. It reads the active id again at the tap
  // instead of using `activeId`, which is a copy from the last build. With A active, a tap on A
  // leaves none active, and a tap on B replaces A.
  auto toggleActiveContext = [store](const ConversationContext& c) {
    HapticManager::selection();
    const auto current = store->activeContextId.get();
    if (current && *current == c.id) store->setActiveContext(std::nullopt);
    else store->setActiveContext(c);
  };
  // Makes a new blank context at each opening, so nothing typed into an earlier, dismissed sheet
  // comes back. The create button and the toolbar's plus share it.
  auto openNewEditor = [newContext, clock] { newContext.set(ConversationContext::empty(clock->now())); };

  std::vector<Node> items{
      VStack({Text("Active context affects transcription, translation, and Power Mode behavior.")
                  .font(Font::subheadline())
                  .foregroundStyle(Color::secondary())},
             8, "leading")
          .maxWidthInfinity("leading")
          .padding("horizontal", 16)
          .padding("top", 8)};

  const auto presets = ConversationContext::presets();
  // Without presets the whole section is left out, so its heading never stands alone.
  if (!presets.empty()) {
    std::vector<Node> cards;
    for (const auto& preset : presets) {
      // The handler keeps its own copy of the preset, since the loop's reference is gone by the
      // time of a tap.
      cards.push_back(ui::view(PresetContextCard{preset, isActive(preset), settings.localModels().localProviderAvailability(),
                                                 [toggleActiveContext, preset] { toggleActiveContext(preset); }})
                          .id(preset.id.uuidString()));
    }
    items.push_back(VStack({contextsSectionHeader("PRESETS"), LazyVStack(std::move(cards), 12).maxWidthInfinity().padding("horizontal", 16)}, 8,
                           "leading")
                        .maxWidthInfinity("leading")
                        .accessibilityIdentifier("contexts.presets"));
  }

  std::vector<Node> custom{contextsSectionHeader("CUSTOM")};
  std::vector<Node> customCards;
  for (const auto& c : settings.contexts.get()) {
    // The section above is built from `ConversationContext::presets()`, so a preset that is also
    // in the store must not appear here a second time.
    if (c.isPreset) continue;
    // The callbacks go in the order tap, edit, delete, history. Each holds a copy of the context
    // as it was at this build.
    customCards.push_back(ui::view(SwipeableContextCard{
                                       c, isActive(c), settings.localModels().localProviderAvailability(),
                                       [navigateToDetail, c] {
                                         // The card gives no feedback of its own for a tap, so it
                                         // is given here, before the push.
                                         HapticManager::lightTap();
                                         navigateToDetail.set(c);
                                       },
                                       [editingContext, c] { editingContext.set(c); },
                                       [contextToDelete, showingDeleteConfirmation, c] {
                                         // The context goes in before the flag, so the alert is
                                         // not switched on without a name for its message.
                                         contextToDelete.set(c);
                                         showingDeleteConfirmation.set(true);
                                       },
                                       [navigateToHistory, c] { navigateToHistory.set(c); }})
                              .id(c.id.uuidString()));
  }
  // The CUSTOM heading stays in either case; an empty list gets a placeholder below it instead of
  // cards.
  if (!customCards.empty()) {
    custom.push_back(
        LazyVStack(std::move(customCards), 12).maxWidthInfinity().padding("horizontal", 16).accessibilityIdentifier("contexts.custom"));
  } else {
    custom.push_back(VStack({Symbol("person.badge.plus").font(Font::system(32)).foregroundStyle(Color::secondary()),
                             Text("No custom contexts").font(Font::subheadline()).foregroundStyle(Color::secondary())},
                            12)
                         .maxWidthInfinity()
                         .padding("vertical", 24)
                         .padding("horizontal", 16)
                         .accessibilityIdentifier("contexts.empty"));
  }
  items.push_back(VStack(std::move(custom), 8, "leading").maxWidthInfinity("leading"));

  // Drives the check mark, the accent border and the selected property of the row together, so
  // they cannot disagree.
  const bool none = !activeId.has_value();
  std::vector<Node> noContext{
      ZStack({Circle().fill(Color::primary().opacity(0.08)).frame(44, 44),
              Symbol("circle.slash").font(Font::title3()).foregroundStyle(Color::secondary())}),
      VStack({Text("No active context").font(Font::headline()).foregroundStyle(Color::primary()),
              Text("Use default behavior for all features").font(Font::caption()).foregroundStyle(Color::secondary())},
             2, "leading"),
      Spacer()};
  // Appended after the spacer, which pushes the check mark to the trailing edge.
  if (none)
    noContext.push_back(Symbol("checkmark.circle.fill").font(Font::title3()).foregroundStyle(AppTheme::accent()).accessibilityIdentifier("contexts.noneCheck"));
  items.push_back(Button(
                      [store] {
                        HapticManager::selection();
                        // Clears instead of toggling, so a tap while nothing is active still
                        // leaves nothing active.
                        store->setActiveContext(std::nullopt);
                      },
                      HStack(std::move(noContext), 12)
                          .maxWidthInfinity()
                          .padding(16)
                          .background(Color::primary().opacity(0.05))
                          .clipShape("roundedRectangle", 12)
                          .overlay(RoundedRectangle(12).stroke(none ? AppTheme::accent().opacity(0.5) : Color::clear(), 1.5)))
                      .buttonStyle("plain")
                      .maxWidthInfinity()
                      .padding("horizontal", 16)
                      .set(prop::selected, none)
                      .accessibilityIdentifier("contexts.none"));
  items.push_back(Button(openNewEditor, HStack({Symbol("plus").font(Font::body().weighted("semibold")),
                                                Text("Create Custom Context").font(Font::callout().weighted("semibold"))},
                                               8)
                                            .foregroundStyle(AppTheme::accent())
                                            .maxWidthInfinity()
                                            .frame(std::nullopt, 50)
                                            .background(AppTheme::accent().opacity(0.15))
                                            .clipShape("roundedRectangle", 12))
                      .maxWidthInfinity()
                      .padding("horizontal", 16)
                      .padding("bottom", 32)
                      .accessibilityIdentifier("contexts.create"));

  // The sheets, destinations and alert below hang on the scroll view itself, not on single cards,
  // so one of each serves the whole list.
  Node screen = ScrollView(VStack(std::move(items), 16));
  screen.background(ColorView(AppTheme::darkBase()).set(prop::ignoresSafeArea, true))
      .toolbar("topBarTrailing", Button(openNewEditor, Symbol("plus").font(Font::body().weighted("semibold")).foregroundStyle(AppTheme::accent()))
                                     .accessibilityIdentifier("contexts.add"));

  screen.sheet(
      Binding<std::optional<ConversationContext>>([newContext] { return newContext.get(); }, [newContext](OptionalContext v) { newContext.set(std::move(v)); }),
      std::function<Node(Context&, const ConversationContext&)>([newContext, store](Context& c, const ConversationContext& blank) {
        // The last callback only closes the sheet, because the blank context is not in the store
        // until it is saved. In the edit sheet below, the same argument deletes.
        return c.view(ContextEditorSheet{blank, true,
                                         [newContext, store](ConversationContext saved) {
                                           storeContextById(*store, saved);  // two quick Saves leave one context
                                           newContext.set(std::nullopt);
                                         },
                                         [newContext] { newContext.set(std::nullopt); }});
      }),
      {}, DragIndicator::visible);
  screen.sheet(
      Binding<std::optional<ConversationContext>>([editingContext] { return editingContext.get(); },
                                                  [editingContext](OptionalContext v) { editingContext.set(std::move(v)); }),
      std::function<Node(Context&, const ConversationContext&)>([editingContext, store](Context& c, const ConversationContext& opened) {
        return c.view(ContextEditorSheet{opened, false,
                                         [editingContext, store](ConversationContext saved) {
                                           // Updates the stored context in place, so the order of
                                           // the list does not change; clearing the state then
                                           // closes the sheet.
                                           store->updateContext(saved);
                                           editingContext.set(std::nullopt);
                                         },
                                         [editingContext, store, opened] {
                                           // The handler holds a copy of the opened context, so
                                           // clearing the state on the next line cannot take it
                                           // away. This path does not go through the list's own
                                           // delete alert.
                                           store->deleteContext(opened);
                                           editingContext.set(std::nullopt);
                                         }});
      }),
      {}, DragIndicator::visible);
  screen.navigationDestination(contextsWhileSet(navigateToHistory), [navigateToHistory](Context& c) -> Node {
    const auto& shown = navigateToHistory.get();
    // Guards the dereferences below in case the screen is built once more after the state was
    // cleared.
    if (!shown) return EmptyView();
    // Only the context's id is passed as a filter; the other one stays unset.
    return RootScreens::of(c).showFilteredHistory(c, std::nullopt, shown->id, false).navigationTitle(shown->name + " History");
  });
  screen.navigationDestination(contextsWhileSet(navigateToDetail),
                               [navigateToDetail, editingContext, timers, toggleActiveContext](Context& c) -> Node {
                                 const auto& shown = navigateToDetail.get();
                                 if (!shown) return EmptyView();
                                 // Copied because the handlers below outlive this build, and
                                 // `editFromDetail` clears the very state that `shown` was read
                                 // from.
                                 const ConversationContext opened = *shown;
                                 auto editFromDetail = [navigateToDetail, editingContext, timers, opened] {
                                   navigateToDetail.set(std::nullopt);  // pops the detail screen
                                   // The sheet waits 0.3 seconds so that the detail screen has
                                   // gone before it is presented over the list.
                                   timers.schedule(0.3, [editingContext, opened] { editingContext.set(opened); });
                                 };
                                 // Uses the same toggle as the preset cards, so using it on the
                                 // context that is already active switches it off.
                                 return c.view(ContextDetailView{opened, editFromDetail, [toggleActiveContext, opened] { toggleActiveContext(opened); }});
                               });
  // Read at build time for the message alone; with nothing pending the message is empty.
  const auto pending = contextToDelete.get();
  screen.alert("Delete Context?", showingDeleteConfirmation.binding(),
               {Button("Cancel", [contextToDelete] { contextToDelete.set(std::nullopt); }, "cancel"),
                Button("Delete",
                       [contextToDelete, store] {
                         // Reads the state again at the tap instead of using `pending`, and does
                         // nothing if it is empty. Deletion comes before the state is cleared.
                         if (const auto c = contextToDelete.get()) store->deleteContext(*c);
                         contextToDelete.set(std::nullopt);
                       },
                       "destructive")},
               pending ? deleteMessage(pending->name) : std::string());
  return screen;
}

}  // namespace orvale
