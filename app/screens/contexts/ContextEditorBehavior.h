#pragma once
// The context editor's keyboard behaviour, provider overrides, predictions and app assignment.
// Each draws from the editor's draft and changes it through the draft's state;
// `ContextEditorSheet` places them under their headers.

#include "app/screens/contexts/ContextEditorDraft.h"
#include "app/screens/contexts/EditorForm.h"

namespace orvale {

class SharedSettings;

struct ContextEditorBehavior {
  static ui::Node keyboardBehaviorSection(const EditorDraft& draft);
  static ui::Node providerOverridesCard(const EditorDraft& draft, const SharedSettings& settings);
  static ui::Node predictionsSection(const EditorDraft& draft, const SharedSettings& settings);
  static ui::Node appAssignmentCard(const EditorDraft& draft);
};

}  // namespace orvale
