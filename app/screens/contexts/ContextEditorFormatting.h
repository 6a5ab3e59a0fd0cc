#pragma once
// The context editor's examples, formatting instruction chips and custom instructions, with the
// add-example form. Each draws from the editor's draft and changes it through the draft's state;
// `ContextEditorSheet` places them under their headers.

#include "app/screens/contexts/ContextEditorDraft.h"
#include "app/screens/contexts/EditorForm.h"

namespace orvale {

struct ContextEditorFormatting {
  static ui::Node examplesSection(const EditorDraft& draft);
  static ui::Node formattingSection(const EditorDraft& draft);
  static ui::Node addExampleForm(const EditorDraft& draft);
};

}  // namespace orvale
