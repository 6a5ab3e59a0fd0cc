// The input and output actions of the editor, shown as their count until their editors take
// these places; "Remove All" empties the bound list.
#include "app/powermodes/PowerModeEditorSections.h"

namespace orvale {

using namespace ui;

namespace {

// Serves both sections, with the element type deduced from the binding. The button keeps its own
// copy of the binding, so "Remove All" writes an empty list back to the editor's data.
template <class Action>
Node powerModeActionsStandIn(std::string title, Binding<std::vector<Action>> actions, std::string id) {
  // Read once, so the label and the button agree within one drawing: 0 gives "0 actions" with the
  // button disabled, 1 gives "1 action".
  const auto count = actions.get().size();
  return VStack({Text(std::move(title)).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary()),
                 HStack({Text(std::to_string(count) + (count == 1 ? " action" : " actions")).font(Font::subheadline()), Spacer(),
                         Button([actions] { actions.set({}); }, Text("Remove All").font(Font::caption()))
                             .buttonStyle("plain")
                             .disabled(count == 0)
                             .accessibilityIdentifier(id + ".removeAll")})
                     .padding(12)
                     .background(Color::primary().opacity(0.05))
                     .clipShape("roundedRectangle", 8)},
                12, "leading")
      .maxWidthInfinity("leading")
      .accessibilityIdentifier(std::move(id));
}

}  // namespace

// The id also names the button inside, here "powerModeEditor.inputActions.removeAll", so changing
// it changes both identifiers.
Node inputActionsSection(Binding<std::vector<InputAction>> actions) {
  return powerModeActionsStandIn("INPUT ACTIONS", std::move(actions), "powerModeEditor.inputActions");
}

Node outputActionsSection(Binding<std::vector<OutputAction>> actions) {
  return powerModeActionsStandIn("OUTPUT ACTIONS", std::move(actions), "powerModeEditor.outputActions");
}

}  // namespace orvale
