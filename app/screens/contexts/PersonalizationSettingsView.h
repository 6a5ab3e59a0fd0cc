#pragma once
// The settings screen that gathers the personal parts of the app: the conversation contexts
// (with a one-line summary of them and the default context's picker), the AI memory and the app
// library. Apart from the picker it only links to them.

#include "core/models/ConversationContext.h"
#include "platform/UUID.h"
#include "platform/ui/Runtime.h"

#include <optional>
#include <string>
#include <vector>

namespace orvale {

class SharedSettings;

struct PersonalizationSettingsView {
  // "No contexts configured", "n context(s)", or "Active: " + the active context's name.
  static std::string contextsSubtitle(const SharedSettings& settings);
  // The contexts the default-context picker lists: the presets, then the user's own, as the
  // contexts screen lists them.
  static std::vector<ConversationContext> pickableContexts(const SharedSettings& settings);
  // The active context's identifier; a choice makes that context active (none: no context).
  static ui::Binding<std::optional<platform::UUID>> activeContextBinding(SharedSettings& settings);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
