#pragma once
// The "Power Mode" settings: whether replies stream, and the ways to the retry settings, the
// webhooks and, behind Advanced, the token limits. Advanced starts closed at each opening.

#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

class SharedSettings;

struct BehaviorSettingsView {
  ui::Node body(ui::Context& ctx) const;

  static std::string webhooksSummary(const SharedSettings& settings);
};

}  // namespace orvale
