#pragma once
// A control widget: a toggle the system draws from the control's current value (or its preview
// value in the gallery) and that runs the control's set-value intent when flipped.

#include "platform/widgets/AppIntent.h"

#include <functional>
#include <memory>
#include <string>

namespace orvale::platform::widgets {

// What a control shows for one value, and the intent it runs.
struct ControlToggle {
  std::string title;
  bool isOn = false;
  std::string valueText;    // the value label's text
  std::string systemImage;  // the value label's symbol
  std::shared_ptr<SetValueIntent<bool>> action;
};

struct ControlConfiguration {
  std::string kind;
  std::string displayName;
  std::string description;
  std::function<ControlToggle()> current;  // asks the value provider for the current value
  std::function<ControlToggle()> preview;  // the provider's preview value
};

}  // namespace orvale::platform::widgets
