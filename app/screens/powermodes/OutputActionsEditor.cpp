/*
 * Shows a Power Mode's output actions as rows sorted by their order number, and adds, edits, moves
 * and removes them through one bound list. Changes follow one pattern: read the list, change the
 * copy, write it back whole. Adding appends an action with the next free number and opens its
 * configuration at once; removing renumbers the rest from 1. The order numbers alone decide the
 * sequence on screen, so moving swaps numbers and leaves the stored positions untouched. Sheet
 * state is shared between adding, editing and deleting, which is why its writes follow a set
 * order.
 */
#include "app/screens/powermodes/OutputActionsEditor.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/ActionEditorParts.h"
#include "app/screens/powermodes/ActionKindStyle.h"
#include "app/screens/powermodes/OutputActionConfigSheet.h"
#include "app/screens/powermodes/OutputActionTypePicker.h"
#include "core/ui/HapticManager.h"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace orvale {

using namespace ui;

// Finds the specific thing an action points at, such as a webhook's name or the URL template, and
// passes it with the kind's name to `rowDetail`. For kinds without such a target, or a chained
// mode that no longer exists, `what` stays empty.
std::string OutputActionRow::detail(const OutputAction& action, const SharedSettings& settings) {
  std::optional<std::string> what;
  switch (action.type) {
    case OutputActionType::webhook: what = actionparts::webhookName(action.webhookId, settings.webhooks.get()); break;
    case OutputActionType::openURL: what = action.urlTemplate; break;
    case OutputActionType::triggerShortcut: what = action.shortcutName; break;
    case OutputActionType::chainPowerMode:
      for (const auto& m : settings.powerModes.get())
        if (action.chainedPowerModeId == m.id) what = m.name;
      break;
    default: break;
  }
  return actionparts::rowDetail(what, displayName(action.type));
}

Node OutputActionRow::body(Context& ctx) const {
  auto set = setEnabled;
  // Reads the value captured with this row and writes through the callback, so the switch shows a
  // change once the row is rebuilt from the list.
  Binding<bool> isOn([on = action.isEnabled] { return on; }, [set](bool v) {
    if (set) set(v);
  });
  // Wraps a callback so that an unset one does nothing; calling an empty std::function would
  // throw.
  auto call = [](const std::function<void()>& f) {
    return [f] {
      if (f) f();
    };
  };
  Node number = Text(std::to_string(action.order))
                    .font(Font::caption().weighted("semibold"))
                    .foregroundStyle(Color::tertiary())
                    .frame(20, std::nullopt)
                    .accessibilityIdentifier("outputActions.row.order");
  Node row = actionparts::actionRow(std::move(number),
                                    {std::string(actionIcon(action.type)), actionColor(action.type), action.label,
                                     detail(action, ctx.environmentObject<SharedSettings>()), action.isEnabled, action.isRequired},
                                    call(onEdit), std::move(isOn), "outputActions.row");
  // These limits match those in `moveOutputAction`: with three actions, number 1 cannot go up and
  // number 3 cannot go down.
  row.contextMenu({Button(call(onMoveUp), Label("Move Up", "arrow.up")).disabled(action.order < 2).accessibilityIdentifier("outputActions.moveUp"),
                   Button(call(onMoveDown), Label("Move Down", "arrow.down"))
                       .disabled(action.order >= static_cast<std::int64_t>(actionCount))
                       .accessibilityIdentifier("outputActions.moveDown"),
                   Divider(),
                   Button(call(onDelete), Label("Delete", "trash")).role("destructive").accessibilityIdentifier("outputActions.delete")});
  return row;
}

// One more than the highest number, not the count: orders 1 and 4 give 5. The empty list is
// answered first because max_element would return end(), which must not be dereferenced.
std::int64_t OutputActionsEditor::nextOrder(const std::vector<OutputAction>& actions) {
  if (actions.empty()) return 1;
  return std::max_element(actions.begin(), actions.end(), [](const auto& a, const auto& b) { return a.order < b.order; })->order + 1;
}

