#pragma once
// The note-vault confirmation sheet the result view presents. One function, so that the real
// sheet can take the stand-in's place without touching the result view.

#include "core/knowledge/ObsidianVault.h"
#include "core/models/ObsidianActionConfig.h"
#include "platform/ui/Node.h"

#include <functional>
#include <string>

namespace orvale {

struct ObsidianActionSheetInputs {
  ObsidianActionConfig action;
  ObsidianVault targetVault;
  std::string content;
  std::function<void()> onConfirm;  // the sheet calls it, then closes
  std::function<void()> onCancel;   // the sheet calls it, then closes
};

// "Save to Obsidian" with Cancel and Save and a preview of the content.
ui::Node presentObsidianActionSheet(ObsidianActionSheetInputs inputs);

}  // namespace orvale
