#pragma once
// The context editor's memory settings and recent-message settings. Each draws from the editor's
// draft and changes it through the draft's state; `ContextEditorSheet` places them under their
// headers.

#include "app/screens/contexts/ContextEditorDraft.h"
#include "app/screens/contexts/EditorForm.h"

namespace orvale {

struct ContextEditorMemory {
  static ui::Node memorySection(const EditorDraft& draft);
  static ui::Node contextAwarenessSection(const EditorDraft& draft);
};

}  // namespace orvale
