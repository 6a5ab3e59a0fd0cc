/*
 * Draws the list of contexts and carries out the choice made in it. The cards and the create row
 * write to the shared settings through a pointer, while the context being created lives in the
 * sheet's own state. That one optional value also drives navigation: setting it opens the editor,
 * clearing it returns to the list. Picking a card closes the sheet, whereas saving in the editor
 * only clears the draft.
 */
#include "app/screens/home/ContextPickerSheet.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/home/ContextOptionCard.h"
#include "app/screens/root/RootScreens.h"
#include "app/screens/root/SheetFrame.h"
#include "app/screens/contexts/StoreContext.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/ProviderIcon.h"

namespace orvale {

using namespace ui;

Node ContextPickerSheet::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  auto editing = ctx.state<std::optional<ConversationContext>>("newContext");
  const auto active = settings.activeContextId.get();
  const bool dark = ctx.colorScheme() == ColorScheme::dark;
  auto dismiss = ctx.environment().dismiss;
  // The callbacks outlive this call, so they capture a pointer to the settings object, which has
  // to live as long as the sheet can be tapped.
  SharedSettings* store = &settings;
  // Returns the tap action for one card. The context is captured by value, so the action does not
  // depend on the list it was drawn from; std::nullopt means no context. The selection is stored
  // before the sheet is dismissed.
  auto choose = [store, dismiss](std::optional<ConversationContext> c) {
    return [store, dismiss, c] {
      HapticManager::selection();
      store->setActiveContext(c);
      dismiss();
    };
  };

  // This card comes first whether or not contexts exist, so the active one can always be cleared.
  // It shows as selected exactly when no context id is active.
  std::vector<Node> items{ui::view(ContextOptionCard{"person.crop.circle.dashed", "No Context",
                                                     "Use default settings without context", Color::secondary(), !active,
                                                     false, choose(std::nullopt)})
                              .accessibilityIdentifier("contextSheet.none")};
  const auto& contexts = settings.contexts.get();
  if (!contexts.empty()) {
    items.push_back(sectionDivider("YOUR CONTEXTS").padding("vertical", 8));
    // Selection is matched by id, not by name, so two contexts with the same name stay distinct.
    // The id also serves as the row's identity, which keeps it stable when the list changes order.
    for (const auto& c : contexts)
      items.push_back(ui::view(ContextOptionCard{c.icon, c.name, c.description, systemColor(color(c.color)),
                                                 active && *active == c.id, c.useContextMemory, choose(c)})
                          .id(c.id.uuidString())
                          .accessibilityIdentifier("contextSheet." + c.id.uuidString()));
  } else {
    items.push_back(VStack({Symbol("person.2.circle").font(Font::system(40)).foregroundStyle(Color::secondary()),
                            LocalizedText("No Contexts Yet").font(Font::headline()).foregroundStyle(Color::primary()),
                            LocalizedText("Create contexts for different people or situations")
                                .font(Font::subheadline())
                                .foregroundStyle(Color::secondary())
                                .multilineTextAlignment("center")},
                           12)
                        .maxWidthInfinity()
                        .padding("vertical", 32)
                        .accessibilityIdentifier("contextSheet.empty"));
  }

  // The new context is made when the row is drawn; the tap hands that one to the editor.
  const ConversationContext draft = ConversationContext::empty(ctx.clock().now());
  Node createLabel = HStack({ZStack({Circle().fill(AppTheme::accent().opacity(0.15)).frame(44, 44),
                                     Symbol("plus").font(Font::title3().weighted("semibold")).foregroundStyle(AppTheme::accent())}),
                             LocalizedText("Create New Context").font(Font::callout().weighted("medium")).foregroundStyle(AppTheme::accent()),
                             Spacer(),
                             Symbol("chevron.right").font(Font::caption().weighted("semibold")).foregroundStyle(Color::tertiary())},
                            12)
                         .padding(16)
                         .background(ColorView(dark ? Color::white(1, 0.08) : Color::white(1)))
                         .clipShape("roundedRectangle", 16);
  // Setting the state is all that opens the editor: the binding below turns a present draft into a
  // pushed destination. The draft is captured by value.
  items.push_back(Button([editing, draft] { editing.set(draft); }, std::move(createLabel))
                      .buttonStyle("plain")
                      .accessibilityIdentifier("contextSheet.create"));

  Node content = ScrollView(VStack(std::move(items), 16).padding(20));
  // A destination bound to the sheet's state, so the editor's save can go back to the list.
  Binding<bool> pushed([editing] { return editing.get().has_value(); },
                       [editing](bool on) {
                         // Going back writes false, which discards the draft. A write of true is
                         // ignored, because there would be no draft to show; only the create
                         // button supplies one.
                         if (!on) editing.set(std::nullopt);
                       });
  content.navigationDestination(pushed, [editing, store](Context& c) -> Node {
    const auto& draftContext = editing.get();
    // The destination may be built once more after a save has cleared the draft, so the optional
    // is checked before it is dereferenced.
    if (!draftContext) return EmptyView();
    // The context is stored before it is made active, so the active id refers to a stored entry.
    // Clearing the draft comes last and pops the editor.
    auto onSave = [store, editing](ConversationContext saved) {
      storeContextById(*store, saved);  // an editor that saves twice leaves one context
      store->setActiveContext(saved);
      editing.set(std::nullopt);
    };
    return RootScreens::of(c).showContextEditor(c, *draftContext, true, onSave, [] {});
  });
  return sheetFrame(ctx, "Select Context", std::move(content));
}

}  // namespace orvale
