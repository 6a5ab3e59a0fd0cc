// The editor's input and output actions: the two action editors, each over its bound list.
#include "app/screens/powermodes/InputActionsEditor.h"
#include "app/screens/powermodes/OutputActionsEditor.h"
#include "app/screens/powermodes/PowerModeEditorSections.h"

namespace orvale {

ui::Node inputActionsSection(ui::Binding<std::vector<InputAction>> actions) {
  return ui::view(InputActionsEditor{std::move(actions)});
}

ui::Node outputActionsSection(ui::Binding<std::vector<OutputAction>> actions) {
  return ui::view(OutputActionsEditor{std::move(actions)});
}

}  // namespace orvale
