/*
 * Builds the transcription part of the context editor: the short description, the input language
 * with its Franco-Arabic row, the domain vocabulary, the custom terms and the form that adds them.
 * Each function reads the shared draft once to lay out its nodes and returns a finished tree. The
 * controls hold a copy of the draft handle; they read the draft again when asked for a value and
 * change it through `modify`. Rules that touch several fields at once, such as switching the
 * custom language, are left to the draft's own methods. Nothing here writes to the settings store,
 * which is read only for the global language and Franco-Arabic values.
 */
#include "app/screens/contexts/ContextEditorTranscription.h"

#include "app/persistence/SharedSettings.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/PresetGradient.h"
#include "platform/text/Text.h"
#include "platform/ui/FlowLayout.h"

namespace orvale {

using namespace ui;

namespace {

// Shared look of the text and picker fields. The clip comes after the fill, so that the corners of
// the fill are rounded too.
Node transcriptionFieldBackground(Node n) {
  return n.background(Color::primary().opacity(0.08)).clipShape("roundedRectangle", 8);
}

}  // namespace

// The field writes what is typed straight into the draft, untrimmed, so the text does not change
// under the user's cursor; blanks at the ends are removed on Save.
Node ContextEditorTranscription::descriptionBlock(const EditorDraft& draft) {
  return VStack({Text("SHORT DESCRIPTION").font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary()),
                 transcriptionFieldBackground(TextField("Brief description", draftField(draft, &ContextEditorDraft::description))
                                                  .font(Font::body())
                                                  .maxWidthInfinity()
                                                  .padding(12))
                     .accessibilityIdentifier("contextEditor.description")},
                8, "leading")
      .maxWidthInfinity("leading");
}

// The rows below the switch depend on the draft, so the card changes shape as the user edits. `d`
// is a reference for use during this build only; the callbacks capture `draft` instead, because
// they run later, when the values may have changed.
Node ContextEditorTranscription::inputLanguageCard(const EditorDraft& draft, const SharedSettings& settings) {
  const ContextEditorDraft& d = draft.get();
  const Color tint = presetColor(d.color);
  // The switch does not write its flag directly. Switching on must also select auto-detect and
  // switching off must forget the language, and setUseCustomInputLanguage keeps these fields in
  // step.
  Binding<bool> custom([draft] { return draft.get().useCustomInputLanguage; },
                       [draft](bool on) { draft.modify([on](ContextEditorDraft& x) { x.setUseCustomInputLanguage(on); }); });
  std::vector<Node> rows{EditorForm::settingRow("globe", "Custom input language", "Override the default transcription language", custom, tint,
                                          "contextEditor.customLanguage")};
  if (d.useCustomInputLanguage) {
    std::vector<Node> autoRow{Symbol("waveform").font(Font::body()).frame(24, std::nullopt),
                              Text("Auto-detect").font(Font::subheadline()), Spacer()};
    // The check mark is the sign that detection is on; the picker below cannot show it, since it
    // displays a language in either case.
    if (d.autoDetectInputLanguage)
      autoRow.push_back(Symbol("checkmark").font(Font::caption().weighted("bold")).foregroundStyle(tint).accessibilityIdentifier("contextEditor.autoDetectCheck"));
    std::vector<PickerOption> languages;
    for (Language l : platform::allCases<Language>())
      languages.push_back({std::string(platform::rawValue(l)), flag(l) + " " + std::string(displayName(l)), ""});
    // With no language chosen the picker shows English, but that is display only: the draft gets a
    // language when the user picks one. The selection travels as the raw value, for example "pl",
    // and a string that matches no language is ignored.
    Binding<std::string> language(
        [draft] { return std::string(platform::rawValue(draft.get().inputLanguage.value_or(Language::english))); },
        [draft](std::string raw) {
          if (auto l = platform::fromRawValue<Language>(raw)) draft.modify([&](ContextEditorDraft& x) { x.chooseLanguage(*l); });
        });
    Node chooser = VStack({Button([draft] { draft.modify([](ContextEditorDraft& x) { x.chooseAutoDetect(); }); },
                                  HStack(std::move(autoRow), 10).padding("vertical", 8))
                               .buttonStyle("plain")
                               .accessibilityIdentifier("contextEditor.autoDetect"),
                           Divider(),
                           HStack({Text("Specific language").font(Font::subheadline()).foregroundStyle(Color::secondary()), Spacer(),
                                   Picker("", language, std::move(languages))
                                       .tint(d.autoDetectInputLanguage ? Color::secondary() : tint)
                                       .accessibilityIdentifier("contextEditor.language")})
                               .padding("vertical", 4)},
                          0);
    // 52 is the 40 wide icon plus the spacing of 12 used in the Franco-Arabic row, so the nested
    // rows line up with that row's text.
    rows.push_back(chooser.padding("leading", 52));
    rows.push_back(HStack({Symbol("info.circle").font(Font::caption()).foregroundStyle(tint),
                           Text(d.autoDetectInputLanguage
                                    ? "AI will automatically detect the spoken language. Works best with providers like OpenAI Whisper."
                                    : "This language will be sent to transcription services when this context is active.")
                               .font(Font::caption())
                               .foregroundStyle(Color::secondary())},
                          8, "top")
                       .padding("leading", 52));
  }
  // The global language is passed in because it decides while the context has none of its own.
  // This check stands outside the block above, so the row can also appear with the custom language
  // switched off.
  if (d.shouldShowArabiziOption(settings.selectedDictationLanguage.get())) {
    // Read once for this build and captured by value; the toggle shows it until the context makes
    // its own choice.
    const bool global = settings.outputArabizi.get();
    // Reading falls back to the global value, but writing stores an explicit choice. Switching off
    // therefore saves false, which overrides a global true, and not an absent value.
    Binding<bool> arabizi([draft, global] { return draft.get().effectiveArabizi(global); },
                          [draft](bool on) { draft.modify([on](ContextEditorDraft& x) { x.outputArabizi = on; }); });
    rows.push_back(Divider().padding("vertical", 8));
    // The icon looks at the context's own choice and ignores the global value. With global on and
    // no choice made, the toggle is on and the icon is grey.
    rows.push_back(HStack({Symbol("character.textbox")
                               .font(Font::title2())
                               .foregroundStyle(d.outputArabizi.value_or(false) ? tint : Color::secondary())
                               .frame(40, std::nullopt)
                               .accessibilityIdentifier("contextEditor.arabiziIcon"),
                           VStack({Text("Franco-Arabic output").font(Font::subheadline().weighted("medium")),
                                   Text("Convert Arabic to Latin letters (e.g., 3=\u0639, 7=\u062D)").font(Font::caption()).foregroundStyle(Color::secondary())},
                                  2, "leading"),
                           Spacer(), Toggle("", arabizi).set(prop::labelsHidden, true).tint(tint).accessibilityIdentifier("contextEditor.arabizi")},
                          12));
  }
  return VStack(std::move(rows), 12, "leading");
}

