/*
 * Builds the editing form over a draft held in view state and seeded from the opened record. The
 * section builders get a handle to that draft and write to it through field bindings, so edits
 * stay in the draft until Save. Save reads the draft again, merges it with the opened record and
 * the store's current entry, hands the result to the callback and then dismisses. The icon picker
 * and the knowledge base are sheets opened by flags in the same draft, which the header and the
 * knowledge base row raise.
 */
#include "app/screens/powermodes/PowerModeEditorView.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/InputActionsEditor.h"
#include "app/screens/powermodes/KnowledgeBaseView.h"
#include "app/screens/powermodes/OutputActionsEditor.h"
#include "app/screens/powermodes/PowerModeEditorSections.h"
#include "app/screens/powermodes/PowerModeIcon.h"
#include "app/screens/powermodes/UnifiedIconPicker.h"
#include "app/screens/contexts/EditorForm.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/PresetGradient.h"

#include <algorithm>

namespace orvale {

using namespace ui;

namespace {

// One row of colour swatches over a preset of the draft; the change is not animated.
Node powerModeSwatchRow(const PowerModeDraftState& draft, std::string label, PowerModeColorPreset PowerModeEditorDraft::*member, std::string id) {
  // The id is used twice: the swatches take it as the prefix of their own ids, as in
  // "powerModeEditor.iconColor.teal", and the row itself carries it. Only the last use may move
  // it.
  return VStack({Text(std::move(label)).font(Font::caption().weighted("medium")).foregroundStyle(Color::secondary()),
                 EditorForm::swatches(draftField(draft, member), id)},
                6, "leading")
      .maxWidthInfinity("leading")
      .accessibilityIdentifier(std::move(id));
}

Node powerModeEditorHeader(const PowerModeDraftState& draft) {
  // This reference serves only to build the tile. The tap closure captures the draft handle by
  // value instead, because it runs after this function has returned.
  const PowerModeEditorDraft& d = draft.get();
  Node tile = ZStack({RoundedRectangle(12).fill(presetColor(d.iconBackgroundColor).opacity(0.15)).frame(80, 80),
                      powerModeIcon(d.icon, d.iconColor, Font::system(40))})
                  .accessibilityIdentifier("powerModeEditor.tile");
  // The tap only raises a flag in the draft; the sheet that body binds to that flag does the
  // opening.
  return EditorForm::header(std::move(tile), [draft] { draft.modify([](PowerModeEditorDraft& x) { x.showingIconPicker = true; }); },
                            "powerModeEditor.icon",
                            {powerModeSwatchRow(draft, "Icon Color", &PowerModeEditorDraft::iconColor, "powerModeEditor.iconColor"),
                             powerModeSwatchRow(draft, "Background Color", &PowerModeEditorDraft::iconBackgroundColor,
                                                "powerModeEditor.backgroundColor")});
}

Node powerModeTextBlock(const PowerModeDraftState& draft, std::string title, std::string PowerModeEditorDraft::*member, double minHeight,
                        std::string footer, std::string id) {
  // Only a minimum height is set, so a long text can make the editor taller than minHeight.
  return VStack({EditorForm::title(std::move(title)),
                 TextEditor(draftField(draft, member))
                     .font(Font::body())
                     .set(prop::scrollContentBackground, std::string("hidden"))
                     .frameLimits({}, infinity, minHeight, {})
                     .padding(12)
                     .background(Color::primary().opacity(0.08))
                     .clipShape("roundedRectangle", 8)
                     .accessibilityIdentifier(std::move(id)),
                 Text(std::move(footer)).font(Font::caption()).foregroundStyle(Color::tertiary())},
                12, "leading")
      .maxWidthInfinity("leading");
}

// The knowledge base's entry: how many of the mode's documents the store holds.
Node powerModeKnowledgeBaseRow(const PowerModeDraftState& draft, const SharedSettings& settings) {
  const auto& ids = draft.get().knowledgeDocumentIds;
  // The count runs over the store's documents, not over the mode's ids, so an id whose document is
  // gone adds nothing: three ids with one document deleted show 2.
  std::size_t attached = 0;
  for (const auto& doc : settings.knowledgeDocuments.get())
    if (std::find(ids.begin(), ids.end(), doc.id) != ids.end()) ++attached;
  return Button([draft] { draft.modify([](PowerModeEditorDraft& d) { d.showingKnowledgeBase = true; }); },
                HStack({Symbol("books.vertical.fill").font(Font::title3()).foregroundStyle(AppTheme::powerAccent()).frame(40, std::nullopt),
                        Text("Knowledge Base").font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary()), Spacer(),
                        Text(std::to_string(attached)).font(Font::subheadline()).foregroundStyle(Color::secondary()).accessibilityIdentifier("powerModeEditor.knowledgeCount"),
                        Symbol("chevron.right").font(Font::caption().weighted("semibold")).foregroundStyle(Color::tertiary())},
                       12)
                    .padding("horizontal", 12)
                    .padding("vertical", 14)
                    .background(Color::primary().opacity(0.05))
                    .clipShape("roundedRectangle", 8))
      .buttonStyle("plain")
      .maxWidthInfinity()
      .accessibilityIdentifier("powerModeEditor.knowledgeBase");
}

// The store's entry of the opened mode, when it still has one.
const PowerMode* powerModeStoredEntry(const SharedSettings& settings, const std::optional<PowerMode>& opened) {
  // Null has two meanings here: a new mode, which has no record to look for, or a mode deleted
  // from the store since the form opened. Callers look the entry up again at each use rather than
  // keep the pointer, because the list can change while the form is open.
  if (!opened) return nullptr;
  for (const auto& m : settings.powerModes.get())
    if (m.id == opened->id) return &m;
  return nullptr;
}

}  // namespace

