/*
 * Shows the bound list of input actions as a column of rows and edits it through two sheets, a
 * kind picker and a configuration sheet. Adding appends the new action, records its id in
 * justAdded and opens its sheet; Cancel or a swipe away then removes the action, while Done keeps
 * it. Opening an existing row clears justAdded, so Cancel there leaves the action in place. Add
 * and delete read the list at the moment of the tap, change that copy and write it back whole.
 */
#include "app/screens/powermodes/InputActionsEditor.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/ActionEditorParts.h"
#include "app/screens/powermodes/ActionKindStyle.h"
#include "app/screens/powermodes/InputActionConfigSheet.h"
#include "app/screens/powermodes/InputActionTypePicker.h"
#include "core/ui/HapticManager.h"

#include <algorithm>

namespace orvale {

using namespace ui;

// Picks the one setting worth showing for the kind and leaves the fallback to rowDetail. A fetch
// with no address yet reads "Fetch URL", and a webhook id that matches nothing in the settings
// gives the webhook kind's name.
std::string InputActionRow::detail(const InputAction& action, const SharedSettings& settings) {
  std::optional<std::string> what;
  switch (action.type) {
    case InputActionType::urlFetch: what = action.urlToFetch; break;
    case InputActionType::webhook: what = actionparts::webhookName(action.webhookId, settings.webhooks.get()); break;
    case InputActionType::shortcutResult: what = action.shortcutName; break;
    default: break;
  }
  return actionparts::rowDetail(what, displayName(action.type));
}

Node InputActionRow::body(Context& ctx) const {
  const auto& settings = ctx.environmentObject<SharedSettings>();
  const std::string idPrefix = "inputActions.row";
  // The callbacks are copied into the lambdas, since those run after this body has returned. The
  // getter holds the state from this render; a flip goes out through the setter and shows once the
  // list renders again.
  auto set = setEnabled;
  Binding<bool> isOn([on = action.isEnabled] { return on; }, [set](bool v) {
    if (set) set(v);
  });
  auto edit = onEdit;
  auto remove = onDelete;
  Node row = actionparts::actionRow(
      Symbol("line.3.horizontal").font(Font::caption()).foregroundStyle(Color::tertiary()),
      {std::string(actionIcon(action.type)), actionColor(action.type), action.label, detail(action, settings),
       action.isEnabled, action.isRequired},
      [edit] {
        if (edit) edit();
      },
      std::move(isOn), idPrefix);
  row.swipeActions("trailing", {Button("Delete", [remove] {
                                  // Calling an empty std::function throws, so a row built without
                                  // this callback ignores the tap.
                                  if (remove) remove();
                                }, "destructive").accessibilityIdentifier("inputActions.delete")});
  return row;
}

InputAction InputActionsEditor::newAction(InputActionType type) {
  return InputAction::make(platform::UUID::random(), type, true, false, std::string(displayName(type)));
}

Node InputActionsEditor::body(Context& ctx) const {
  // The sheets take the store from the same environment: it must be there.
  (void)ctx.environmentObject<SharedSettings>();
  auto showingAddSheet = ctx.state<bool>("showingAddSheet", false);
  auto editingAction = ctx.state<std::optional<InputAction>>("editingAction");
  auto showingEditSheet = ctx.state<bool>("showingEditSheet", false);
  auto justAdded = ctx.state<std::optional<platform::UUID>>("justAdded");
  // A copy of the binding, so the handlers below capture it by value and hold no pointer to this
  // editor.
  const auto list = actions;

  auto openPicker = [showingAddSheet] {
    HapticManager::selection();
    showingAddSheet.set(true);
  };
  auto edit = [editingAction, showingEditSheet](InputAction a) {
    // Set before the flag, so that the sheet has its action by the time it is shown.
    editingAction.set(std::move(a));
    showingEditSheet.set(true);
  };
  auto addAction = [list, edit, justAdded](InputActionType type) {
    auto created = newAction(type);
    auto all = list.get();
    all.push_back(created);
    // The list takes the action before its sheet opens, because the sheet finds its element there
    // by id.
    list.set(std::move(all));
    justAdded.set(created.id);
    edit(created);
  };

  std::vector<Node> column = actionparts::editorHeader("INPUT ACTIONS", "Actions that gather context before Power Mode runs",
                                                       openPicker, "inputActions");
  const auto current = list.get();
  if (current.empty()) {
    column.push_back(actionparts::editorEmptyState("arrow.down.doc", "No Input Actions",
                                                   "Add actions to gather context like clipboard, URLs, or Shortcuts output",
                                                   openPicker, "inputActions"));
  } else {
    std::vector<Node> rows;
    rows.reserve(current.size());
    for (const auto& a : current) {
      // Row callbacks keep the id and not the position: with rows A, B, C, deleting A moves B from
      // 1 to 0, yet B's switch still reaches B.
      const auto id = a.id;
      auto enabled = actionparts::enabledBinding(list, id);
      rows.push_back(ui::view(InputActionRow{a, [enabled](bool on) { enabled.set(on); },
                                             [edit, a, justAdded] {
                                               HapticManager::selection();
                                               justAdded.set(std::nullopt);
                                               edit(a);
                                             },
                                             [list, id] {
                                               auto all = list.get();
                                               std::erase_if(all, [&](const InputAction& e) { return e.id == id; });
                                               list.set(std::move(all));
                                             }})
                         .id(id.uuidString()));
    }
    column.push_back(VStack(std::move(rows), 6, "leading").maxWidthInfinity().accessibilityIdentifier("inputActions.rows"));
  }

  Node editor = VStack(std::move(column), 12, "leading").maxWidthInfinity("leading").accessibilityIdentifier("inputActions");
  // The picker closes before it reports the kind, so the configuration sheet that addAction opens
  // is the only one showing.
  editor.sheet(showingAddSheet.binding(), [addAction](Context& c) { return c.view(InputActionTypePicker{addAction}); });
  auto removeUnconfigured = [list](const platform::UUID& id) {
    auto all = list.get();
    // An id that is no longer in the list erases nothing, and the list is written back with the
    // same elements.
    std::erase_if(all, [&](const InputAction& e) { return e.id == id; });
    list.set(std::move(all));
  };
  actionparts::configSheet<InputActionConfigSheet>(editor, list, editingAction, showingEditSheet, justAdded, removeUnconfigured);
  return editor;
}

}  // namespace orvale