// The random id is what later edits, moves and removals find the action by; label and order may
// repeat.
OutputAction OutputActionsEditor::newAction(OutputActionType type, std::int64_t order) {
  return OutputAction::make(platform::UUID::random(), type, true, false, std::string(displayName(type)), order);
}

// Sorts its own copy, so the stored list keeps its positions. The stable sort leaves actions with
// equal numbers in their stored sequence, which keeps rows from jumping between redraws.
std::vector<OutputAction> OutputActionsEditor::inDisplayOrder(std::vector<OutputAction> actions) {
  std::stable_sort(actions.begin(), actions.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
  return actions;
}

namespace {

// Moves the action with `id` by `step` (-1 up, +1 down) when its neighbour's number exists.
void moveOutputAction(const Binding<std::vector<OutputAction>>& actions, const platform::UUID& id, int step) {
  // Moves by trading numbers in two writes. With orders 1, 2, 3 and the third moved up, the action
  // at 2 first becomes 3, then the moved one becomes 2.
  auto all = actions.get();
  auto self = std::find_if(all.begin(), all.end(), [&](const OutputAction& a) { return a.id == id; });
  if (self == all.end()) return;
  const std::int64_t order = self->order;
  // Repeats the menu's limits, since the list may have changed after the menu was drawn.
  if (step < 0 && order < 2) return;
  if (step > 0 && order >= static_cast<std::int64_t>(all.size())) return;
  // Looks for the exact adjoining number, so a gap stops the move: with orders 1, 2, 4, 5, the
  // action at 4 finds no 3 and stays put.
  auto neighbour = std::find_if(all.begin(), all.end(), [&](const OutputAction& a) { return a.order == order + step; });
  if (neighbour == all.end()) return;
  // Taken before the list is replaced below, because assigning to `all` invalidates `neighbour`
  // and `self`.
  const auto neighbourId = neighbour->id;
  // The neighbour goes the opposite way: subtracting a step of -1 raises its number by one. After
  // this write, both actions briefly share a number.
  neighbour->order -= step;
  actions.set(all);
  // The second write reads the list again: the first may have been seen and changed by the host.
  all = actions.get();
  // Found again by id, as its position may differ in the list just read. If it has gone, nothing
  // is changed and the list is written back as read.
  for (auto& a : all)
    if (a.id == id && a.id != neighbourId) {
      a.order = order + step;
      break;
    }
  actions.set(std::move(all));
}

}  // namespace

void OutputActionsEditor::moveUp(const Binding<std::vector<OutputAction>>& actions, const platform::UUID& id) {
  moveOutputAction(actions, id, -1);
}

void OutputActionsEditor::moveDown(const Binding<std::vector<OutputAction>>& actions, const platform::UUID& id) {
  moveOutputAction(actions, id, +1);
}

// Removes by id and closes the gap by numbering the rest 1 to n, without moving them in the
// vector. Removing the action with order 1 from orders 3, 1, 2 leaves 3, 2, which become 2, 1. An
// unknown id removes nothing but still renumbers.
std::vector<OutputAction> OutputActionsEditor::removingAction(std::vector<OutputAction> actions, const platform::UUID& id) {
  std::erase_if(actions, [&](const OutputAction& a) { return a.id == id; });
  std::vector<std::size_t> places(actions.size());
  for (std::size_t i = 0; i < places.size(); ++i) places[i] = i;
  // Sorts positions instead of actions, so the numbers can be dealt out in display order while the
  // stored sequence stays. Equal numbers are told apart by their stored position.
  std::stable_sort(places.begin(), places.end(), [&](std::size_t a, std::size_t b) { return actions[a].order < actions[b].order; });
  for (std::size_t n = 0; n < places.size(); ++n) actions[places[n]].order = static_cast<std::int64_t>(n + 1);
  return actions;
}

Node OutputActionsEditor::body(Context& ctx) const {
  (void)ctx.environmentObject<SharedSettings>();  // the sheets take the store from the same environment
  auto showingAddSheet = ctx.state<bool>("showingAddSheet", false);
  auto editingAction = ctx.state<std::optional<OutputAction>>("editingAction");
  auto showingEditSheet = ctx.state<bool>("showingEditSheet", false);
  auto justAdded = ctx.state<std::optional<platform::UUID>>("justAdded");
  const auto list = actions;
  const auto executor = ctx.runtime().executor();

  auto openPicker = [showingAddSheet] {
    HapticManager::selection();
    showingAddSheet.set(true);
  };
  // The action is set before the flag, so the sheet has something to edit when it is told to show.
  auto edit = [editingAction, showingEditSheet](OutputAction a) {
    editingAction.set(std::move(a));
    showingEditSheet.set(true);
  };
  // The new action is stored before its sheet opens, because the sheet edits an action of this
  // list. `justAdded` is also set first, so it already names the new action when editing starts.
  auto addAction = [list, edit, justAdded](OutputActionType type) {
    auto all = list.get();
    auto created = newAction(type, nextOrder(all));
    all.push_back(created);
    list.set(std::move(all));
    justAdded.set(created.id);
    edit(created);
  };

  std::vector<Node> column = actionparts::editorHeader(
      "OUTPUT ACTIONS", "Actions that deliver results after Power Mode runs (in order)", openPicker, "outputActions");
  const auto current = list.get();
  if (current.empty()) {
    column.push_back(actionparts::editorEmptyState("arrow.up.doc", "No Output Actions",
                                                   "Add actions to deliver results like clipboard, Shortcuts, or notifications",
                                                   openPicker, "outputActions"));
  } else {
    std::vector<Node> rows;
    rows.reserve(current.size());
    for (const auto& a : inDisplayOrder(current)) {
      const auto id = a.id;
      auto enabled = actionparts::enabledBinding(list, id);
      // The row gets a copy of the action and the list's size, which sets its Move Down limit. Its
      // callbacks find the action by id, not by row position, because the rows are sorted and the
      // stored list is not.
      rows.push_back(ui::view(OutputActionRow{a, current.size(), [enabled](bool on) { enabled.set(on); },
                                              [edit, a, justAdded] {
                                                HapticManager::selection();
                                                // Opening an existing action clears the mark left by
                                                // an earlier add, so this edit is not taken for the
                                                // setup of a new action.
                                                justAdded.set(std::nullopt);
                                                edit(a);
                                              },
                                              [list, id] { moveUp(list, id); }, [list, id] { moveDown(list, id); },
                                              [list, id, editingAction, showingEditSheet, executor] {
                                                // Deleting the action being edited first hides its
                                                // sheet and then clears the edited value, so the
                                                // sheet is not left bound to an action about to go.
                                                if (editingAction.get() && editingAction.get()->id == id) {
                                                  showingEditSheet.set(false);
                                                  editingAction.set(std::nullopt);
                                                }
                                                // After the menu has closed: the list as it is then.
                                                boost::asio::post(executor, [list, id] { list.set(removingAction(list.get(), id)); });
                                              }})
                         .id(id.uuidString()));
    }
    column.push_back(VStack(std::move(rows), 6, "leading").maxWidthInfinity().accessibilityIdentifier("outputActions.rows"));
  }

  Node editor = VStack(std::move(column), 12, "leading").maxWidthInfinity("leading").accessibilityIdentifier("outputActions");
  editor.sheet(showingAddSheet.binding(), [addAction](Context& c) { return c.view(OutputActionTypePicker{addAction}); });
  // Removes at once, without the executor used by the row's menu, and renumbers in the same way.
  auto removeUnconfigured = [list](const platform::UUID& id) { list.set(removingAction(list.get(), id)); };
  // Both ways into the sheet, a new action and a tapped row, share this one presentation and its
  // state.
  actionparts::configSheet<OutputActionConfigSheet>(editor, list, editingAction, showingEditSheet, justAdded, removeUnconfigured);
  return editor;
}

}  // namespace orvale