// Offers the domains by raw value and shows below the picker which terms the chosen one helps to
// recognise.
Node ContextEditorTranscription::domainVocabularyCard(const EditorDraft& draft) {
  const ContextEditorDraft& d = draft.get();
  const Color tint = presetColor(d.color);
  std::vector<PickerOption> domains;
  for (DomainJargon j : platform::allCases<DomainJargon>())
    domains.push_back({std::string(platform::rawValue(j)), std::string(displayName(j)), std::string(icon(j))});
  Binding<std::string> domain([draft] { return std::string(platform::rawValue(draft.get().domainJargon)); },
                              [draft](std::string raw) {
                                // A raw value that matches no domain leaves the draft as it is.
                                if (auto j = platform::fromRawValue<DomainJargon>(raw))
                                  draft.modify([&](ContextEditorDraft& x) { x.domainJargon = *j; });
                              });
  // An invisible line of text stands in when the domain has no terms, so the card does not change
  // height when one is chosen.
  Node hint = Text(" ").font(Font::caption()).opacity(0);
  if (auto terms = ContextEditorDraft::hintTerms(d.domainJargon))
    hint = HStack({Symbol("info.circle").font(Font::caption()).foregroundStyle(tint),
                   Text("Helps recognize: " + *terms).font(Font::caption()).foregroundStyle(Color::secondary()).lineLimit(2)},
                  8, "top");
  // Applied after the choice between the two hints, so both carry the same identifier and height
  // limit.
  hint.accessibilityIdentifier("contextEditor.hint").frameLimits({}, {}, 16, {});
  return VStack({Text("Domain vocabulary").font(Font::subheadline().weighted("medium")),
                 transcriptionFieldBackground(HStack({Picker("Domain", domain, std::move(domains)).accessibilityIdentifier("contextEditor.domain"),
                                                      Spacer()})
                                                  .padding(12)
                                                  .maxWidthInfinity()),
                 std::move(hint)},
                12, "leading");
}

