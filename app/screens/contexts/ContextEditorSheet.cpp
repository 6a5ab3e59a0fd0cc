#include "app/screens/contexts/ContextEditorSheet.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/UnifiedIconPicker.h"
#include "app/screens/root/RootScreens.h"
#include "app/screens/contexts/ContextEditorSections.h"
#include "app/screens/contexts/ContextIconBadge.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/PresetGradient.h"

#include <algorithm>
#include <iterator>

namespace orvale {

using namespace ui;

namespace {

Node editorSectionHeader(std::string title) {
  return HStack({Text(std::move(title)).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary()), Spacer()})
      .padding("top", 8);
}

constexpr std::size_t kColoursPerRow = 5;

Node editorHeaderBlock(const EditorDraft& draft) {
  const ContextEditorDraft& d = draft.get();
  std::vector<Node> colours;
  for (PowerModeColorPreset preset : platform::allCases<PowerModeColorPreset>()) {
    const bool selected = preset == d.color;
    colours.push_back(Button(
                          [draft, preset] {
                            HapticManager::selection();
                            draft.modify([preset](ContextEditorDraft& x) { x.color = preset; });
                          },
                          Circle()
                              .fill(presetGradient(preset))
                              .frame(32, 32)
                              .overlay(Circle().stroke(selected ? Color::named("white") : Color::clear(), 2))
                              .scaleEffect(selected ? 1.1 : 1.0))
                          .buttonStyle("plain")
                          .set(prop::selected, selected)
                          .accessibilityLabel(displayName(preset))  // a shape says nothing by itself
                          .accessibilityIdentifier("contextEditor.color." + std::string(platform::rawValue(preset))));
  }
  Node iconButton = Button(
                        [draft] {
                          HapticManager::selection();
                          draft.modify([](ContextEditorDraft& x) { x.showingIconPicker = true; });
                        },
                        VStack({ui::view(ContextIconBadge{d.icon, d.color, 80, Font::system(40), 0.15, true, false}),
                                Text("Click to change icon").font(Font::caption()).foregroundStyle(Color::secondary())},
                               8))
                        .buttonStyle("plain")
                        .accessibilityIdentifier("contextEditor.icon");
  // Two rows of five: every colour in sight at any width, none behind a sideways scroll.
  std::vector<Node> rows;
  for (std::size_t i = 0; i < colours.size(); i += kColoursPerRow) {
    const auto end = std::min(colours.size(), i + kColoursPerRow);
    rows.push_back(HStack(std::vector<Node>(std::make_move_iterator(colours.begin() + static_cast<std::ptrdiff_t>(i)),
                                            std::make_move_iterator(colours.begin() + static_cast<std::ptrdiff_t>(end))),
                          14));
  }
  return VStack({std::move(iconButton), VStack(std::move(rows), 12).accessibilityIdentifier("contextEditor.colors")}, 16)
      .padding(20)
      .maxWidthInfinity()
      .background(Color::primary().opacity(0.03))
      .clipShape("roundedRectangle", 16);
}

}  // namespace

Node ContextEditorSheet::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  SharedSettings* store = &settings;
  auto draft = ctx.state<ContextEditorDraft>("draft", ContextEditorDraft::seed(context));
  const ContextEditorDraft& d = draft.get();
  auto dismiss = ctx.environment().dismiss;
  platform::Clock* clock = &ctx.clock();

  std::vector<Node> form{
      editorHeaderBlock(draft),
      VStack({Text("NAME").font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary()),
              TextField("Context name", draftField(draft, &ContextEditorDraft::name))
                  .font(Font::body())
                  .maxWidthInfinity()
                  .padding(12)
                  .background(Color::primary().opacity(0.08))
                  .clipShape("roundedRectangle", 8)
                  .accessibilityIdentifier("contextEditor.name")},
             8, "leading"),
      descriptionBlock(draft),
      editorSectionHeader("TRANSCRIPTION"),
      editorCard(inputLanguageCard(draft, settings)),
      editorCard(domainVocabularyCard(draft)),
      editorCard(customJargonCard(draft)),
      editorSectionHeader("EXAMPLES"),
      editorCard(examplesSection(draft)),
      editorSectionHeader("FORMATTING"),
      editorCard(formattingSection(draft)),
      editorSectionHeader("MEMORY"),
      memorySection(draft),
      editorSectionHeader("CONTEXT AWARENESS"),
      editorCard(contextAwarenessSection(draft)),
      editorSectionHeader("KEYBOARD BEHAVIOR"),
      keyboardBehaviorSection(draft),
      editorSectionHeader("PROVIDER OVERRIDES"),
      providerOverridesCard(draft, settings),
      editorSectionHeader("PREDICTIONS"),
      predictionsSection(draft, settings),
      editorSectionHeader("APP ASSIGNMENT"),
      appAssignmentCard(draft),
  };
  for (auto& element : form) element.maxWidthInfinity("leading");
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

  auto original = context;
  auto save = onSave;
  Node content = ScrollView(VStack(std::move(form), 24).padding(16)).set(prop::showsIndicators, true);
  content.background(ColorView(AppTheme::darkBase()).set(prop::ignoresSafeArea, true))
      .navigationTitle(isNew ? "New Context" : "Edit Context")
      .set(prop::navigationBarTitleDisplayMode, std::string("inline"));
  if (!pushed) content.toolbar("cancellationAction", Button("Cancel", [dismiss] { dismiss(); }).accessibilityIdentifier("contextEditor.cancel"));
  content.toolbar("confirmationAction", Button([draft, original, save, store, clock] {
                                             const ContextEditorDraft& now = draft.get();
                                             if (!now.canSave()) return;
                                             const ConversationContext* stored = nullptr;
                                             for (const auto& c : store->contexts.get())
                                               if (c.id == original.id) stored = &c;
                                             auto saved = now.saved(original, clock->now(), stored, store->activeContextId.get());
                                             HapticManager::success();
                                             if (save) save(std::move(saved));
                                           },
                                           Text("Save").fontWeight("semibold"))
                                        .disabled(!d.canSave())
                                        .accessibilityIdentifier("contextEditor.save"));

  auto field = [draft](bool ContextEditorDraft::*member) { return draftField(draft, member); };
  // One colour: the context's, for the icon and (unused without its row) the background.
  content.sheet(
      field(&ContextEditorDraft::showingIconPicker),
      [draft](Context& c) {
        return c.view(UnifiedIconPicker{draftField(draft, &ContextEditorDraft::icon), draftField(draft, &ContextEditorDraft::color), false,
                                        draftField(draft, &ContextEditorDraft::color)});
      },
      {"large"});
  content.sheet(field(&ContextEditorDraft::showingAddExample), [draft](Context&) { return addExampleForm(draft); }, {"medium"});
  content.sheet(field(&ContextEditorDraft::showingAddJargon), [draft](Context&) { return addJargonForm(draft); }, {"medium"});
  auto remove = onDelete;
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
