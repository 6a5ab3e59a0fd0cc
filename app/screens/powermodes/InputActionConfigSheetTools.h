#pragma once
// The input action sheet's sections of the kinds that ask another program: a Shortcut's result,
// a webhook and the screen's text. Each edits the bound action.

#include "core/models/InputAction.h"
#include "platform/ui/Runtime.h"

namespace orvale {

class SharedSettings;

struct InputActionConfigSheetTools {
  ui::Binding<InputAction> action;

  ui::Node shortcutSection() const;
  ui::Node webhookSection(const SharedSettings& settings) const;
  ui::Node screenContextSection() const;
};

}  // namespace orvale
