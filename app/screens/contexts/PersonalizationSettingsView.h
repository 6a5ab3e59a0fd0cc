#pragma once
// The settings screen that gathers the personal parts of the app: the conversation contexts
// (with a one-line summary of them), the AI memory and the app library. It only links to them.

#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

class SharedSettings;

struct PersonalizationSettingsView {
  // "No contexts configured", "n context(s)", or "Active: " + the active context's name.
  static std::string contextsSubtitle(const SharedSettings& settings);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
