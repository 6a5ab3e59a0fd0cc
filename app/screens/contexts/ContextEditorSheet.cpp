/*
 * Puts the whole context editor together: it seeds the draft, stacks the sections under their
 * headers, and attaches the icon picker, the two add forms and the delete confirmation. The
 * sections share that one draft, and its flags decide which sheet or dialog is open. Save reads
 * the draft and the store afresh, rebuilds a context and hands it to onSave, while a confirmed
 * delete calls onDelete; neither closure writes to the store itself.
 */
#include "app/screens/contexts/ContextEditorSheet.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/UnifiedIconPicker.h"
#include "app/screens/root/RootScreens.h"
#include "app/screens/contexts/ContextEditorBehavior.h"
#include "app/screens/contexts/ContextEditorFormatting.h"
#include "app/screens/contexts/ContextEditorMemory.h"
#include "app/screens/contexts/ContextEditorTranscription.h"
#include "app/screens/contexts/EditorForm.h"
#include "app/screens/contexts/ContextIconBadge.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/PresetGradient.h"

namespace orvale {

using namespace ui;

namespace {

Node editorSectionHeader(std::string title) { return HStack({EditorForm::title(std::move(title)), Spacer()}).padding("top", 8); }

// The badge is drawn from the draft, so a new icon or colour shows at once, before anything is
// saved. Tapping it only raises the flag that the picker's sheet is bound to.
Node editorHeaderBlock(const EditorDraft& draft) {
  const ContextEditorDraft& d = draft.get();
  return EditorForm::header(ui::view(ContextIconBadge{d.icon, d.color, 80, Font::system(40), 0.15, true, false}),
                            [draft] { draft.modify([](ContextEditorDraft& x) { x.showingIconPicker = true; }); }, "contextEditor.icon",
                            {EditorForm::swatches(draftField(draft, &ContextEditorDraft::color), "contextEditor.color")});
}

}  // namespace

Node ContextEditorSheet::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // Held as a pointer so that the Save closure can capture it and read the store at the moment of
  // the tap. The settings object and the clock must therefore outlive this screen's actions.
  SharedSettings* store = &settings;
  // The seed is the state's starting value, and later drawings keep the user's edits. The argument
  // is still evaluated each time body runs, so seed should stay cheap and free of side effects.
  auto draft = ctx.state<ContextEditorDraft>("draft", ContextEditorDraft::seed(context));
  const ContextEditorDraft& d = draft.get();
  auto dismiss = ctx.environment().dismiss;
  platform::Clock* clock = &ctx.clock();

  // List order is screen order. Sections passed without EditorForm::card, such as the memory one
  // with its small cards, bring their own backgrounds.
  std::vector<Node> form{
      editorHeaderBlock(draft),
      EditorForm::nameField("Context name", draftField(draft, &ContextEditorDraft::name), "contextEditor.name"),
      ContextEditorTranscription::descriptionBlock(draft),
      editorSectionHeader("TRANSCRIPTION"),
      EditorForm::card(ContextEditorTranscription::inputLanguageCard(draft, settings)),
      EditorForm::card(ContextEditorTranscription::domainVocabularyCard(draft)),
      EditorForm::card(ContextEditorTranscription::customJargonCard(draft)),
      editorSectionHeader("EXAMPLES"),
      EditorForm::card(ContextEditorFormatting::examplesSection(draft)),
      editorSectionHeader("FORMATTING"),
      EditorForm::card(ContextEditorFormatting::formattingSection(draft)),
      editorSectionHeader("MEMORY"),
      ContextEditorMemory::memorySection(draft),
      editorSectionHeader("CONTEXT AWARENESS"),
      EditorForm::card(ContextEditorMemory::contextAwarenessSection(draft)),
      editorSectionHeader("KEYBOARD BEHAVIOR"),
      ContextEditorBehavior::keyboardBehaviorSection(draft),
      editorSectionHeader("PROVIDER OVERRIDES"),
      ContextEditorBehavior::providerOverridesCard(draft, settings),
      editorSectionHeader("PREDICTIONS"),
      ContextEditorBehavior::predictionsSection(draft, settings),
      editorSectionHeader("APP ASSIGNMENT"),
      ContextEditorBehavior::appAssignmentCard(draft),
  };
  // Widens the elements in place, hence the non-const reference. The delete button is added after
  // this loop and sets its own width.
  for (auto& element : form) element.maxWidthInfinity("leading");
  // A new context has nothing to delete yet and a preset may not be deleted, so neither gets the
  // button. The tap only opens the confirmation; the deletion itself hangs on the dialog's Delete
  // button.
  if (!isNew && !context.isPreset) {
    form.push_back(Button(
                       [draft] {
                         HapticManager::warning();
                         draft.modify([](ContextEditorDraft& x) { x.showingDeleteConfirmation = true; });
                       },
                       Text("Delete Context")
                           .font(Font::body().weighted("medium"))
                           .foregroundStyle(Color::named("red"))
                           .maxWidthInfinity()
                           .padding("vertical", 14)
                           .background(Color::named("red").opacity(0.1))
                           .clipShape("roundedRectangle", 12))
                       .buttonStyle("plain")
                       .maxWidthInfinity()
                       .accessibilityIdentifier("contextEditor.delete"));
  }

