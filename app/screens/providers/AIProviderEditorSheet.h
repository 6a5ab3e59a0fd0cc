#pragma once
// The provider editor: edits a copy of one provider configuration (its key or self-hosted
// server, the capabilities it serves and a model for each), checks the key or the server over
// the network, and hands the new configuration to `onSave` (removal to `onDelete`). It never
// touches the settings store; the host stores what it is given. What the fields must hold, their
// defaults and what Save does are `ProviderEditorRules`; the sheet draws them and runs the checks.
//
// The key check, the model refresh and the connection test run as tasks of the sheet, keyed
// by an attempt counter: closing the sheet cancels them down to the transfer, and nothing is
// written after an await unless the sheet is still shown.

#include "app/screens/providers/ProviderEditorRules.h"
#include "app/providers/ProviderModelDiscovery.h"
#include "core/models/AIProviderConfig.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>

namespace orvale {

struct AIProviderEditorSheet {
  AIProviderConfig config;
  bool isEditing = false;
  std::function<void(AIProviderConfig)> onSave;
  std::function<void()> onDelete;  // empty: the host offers no removal
  // The network operations; a sheet given none reaches the real services.
  std::shared_ptr<ProviderModelDiscovery> discovery;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
