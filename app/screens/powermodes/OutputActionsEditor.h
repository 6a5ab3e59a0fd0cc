#pragma once
// The output actions of a Power Mode, numbered and shown in run order (ascending `order`,
// equal numbers in stored sequence). Each row has its switch, the chevron to its configuration
// sheet and a context menu to move it up or down or delete it; a kind picker adds one. Moves
// change only `order`, never the stored sequence; a deletion renumbers the rest 1…n. It
// changes only the bound list; the Power Mode editor saves it.

#include "core/models/OutputAction.h"
#include "platform/ui/Runtime.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvale {

class SharedSettings;

// One row: the number, the kind, the label and badge, chevron and switch, and its menu.
struct OutputActionRow {
  OutputAction action;
  std::size_t actionCount = 0;  // for "Move Down"'s disabled state
  std::function<void(bool)> setEnabled;
  std::function<void()> onEdit;
  std::function<void()> onMoveUp;
  std::function<void()> onMoveDown;
  std::function<void()> onDelete;

  ui::Node body(ui::Context& ctx) const;

  // The row's second line: where the result goes (the webhook's name, the address, the
  // shortcut, the chained Power Mode), else the kind's name.
  static std::string detail(const OutputAction& action, const SharedSettings& settings);
};

struct OutputActionsEditor {
  ui::Binding<std::vector<OutputAction>> actions;

  // The highest order plus one, or 1 for an empty list.
  static std::int64_t nextOrder(const std::vector<OutputAction>& actions);
  // What adding a kind appends: a new id, enabled, not required, the kind's name, `order`.
  static OutputAction newAction(OutputActionType type, std::int64_t order);
  // The rows' sequence: ascending order, a stable sort.
  static std::vector<OutputAction> inDisplayOrder(std::vector<OutputAction> actions);
  // Swap the order of the action with `id` and its neighbour numbered one lower (or higher):
  // the first element in stored sequence with that number, in two writes. Nothing when the
  // action is gone, at the edge, or no element has the neighbouring number.
  static void moveUp(const ui::Binding<std::vector<OutputAction>>& actions, const platform::UUID& id);
  static void moveDown(const ui::Binding<std::vector<OutputAction>>& actions, const platform::UUID& id);
  // Every element with `id` removed, the rest renumbered 1…n by (order, stored place).
  static std::vector<OutputAction> removingAction(std::vector<OutputAction> actions, const platform::UUID& id);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
