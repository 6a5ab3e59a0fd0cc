#pragma once
// The context editor's transcription sections: its description, custom input language, domain
// vocabulary and custom terms, with the add-term form. Each draws from the editor's draft and
// changes it through the draft's state; `ContextEditorSheet` places them under their headers.

#include "app/screens/contexts/ContextEditorDraft.h"
#include "app/screens/contexts/EditorForm.h"

namespace orvale {

class SharedSettings;

struct ContextEditorTranscription {
  static ui::Node descriptionBlock(const EditorDraft& draft);
  static ui::Node inputLanguageCard(const EditorDraft& draft, const SharedSettings& settings);
  static ui::Node domainVocabularyCard(const EditorDraft& draft);
  static ui::Node customJargonCard(const EditorDraft& draft);
  static ui::Node addJargonForm(const EditorDraft& draft);
};

}  // namespace orvale
