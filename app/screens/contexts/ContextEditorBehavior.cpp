/*
 * Draws four groups of controls for a context being edited: the keyboard, the provider overrides,
 * the predictions and the app assignment. Each function reads the draft once to build its nodes,
 * and the controls write back through the draft handle or a binding to one of its fields. Nothing
 * is saved to the settings here; an edit stays in the draft. The shared settings are only read, to
 * find which providers can be offered, what the global selections are and which quick actions
 * apply when the context has no list of its own.
 */
#include "app/screens/contexts/ContextEditorBehavior.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/AppAssignmentSection.h"
#include "app/screens/root/RootScreens.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/PresetGradient.h"
#include "core/ui/ProviderOverridesSection.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"

#include <algorithm>

namespace orvale {

using namespace ui;

// Offers one button per enter key behaviour and marks the one the draft holds. A tap replaces the
// draft's value, so exactly one row is selected; tapping the selected row writes the same value
// again.
Node ContextEditorBehavior::keyboardBehaviorSection(const EditorDraft& draft) {
  // Used only while the nodes are being built. The button actions run later, so they capture the
  // draft handle and go through it instead of keeping this reference.
  const ContextEditorDraft& d = draft.get();
  const Color tint = presetColor(d.color);
  std::vector<Node> options{Text("Enter key behavior").font(Font::subheadline().weighted("medium")).padding("top", 4)};
  for (EnterKeyBehavior behavior : platform::allCases<EnterKeyBehavior>()) {
    const bool selected = behavior == d.enterKeyBehavior;
    options.push_back(Button(
                          [draft, behavior] {
                            HapticManager::selection();
                            draft.modify([behavior](ContextEditorDraft& x) { x.enterKeyBehavior = behavior; });
                          },
                          HStack({Symbol(std::string(icon(behavior)))
                                      .font(Font::title3())
                                      .foregroundStyle(selected ? tint : Color::secondary())
                                      .frame(40, std::nullopt),
                                  VStack({Text(std::string(displayName(behavior)))
                                              .font(Font::subheadline().weighted("medium"))
                                              .foregroundStyle(Color::primary()),
                                          Text(std::string(description(behavior))).font(Font::caption()).foregroundStyle(Color::secondary())},
                                         2, "leading"),
                                  Spacer(),
                                  selected ? Symbol("checkmark.circle.fill").foregroundStyle(tint)
                                           : Symbol("circle").foregroundStyle(Color::secondary().opacity(0.5))},
                                 12)
                              .maxWidthInfinity()
                              .padding(12)
                              .background(selected ? tint.opacity(0.1) : Color::primary().opacity(0.05))
                              .clipShape("roundedRectangle", 8))
                          .buttonStyle("plain")
                          .maxWidthInfinity()
                          .set(prop::selected, selected)
                          .id(std::string(platform::rawValue(behavior)))
                          .accessibilityIdentifier("contextEditor.enterKey." + std::string(platform::rawValue(behavior))));
  }
  // The switch has a card of its own above the list of behaviours, and both take their tint from
  // the draft's colour, so picking another colour recolours them when the section is rebuilt.
  return VStack({EditorForm::smallCard(EditorForm::settingRow("paperplane", "Auto-send after voice input", "Press Return after the text is inserted (the keyboard does not do this here yet)",
                                                  draftField(draft, &ContextEditorDraft::autoSendAfterInsert), tint,
                                                  "contextEditor.autoSend")),
                 VStack(std::move(options), 8, "leading").maxWidthInfinity("leading")},
                12, "leading");
}

// Hands the overrides section everything it needs in groups of four: the bindings, the providers
// on offer and the global selections. Each group runs in the order transcription, translation,
// formatting, AI. Neighbouring arguments share a type, so swapping two of them would compile and
// attach a control to the wrong task.
Node ContextEditorBehavior::providerOverridesCard(const EditorDraft& draft, const SharedSettings& settings) {
  using Task = ContextEditorDraft::ProviderTask;
  const auto& configured = settings.providers().configuredAIProviders.get();
  // Passed for each task, though `ContextEditorDraft::providers` lets it change the formatting
  // list only.
  const bool appleIntelligence = settings.localModels().isAppleIntelligenceEnabled();
  // A global selection names a provider only when one is set up: a cloud provider needs its
  // configuration; an on-device engine needs none.
  auto global = [&](AIProvider p) -> std::optional<AIProvider> {
    // For example, a selected cloud provider missing from the configured list gives no value, so
    // the section isn't told of a global provider that can't be used.
    for (const auto& c : configured)
      if (c.provider == p) return p;
    // `local` is the exception among the on-device providers: it gets through only by the loop
    // above, when it has been configured.
    if (isLocalProvider(p) && p != AIProvider::local) return p;
    return std::nullopt;
  };
  // Only the transcription list also takes the on-device engines, which need no configuration
  // entry. The global choice for the AI task comes from the power mode provider.
  return EditorForm::card(ui::view(ProviderOverridesSection{
      draftField(draft, &ContextEditorDraft::transcriptionProviderOverride),
      draftField(draft, &ContextEditorDraft::translationProviderOverride),
      draftField(draft, &ContextEditorDraft::formattingProviderOverride),
      draftField(draft, &ContextEditorDraft::aiProviderOverride),
      ContextEditorDraft::providers(Task::transcription, configured, appleIntelligence, settings.localModels().onDeviceTranscriptionProviders()),
      ContextEditorDraft::providers(Task::translation, configured, appleIntelligence),
      ContextEditorDraft::providers(Task::formatting, configured, appleIntelligence),
      ContextEditorDraft::providers(Task::ai, configured, appleIntelligence),
      global(settings.providers().selectedTranscriptionProvider.get()),
      global(settings.providers().selectedTranslationProvider.get()),
      global(settings.providers().selectedFormattingProvider.get()),
      global(settings.providers().selectedPowerModeProvider.get()),
      settings.transcriptionStreamingEnabled.get(),
  }));
}

// Builds two cards. The first picks the source of word completions; the second holds the switch
// for sentence predictions and, while that is on, the way to the quick actions and perhaps a reset
// button.
Node ContextEditorBehavior::predictionsSection(const EditorDraft& draft, const SharedSettings& settings) {
  const ContextEditorDraft& d = draft.get();
  const Color tint = presetColor(d.color);
  const WordAutocompleteSource source = d.wordAutocompleteSource;
  std::vector<PickerOption> sources;
  for (WordAutocompleteSource s : platform::allCases<WordAutocompleteSource>())
    sources.push_back({std::string(platform::rawValue(s)), std::string(displayName(s)), ""});
  // The picker works with strings, so this binding translates between an option's tag and the
  // draft's enum by raw value. The getter asks the draft each time instead of using the source
  // read above, so it doesn't go stale after a change.
  Binding<std::string> sourceTag([draft] { return std::string(platform::rawValue(draft.get().wordAutocompleteSource)); },
                                 [draft](std::string raw) {
                                   // A string that matches no source leaves the draft as it was.
                                   if (auto s = platform::fromRawValue<WordAutocompleteSource>(raw))
                                     draft.modify([&](ContextEditorDraft& x) { x.wordAutocompleteSource = *s; });
                                 });
  // The icon and the caption both follow the chosen source; the icon turns grey when completions
  // are disabled and takes the context's colour otherwise.
  Node autocomplete = EditorForm::smallCard(VStack(
      {HStack({Symbol(std::string(icon(source)))
                   .font(Font::title2())
                   .foregroundStyle(source == WordAutocompleteSource::disabled ? Color::secondary() : tint)
                   .frame(40, std::nullopt)
                   .accessibilityIdentifier("contextEditor.autocompleteIcon"),
               VStack({Text("Word Autocomplete").font(Font::subheadline().weighted("medium")),
                       Text(std::string(description(source))).font(Font::caption()).foregroundStyle(Color::secondary())},
                      2, "leading"),
               Spacer(),
               Picker("", sourceTag, std::move(sources))
                   .tint(tint)
                   .accessibilityLabel("Word Autocomplete")
                   .accessibilityIdentifier("contextEditor.autocomplete")},
              12)},
      12, "leading"));

  std::vector<Node> sentence{EditorForm::settingRow("text.bubble", "Sentence Predictions", "Quick reply suggestions based on conversation",
                                              draftField(draft, &ContextEditorDraft::sentencePredictionsEnabled), tint,
                                              "contextEditor.sentencePredictions")};
  // Turning predictions off only hides these rows. The context's own quick actions stay in the
  // draft and are there again when the switch goes back on.
  if (d.sentencePredictionsEnabled) {
    const auto effective = d.effectiveQuickActions(settings.quickActions.get());
    // Counts the enabled actions of the list in force, the context's own or the global one: five
    // actions with two switched off read "3 active".
    const auto active = std::count_if(effective.begin(), effective.end(), [](const QuickAction& a) { return a.isEnabled; });
    // The page is built after this function has returned, so its closures keep a pointer to the
    // settings. The settings object must therefore outlive the editor and the page opened from it.
    const SharedSettings* store = &settings;
    Node link = NavigationLink(
        HStack({Text("Configure Quick Actions").font(Font::subheadline()).foregroundStyle(Color::primary()), Spacer(),
                Text(std::to_string(active) + " active")
                    .font(Font::caption())
                    .foregroundStyle(Color::secondary())
                    .accessibilityIdentifier("contextEditor.quickActionsCount"),
                Symbol("chevron.right").font(Font::caption()).foregroundStyle(Color::tertiary())})
            .padding("horizontal", 12)
            .padding("vertical", 10)
            .background(tint.opacity(0.1))
            .clipShape("roundedRectangle", 8),
        [draft, store](Context& c) {
          // Reads the effective list; every change becomes the context's own list.
          Binding<std::vector<QuickAction>> actions(
              [draft, store] { return draft.get().effectiveQuickActions(store->quickActions.get()); },
              [draft](std::vector<QuickAction> list) { draft.modify([&](ContextEditorDraft& x) { x.contextQuickActions = std::move(list); }); });
          // A page of its own: titled, inset from the edges, on the editor's ground.
          return ScrollView(RootScreens::of(c).showQuickActionsEditor(c, actions).padding(16))
              .background(ColorView(AppTheme::darkBase()).set(prop::ignoresSafeArea, true))
              .navigationTitle("Quick Actions")
              .set(prop::navigationBarTitleDisplayMode, std::string("inline"))
              .accessibilityIdentifier("contextEditor.quickActionsPage");
        });
    // The inset of 52 equals the 40 of the icon frame plus the spacing of 12 in the autocomplete
    // row above, which lines the link up with that row's text.
    sentence.push_back(link.padding("leading", 52).accessibilityIdentifier("contextEditor.quickActions"));
    // Appears once the context has a list of its own, which the first change on the quick actions
    // page creates. An empty list counts as well, since the test is for presence and not for
    // content.
    if (d.contextQuickActions) {
      sentence.push_back(Button(
                             [draft] {
                               HapticManager::lightTap();
                               // Removing the list is what brings the global one back. Assigning
                               // an empty list instead would leave the context with no quick
                               // actions at all.
                               draft.modify([](ContextEditorDraft& x) { x.contextQuickActions = std::nullopt; });
                             },
                             HStack({Symbol("arrow.counterclockwise"), Text("Reset to global Quick Actions")})
                                 .font(Font::caption())
                                 .foregroundStyle(Color::secondary()))
                             .buttonStyle("plain")
                             .padding("leading", 52)
                             .accessibilityIdentifier("contextEditor.resetQuickActions"));
    }
  }
  return VStack({std::move(autocomplete), EditorForm::smallCard(VStack(std::move(sentence), 12, "leading"))}, 16, "leading");
}

// Binds the section straight to the draft's assignment, so picking apps changes the draft like the
// other controls do.
Node ContextEditorBehavior::appAssignmentCard(const EditorDraft& draft) {
  return EditorForm::card(VStack({Text("Auto-enable this context in specific apps").font(Font::caption()).foregroundStyle(Color::secondary()),
                            ui::view(AppAssignmentSection{draftField(draft, &ContextEditorDraft::appAssignment)})},
                           12, "leading")
                        .accessibilityIdentifier("contextEditor.appAssignment"));
}

}  // namespace orvale