  // Copied so that the closures own what they need and do not depend on this view object still
  // existing when they run.
  auto original = context;
  auto save = onSave;
  // When the editor was pushed, the frame receives an empty function in place of a dismiss action.
  auto dismissing = pushed ? std::function<void()>{} : std::function<void()>{[dismiss] { dismiss(); }};
  Node content = EditorForm::frame(std::move(form), {isNew ? "New Context" : "Edit Context", "contextEditor", std::move(dismissing),
                                                     [draft, original, save, store, clock] {
                                                       // Reads the draft at the tap, not the value this
                                                       // drawing used. The name is checked again because
                                                       // the enabled state passed below dates from the last
                                                       // drawing; a name of two spaces returns here with no
                                                       // haptic and no call to onSave.
                                                       const ContextEditorDraft& now = draft.get();
                                                       if (!now.canSave()) return;
                                                       // Stays null when the store has no context with this
                                                       // id, as for a new one. Otherwise it points into the
                                                       // store's list, so it must be used before that list
                                                       // changes: `saved` is built first, and only then
                                                       // does the callback run.
                                                       const ConversationContext* stored = nullptr;
                                                       for (const auto& c : store->contexts.get())
                                                         if (c.id == original.id) stored = &c;
                                                       auto saved = now.saved(original, clock->now(), stored, store->activeContextId.get());
                                                       HapticManager::success();
                                                       if (save) save(std::move(saved));
                                                     },
                                                     d.canSave()});

  // Gives each sheet and the dialog a two-way binding to its flag, so a presentation that closes
  // itself can lower the flag in the draft.
  auto field = [draft](bool ContextEditorDraft::*member) { return draftField(draft, member); };
  // One colour: the context's, for the icon and (unused without its row) the background.
  content.sheet(
      field(&ContextEditorDraft::showingIconPicker),
      [draft](Context& c) {
        return c.view(UnifiedIconPicker{draftField(draft, &ContextEditorDraft::icon), draftField(draft, &ContextEditorDraft::color), false,
                                        draftField(draft, &ContextEditorDraft::color)});
      },
      {"large"});
  content.sheet(field(&ContextEditorDraft::showingAddExample), [draft](Context&) { return ContextEditorFormatting::addExampleForm(draft); }, {"medium"});
  content.sheet(field(&ContextEditorDraft::showingAddJargon), [draft](Context&) { return ContextEditorTranscription::addJargonForm(draft); }, {"medium"});
  auto remove = onDelete;
  // Attached for every context, but only the delete button above raises its flag in this screen,
  // so it stays closed where that button is absent. Cancel needs no action of its own, and Delete
  // does nothing when no onDelete was given.
  content.confirmationDialog("Delete Context", field(&ContextEditorDraft::showingDeleteConfirmation),
                             {Button("Delete",
                                     [remove] {
                                       if (remove) remove();
                                     },
                                     "destructive"),
                              Button("Cancel", [] {}, "cancel")},
                             "This will permanently delete the context and its memory.");
  return NavigationStack(std::move(content));
}

}  // namespace orvale
