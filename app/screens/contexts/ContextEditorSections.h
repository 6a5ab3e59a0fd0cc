#pragma once
// The sections of the context editor's form. Each draws from the editor's draft and changes it
// through the draft's state; the frame (`ContextEditorSheet`) places them under their headers.

#include "app/screens/contexts/ContextEditorDraft.h"
#include "platform/ui/Runtime.h"

namespace orvale {

class SharedSettings;

using EditorDraft = ui::State<ContextEditorDraft>;

// A binding onto one member of the draft.
template <class T>
ui::Binding<T> draftField(const EditorDraft& draft, T ContextEditorDraft::*member) {
  return ui::Binding<T>([draft, member] { return draft.get().*member; },
                        [draft, member](T v) { draft.modify([&](ContextEditorDraft& d) { d.*member = std::move(v); }); });
}

// ---- shared pieces ----
// A symbol, a title over a subtitle, and a switch tinted with the context colour; the symbol
// takes that colour while the switch is on.
ui::Node editorSettingRow(std::string symbol, std::string title, std::string subtitle, ui::Binding<bool> isOn, ui::Color tint,
                          std::string id);
// A row on its own small card.
ui::Node editorSmallCard(ui::Node content);
// The form's section card.
ui::Node editorCard(ui::Node content);
// Two buttons side by side in one toolbar item, in one corner (a list's Done and "+"); an
// editor's Cancel and Save are two items, a cancellation and a confirmation, on either side.
ui::Node editorToolbarButtons(ui::Node cancel, ui::Node confirm);
// The dashed "+ title" tile of the add buttons.
ui::Node addButtonLabel(std::string title, ui::Color tint);

// ---- description, input language and vocabulary ----
ui::Node descriptionBlock(const EditorDraft& draft);
ui::Node inputLanguageCard(const EditorDraft& draft, const SharedSettings& settings);
ui::Node domainVocabularyCard(const EditorDraft& draft);
ui::Node customJargonCard(const EditorDraft& draft);
ui::Node addJargonForm(const EditorDraft& draft);

// ---- examples and formatting ----
ui::Node examplesSection(const EditorDraft& draft);
ui::Node formattingSection(const EditorDraft& draft);
ui::Node addExampleForm(const EditorDraft& draft);

// ---- memory and recent messages ----
ui::Node memorySection(const EditorDraft& draft);
ui::Node contextAwarenessSection(const EditorDraft& draft);

// ---- keyboard, providers, predictions and apps ----
ui::Node keyboardBehaviorSection(const EditorDraft& draft);
ui::Node providerOverridesCard(const EditorDraft& draft, const SharedSettings& settings);
ui::Node predictionsSection(const EditorDraft& draft, const SharedSettings& settings);
ui::Node appAssignmentCard(const EditorDraft& draft);

}  // namespace orvale
