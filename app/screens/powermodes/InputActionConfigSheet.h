#pragma once
// The configuration sheet of one input action: its label, the section of its kind and the
// Required switch. Every change goes straight into the bound action; Cancel only closes the
// sheet (keeping the edits), Done plays the success haptic and reports to the presenter, which
// closes it.

#include "core/models/InputAction.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

class SharedSettings;

struct InputActionConfigSheet {
  ui::Binding<InputAction> action;
  std::function<void()> onDone;

  // The banner of a kind without settings; none for the kinds with a section of their own.
  static std::optional<std::string_view> bannerText(InputActionType type);

  // The kinds' sections are InputActionConfigSheetSources and InputActionConfigSheetTools.
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