// Shows the terms as chips with a remove button each. Terms may repeat, so a chip is tied to its
// position and not to its text.
Node ContextEditorTranscription::customJargonCard(const EditorDraft& draft) {
  const ContextEditorDraft& d = draft.get();
  const Color tint = presetColor(d.color);
  // The count is cast to long long because the format string expects %lld; the string goes through
  // LocalizedText and is not joined by hand.
  std::vector<Node> rows{HStack({Text("Custom jargon").font(Font::subheadline().weighted("medium")), Spacer(),
                                 LocalizedText("%lld words", {static_cast<long long>(d.customJargon.size())})
                                     .font(Font::caption())
                                     .foregroundStyle(Color::secondary())
                                     .accessibilityIdentifier("contextEditor.jargonCount")}),
                         Text("Add specific terms, acronyms, names, or technical words that may be misrecognized")
                             .font(Font::caption())
                             .foregroundStyle(Color::secondary())};
  if (!d.customJargon.empty()) {
    std::vector<Node> chips;
    for (std::size_t i = 0; i < d.customJargon.size(); ++i) {
      Node remove = Button(
                        [draft, i] {
                          HapticManager::lightTap();
                          draft.modify([i](ContextEditorDraft& x) {
                            // The index was captured when the chip was built. If the list has
                            // become shorter by the time of the tap, the check turns the removal
                            // into no action, where erase would otherwise go past the end.
                            if (i < x.customJargon.size()) x.customJargon.erase(x.customJargon.begin() + static_cast<std::ptrdiff_t>(i));
                          });
                        },
                        Symbol("xmark.circle.fill").font(Font::caption()).foregroundStyle(Color::secondary()))
                        .buttonStyle("plain")
                        .accessibilityIdentifier("contextEditor.removeTerm." + std::to_string(i));
      chips.push_back(HStack({Text(d.customJargon[i]).font(Font::subheadline()), std::move(remove)}, 4)
                          .padding("horizontal", 10)
                          .padding("vertical", 6)
                          .background(tint.opacity(0.15))
                          .foregroundStyle(tint)
                          .clipShape("capsule")
                          .accessibilityIdentifier("contextEditor.term"));
    }
    rows.push_back(FlowLayout(8, std::move(chips)).accessibilityIdentifier("contextEditor.terms"));
  }
  rows.push_back(Button(
                     [draft] {
                       HapticManager::selection();
                       // The text is cleared on opening, so words left over from a cancelled or
                       // finished form do not show up again.
                       draft.modify([](ContextEditorDraft& x) {
                         x.newJargonText.clear();
                         x.showingAddJargon = true;
                       });
                     },
                     EditorForm::addButtonLabel("Add jargon", tint))
                     .buttonStyle("plain")
                     .maxWidthInfinity()
                     .accessibilityIdentifier("contextEditor.addJargon"));
  return VStack(std::move(rows), 12, "leading");
}

// The form works on two draft fields, the typed text and the flag that shows it. Cancel just
// lowers the flag, while Add calls addJargonTerms, which splits the text, adds the terms and
// lowers the flag itself.
Node ContextEditorTranscription::addJargonForm(const EditorDraft& draft) {
  // Disables Add for blanks and line breaks only. A text such as ",,," passes this check, and
  // adding it closes the form without a new term.
  const bool blank = platform::text::trimWhitespaceAndNewlines(draft.get().newJargonText).empty();
  Node content = VStack({Text("Add terms, acronyms, names, or technical words that might be misrecognized during transcription")
                             .font(Font::subheadline())
                             .foregroundStyle(Color::secondary())
                             .multilineTextAlignment("center"),
                         transcriptionFieldBackground(TextField("Enter jargon (comma-separated for multiple)",
                                                                draftField(draft, &ContextEditorDraft::newJargonText), 3, 6)
                                                          .font(Font::body())
                                                          .padding(12))
                             .accessibilityIdentifier("addJargon.text"),
                         Text("Examples: API, OAuth, Kubernetes, Dr. Smith, HIPAA").font(Font::caption()).foregroundStyle(Color::tertiary()),
                         Spacer()},
                        16)
                     .padding(16)
                     .background(ColorView(AppTheme::darkBase()).set(prop::ignoresSafeArea, true));
  content.navigationTitle("Add Jargon")
      .set(prop::navigationBarTitleDisplayMode, std::string("inline"))
      .toolbar("cancellationAction", Button("Cancel", [draft] { draft.modify([](ContextEditorDraft& x) { x.showingAddJargon = false; }); })
                                        .accessibilityIdentifier("addJargon.cancel"))
      .toolbar("confirmationAction", Button("Add", [draft] { draft.modify([](ContextEditorDraft& x) { x.addJargonTerms(); }); })
                                        .disabled(blank)
                                        .accessibilityIdentifier("addJargon.add"));
  // The form gets a navigation stack of its own to carry the title and the two toolbar buttons.
  return NavigationStack(std::move(content));
}

}  // namespace orvale
