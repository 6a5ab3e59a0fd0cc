#pragma once
// How the Power Mode screens show each kind of action: its symbol and its tint, and the blue
// information banner that explains a kind without settings. The editors keep their own
// symbols, which differ for some kinds from the model's `icon()`.

#include "core/models/InputAction.h"
#include "core/models/OutputAction.h"
#include "platform/ui/Node.h"

#include <string>
#include <string_view>

namespace orvale {

std::string_view actionIcon(InputActionType type);
std::string_view actionIcon(OutputActionType type);
ui::Color actionColor(InputActionType type);
ui::Color actionColor(OutputActionType type);

// The symbol the Power Mode screens show for an output kind outside the editors (the import
// screen's output list): the editors' own, so that both show one kind alike.
inline std::string_view editorIcon(OutputActionType type) { return actionIcon(type); }

// "info.circle" in blue beside the text (caption, secondary), on blue at 10 %, full width.
// Text only: it has no action.
ui::Node infoBanner(std::string text);

}  // namespace orvale