Node PowerModeEditorView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // The Save and sheet closures run after body has returned. They capture this pointer by value
  // and so read the store as it is at that moment, not as it was when the form was built.
  SharedSettings* store = &settings;
  // The seed supplies only the starting value; later builds of the form find the edited draft
  // under the same key.
  auto draft = ctx.state<PowerModeEditorDraft>("draft", PowerModeEditorDraft::seed(powerMode));
  const PowerModeEditorDraft& d = draft.get();
  auto dismiss = ctx.environment().dismiss;
  // Kept as a pointer so that the time is read when Save runs, not when the form is built.
  platform::Clock* clock = &ctx.clock();

  std::vector<Node> form{
      powerModeEditorHeader(draft),
      EditorForm::nameField("Mode Name", draftField(draft, &PowerModeEditorDraft::name), "powerModeEditor.name",
                            "The name defines the AI's role (e.g., \"Email Writer\" → AI becomes an Email Writer assistant)")
          .maxWidthInfinity("leading"),
      powerModeTextBlock(draft, "INSTRUCTION", &PowerModeEditorDraft::instruction, 120, "What the AI should do with your voice input",
                         "powerModeEditor.instruction"),
      powerModeTextBlock(draft, "OUTPUT FORMAT", &PowerModeEditorDraft::outputFormat, 80, "How to format the response (markdown)",
                         "powerModeEditor.outputFormat"),
      ui::view(InputActionsEditor{draftField(draft, &PowerModeEditorDraft::inputActions)}),
      ui::view(OutputActionsEditor{draftField(draft, &PowerModeEditorDraft::outputActions)}),
      powerModeKnowledgeBaseRow(draft, settings),
      transcriptionProviderSection(draft, settings),
      aiProcessingProviderSection(draft, settings)};
  // Added here rather than in the list above because it depends on the settings; its place is
  // between the AI provider and the grammar section.
  if (showsArabiziSection(settings)) form.push_back(arabicOutputSection(draft, settings));
  form.push_back(grammarFixSection(draft));
  form.push_back(appAutoEnableSection(draft));

  // The closures capture copies of the members instead of this, so they do not depend on how long
  // the view value lives.
  const auto opened = powerMode;
  auto save = onSave;
  Node content = EditorForm::frame(std::move(form), {powerMode ? "Edit Power Mode" : "New Power Mode", "powerModeEditor", [dismiss] { dismiss(); },
                                                     [draft, opened, save, store, clock, dismiss] {
                                                       // Read again at the tap: the reference d belongs to
                                                       // the build of the form and must not be captured.
                                                       const PowerModeEditorDraft& now = draft.get();
                                                       // The button's enabled state was worked out when the
                                                       // form was built. This check uses the draft as it is
                                                       // now, and an invalid draft leaves the form open
                                                       // with nothing handed over.
                                                       if (!now.isValid()) return;
                                                       // Fields without a control come from the store's
                                                       // entry if there is one, else from the opened
                                                       // record: opened with a usage count of 4 and now
                                                       // stored with 5, the mode is saved with 5.
                                                       auto record = now.saved(opened, powerModeStoredEntry(*store, opened), clock->now());
                                                       HapticManager::success();
                                                       // The callback may be empty; the form then still
                                                       // closes. The record is complete before this call
                                                       // and is moved out, so nothing may use it
                                                       // afterwards.
                                                       if (save) save(std::move(record));
                                                       dismiss();
                                                     },
                                                     d.isValid()});

  // The picker's bindings write straight into the draft, so a picked icon shows in the header at
  // once but reaches a record only through Save.
  content.sheet(draftField(draft, &PowerModeEditorDraft::showingIconPicker), [draft](Context& c) {
    return c.view(IconPicker{draftField(draft, &PowerModeEditorDraft::icon), draftField(draft, &PowerModeEditorDraft::iconColor),
                             draftField(draft, &PowerModeEditorDraft::iconBackgroundColor)});
  });
  auto makeKnowledge = makeOrchestrator;
  content.sheet(draftField(draft, &PowerModeEditorDraft::showingKnowledgeBase), [draft, opened, store, clock, makeKnowledge](Context& c) {
    // The sheet gets a working record made from the unsaved draft, so it sees the texts as typed
    // so far. Changes to the attached documents come back only through the ids binding, not
    // through this record.
    const PowerMode working = draft.get().knowledgeBaseDraft(opened, powerModeStoredEntry(*store, opened), clock->now());
    return c.view(KnowledgeBaseView{working, draftField(draft, &PowerModeEditorDraft::knowledgeDocumentIds), makeKnowledge});
  });
  return NavigationStack(std::move(content));
}

}  // namespace orvale
