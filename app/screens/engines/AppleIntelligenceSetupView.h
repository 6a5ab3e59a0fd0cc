#pragma once
// This machine has no on-device language model: the screen says so unless a model stands in.
// The on-device language model's screen: what it offers, whether it can be used (exactly what
// the stored record says, with the engine's own reason when it cannot), and the one switch
// that makes it available to formatting. The record is brought in line with the machine each
// time the screen appears; the switch writes only `isEnabled`.

#include "app/screens/engines/EngineServices.h"
#include "platform/ui/Runtime.h"

namespace orvale {

struct AppleIntelligenceSetupView {
  EngineServices engines;
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
