#pragma once
// Shown in place of the home screen's record button while no speech-to-text provider is
// usable: two one-tap choices that open the provider editor.

#include "core/models/AIProvider.h"
#include "platform/ui/Runtime.h"

#include <functional>

namespace orvale {

struct SetupRequiredView {
  std::function<void(AIProvider)> onSetup;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
