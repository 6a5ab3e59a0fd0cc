#include "app/screens/powermodes/PowerModeEditorView.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/KnowledgeBaseView.h"
#include "app/screens/powermodes/PowerModeEditorSections.h"
#include "app/screens/powermodes/PowerModeIcon.h"
#include "app/screens/powermodes/UnifiedIconPicker.h"
#include "app/screens/contexts/ContextEditorSections.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/PresetGradient.h"

#include <algorithm>

namespace orvale {

using namespace ui;

namespace {

Node powerModeEditorTitle(std::string title) {
  return Text(std::move(title)).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary());
}

// One row of colour swatches over a preset of the draft; the change is not animated.
Node powerModeSwatchRow(const PowerModeDraftState& draft, std::string label, PowerModeColorPreset PowerModeEditorDraft::*member, std::string id) {
  const PowerModeColorPreset current = draft.get().*member;
  std::vector<Node> swatches;
  for (PowerModeColorPreset preset : platform::allCases<PowerModeColorPreset>()) {
    const bool selected = preset == current;
    swatches.push_back(Button(
                           [draft, member, preset] {
                             HapticManager::selection();
                             draft.modify([&](PowerModeEditorDraft& d) { d.*member = preset; });
                           },
                           Circle()
                               .fill(presetGradient(preset))
                               .frame(32, 32)
                               .overlay(Circle().stroke(selected ? Color::named("white") : Color::clear(), 2))
                               .scaleEffect(selected ? 1.1 : 1.0))
                           .buttonStyle("plain")
                           .set(prop::selected, selected)
                           .accessibilityLabel(displayName(preset))  // a shape says nothing by itself
                           .accessibilityIdentifier(id + "." + std::string(platform::rawValue(preset))));
  }
  return VStack({Text(std::move(label)).font(Font::caption().weighted("medium")).foregroundStyle(Color::secondary()),
                 ScrollView(HStack(std::move(swatches), 10), "horizontal").set(prop::showsIndicators, false)},
                6, "leading")
      .maxWidthInfinity("leading")
      .accessibilityIdentifier(std::move(id));
}

Node powerModeEditorHeader(const PowerModeDraftState& draft) {
  const PowerModeEditorDraft& d = draft.get();
  Node tile = ZStack({RoundedRectangle(12).fill(presetColor(d.iconBackgroundColor).opacity(0.15)).frame(80, 80),
                      powerModeIcon(d.icon, d.iconColor, Font::system(40))})
                  .accessibilityIdentifier("powerModeEditor.tile");
  Node iconButton = Button(
                        [draft] {
                          HapticManager::selection();
                          draft.modify([](PowerModeEditorDraft& x) { x.showingIconPicker = true; });
                        },
                        VStack({std::move(tile), Text("Click to change icon").font(Font::caption()).foregroundStyle(Color::secondary())}, 8))
                        .buttonStyle("plain")
                        .accessibilityIdentifier("powerModeEditor.icon");
  return VStack({std::move(iconButton), powerModeSwatchRow(draft, "Icon Color", &PowerModeEditorDraft::iconColor, "powerModeEditor.iconColor"),
                 powerModeSwatchRow(draft, "Background Color", &PowerModeEditorDraft::iconBackgroundColor, "powerModeEditor.backgroundColor")},
                16)
      .padding(20)
      .maxWidthInfinity()
      .background(Color::primary().opacity(0.03))
      .clipShape("roundedRectangle", 16);
}

Node powerModeTextBlock(const PowerModeDraftState& draft, std::string title, std::string PowerModeEditorDraft::*member, double minHeight,
                        std::string footer, std::string id) {
  return VStack({powerModeEditorTitle(std::move(title)),
                 TextEditor(powerModeDraftField(draft, member))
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
  if (!opened) return nullptr;
  for (const auto& m : settings.powerModes.get())
    if (m.id == opened->id) return &m;
  return nullptr;
}

}  // namespace

Node PowerModeEditorView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  SharedSettings* store = &settings;
  auto draft = ctx.state<PowerModeEditorDraft>("draft", PowerModeEditorDraft::seed(powerMode));
  const PowerModeEditorDraft& d = draft.get();
  auto dismiss = ctx.environment().dismiss;
  platform::Clock* clock = &ctx.clock();

  std::vector<Node> form{
      powerModeEditorHeader(draft),
      VStack({powerModeEditorTitle("NAME"),
              TextField("Mode Name", powerModeDraftField(draft, &PowerModeEditorDraft::name))
                  .font(Font::body())
                  .maxWidthInfinity()
                  .padding(12)
                  .background(Color::primary().opacity(0.08))
                  .clipShape("roundedRectangle", 8)
                  .accessibilityIdentifier("powerModeEditor.name"),
              Text("The name defines the AI's role (e.g., \"Email Writer\" → AI becomes an Email Writer assistant)")
                  .font(Font::caption())
                  .foregroundStyle(Color::tertiary())},
             8, "leading")
          .maxWidthInfinity("leading"),
      powerModeTextBlock(draft, "INSTRUCTION", &PowerModeEditorDraft::instruction, 120, "What the AI should do with your voice input",
                         "powerModeEditor.instruction"),
      powerModeTextBlock(draft, "OUTPUT FORMAT", &PowerModeEditorDraft::outputFormat, 80, "How to format the response (markdown)",
                         "powerModeEditor.outputFormat"),
      inputActionsSection(powerModeDraftField(draft, &PowerModeEditorDraft::inputActions)),
      outputActionsSection(powerModeDraftField(draft, &PowerModeEditorDraft::outputActions)),
      powerModeKnowledgeBaseRow(draft, settings),
      transcriptionProviderSection(draft, settings),
      aiProcessingProviderSection(draft, settings)};
  if (showsArabiziSection(settings)) form.push_back(arabicOutputSection(draft, settings));
  form.push_back(grammarFixSection(draft));
  form.push_back(appAutoEnableSection(draft));

  const auto opened = powerMode;
  auto save = onSave;
  Node content = ScrollView(VStack(std::move(form), 24).padding(16)).set(prop::showsIndicators, true);
  content.background(ColorView(AppTheme::darkBase()).set(prop::ignoresSafeArea, true))
      .navigationTitle(powerMode ? "Edit Power Mode" : "New Power Mode")
      .set(prop::navigationBarTitleDisplayMode, std::string("inline"))
      .toolbar("cancellationAction", Button("Cancel", [dismiss] { dismiss(); }).accessibilityIdentifier("powerModeEditor.cancel"))
      .toolbar("confirmationAction", Button(
                                         [draft, opened, save, store, clock, dismiss] {
                                           const PowerModeEditorDraft& now = draft.get();
                                           if (!now.isValid()) return;
                                           auto record = now.saved(opened, powerModeStoredEntry(*store, opened), clock->now());
                                           HapticManager::success();
                                           if (save) save(std::move(record));
                                           dismiss();
                                         },
                                         Text("Save").fontWeight("semibold"))
                                         .disabled(!d.isValid())
                                         .accessibilityIdentifier("powerModeEditor.save"));

  content.sheet(powerModeDraftField(draft, &PowerModeEditorDraft::showingIconPicker), [draft](Context& c) {
    return c.view(IconPicker{powerModeDraftField(draft, &PowerModeEditorDraft::icon), powerModeDraftField(draft, &PowerModeEditorDraft::iconColor),
                             powerModeDraftField(draft, &PowerModeEditorDraft::iconBackgroundColor)});
  });
  auto makeKnowledge = makeOrchestrator;
  content.sheet(powerModeDraftField(draft, &PowerModeEditorDraft::showingKnowledgeBase), [draft, opened, store, clock, makeKnowledge](Context& c) {
    const PowerMode working = draft.get().knowledgeBaseDraft(opened, powerModeStoredEntry(*store, opened), clock->now());
    return c.view(KnowledgeBaseView{working, powerModeDraftField(draft, &PowerModeEditorDraft::knowledgeDocumentIds), makeKnowledge});
  });
  return NavigationStack(std::move(content));
}

}  // namespace orvale
