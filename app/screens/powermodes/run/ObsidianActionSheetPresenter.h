#pragma once
// The note-vault confirmation sheet the result view presents, through one function so that the
// result view's tests need not know the sheet's type.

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

// "Save to Obsidian" (`ObsidianActionSheet`): the note it writes, a preview, Cancel and Save.
ui::Node presentObsidianActionSheet(ObsidianActionSheetInputs inputs);

}  // namespace orvale
