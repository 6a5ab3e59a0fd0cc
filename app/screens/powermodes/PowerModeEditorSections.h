#pragma once
// The sections of the Power Mode editor's form after its text fields, each over the editor's
// draft; the frame (`PowerModeEditorView`) places them in order. The provider sections' rows
// are the candidate lists, computed from the store on every draw.

#include "app/dictation/ProviderChoices.h"
#include "app/screens/contexts/EditorForm.h"
#include "app/screens/powermodes/PowerModeEditorDraft.h"
#include "platform/ui/Runtime.h"

#include <vector>

namespace orvale {

class SharedSettings;

using PowerModeDraftState = ui::State<PowerModeEditorDraft>;

// The speech-to-text and the language-model choices a mode can override the defaults with:
// every model of each provider's list for the task (ProviderChoices), grouped on screen.
std::vector<ProviderOption> transcriptionCandidates(const SharedSettings& settings);
std::vector<ProviderOption> aiProcessingCandidates(const SharedSettings& settings);

// The Arabic output section is offered while dictation is set to Arabic or Egyptian Arabic.
bool showsArabiziSection(const SharedSettings& settings);

ui::Node transcriptionProviderSection(const PowerModeDraftState& draft, const SharedSettings& settings);
ui::Node aiProcessingProviderSection(const PowerModeDraftState& draft, const SharedSettings& settings);
ui::Node arabicOutputSection(const PowerModeDraftState& draft, const SharedSettings& settings);
ui::Node grammarFixSection(const PowerModeDraftState& draft);
ui::Node appAutoEnableSection(const PowerModeDraftState& draft);

}  // namespace orvale
