#pragma once
// The input actions of a Power Mode: the list in its sequence, each row with its switch and
// the chevron to its configuration sheet, a kind picker to add one, swipe to delete. It changes
// only the bound list; the Power Mode editor saves it. Input actions are not reordered.

#include "core/models/InputAction.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <string>
#include <vector>

namespace orvale {

class SharedSettings;

// One row: the handle glyph (no gesture), the kind, the label and badge, chevron and switch.
struct InputActionRow {
  InputAction action;
  std::function<void(bool)> setEnabled;  // writes the element with the action's id, if it is still there
  std::function<void()> onEdit;
  std::function<void()> onDelete;

  ui::Node body(ui::Context& ctx) const;

  // The row's second line: what the action reads (the address, the webhook's name, the
  // shortcut), else the kind's name.
  static std::string detail(const InputAction& action, const SharedSettings& settings);
};

struct InputActionsEditor {
  ui::Binding<std::vector<InputAction>> actions;

  // What adding a kind appends: a new id, enabled, not required, the kind's name as its label,
  // every setting unset.
  static InputAction newAction(InputActionType type);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
