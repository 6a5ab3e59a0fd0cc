/*
 * Builds the editor sections that choose a mode's providers, Arabic output, grammar fix and apps.
 * Each section reads the draft when it is drawn, and its controls write back to the same draft
 * state, each to a single field. The two provider sections share one builder and differ in the
 * member pointer, the candidate list and the wording they pass in. The settings are only read
 * here, for the candidates, the dictation language and the global Arabizi value; a choice stays in
 * the draft until the editor saves it.
 */
#include "app/screens/powermodes/PowerModeEditorSections.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/AppAssignmentSection.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "platform/text/Text.h"

#include <algorithm>

namespace orvale {

using namespace ui;

namespace {

Node powerModeSectionHeader(std::string title) {
  return Text(std::move(title)).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary());
}

Node powerModeSectionFooter(std::string text) { return Text(std::move(text)).font(Font::caption()).foregroundStyle(Color::tertiary()); }

// The identifier sits on the stack that encloses the whole section; rows and notes inside carry
// their own, mostly built from it with a suffix.
Node powerModeSection(std::vector<Node> parts, std::string id) {
  return VStack(std::move(parts), 12, "leading").maxWidthInfinity("leading").accessibilityIdentifier(std::move(id));
}

// Shows the choice by shape as well as colour. It is only a picture: the row's button carries the
// state in prop::selected.
Node powerModeCheckMark(bool selected) {
  return selected ? Symbol("checkmark.circle.fill").font(Font::title3()).foregroundStyle(AppTheme::powerAccent())
                  : Symbol("circle").font(Font::title3()).foregroundStyle(Color::secondary().opacity(0.3));
}

// A provider section: the default row, then the candidates by group (cloud, self-hosted,
// on-device), each group under its name. A stored override that is no longer a candidate checks
// no row, not even the default.
Node powerModeProviderSection(const PowerModeDraftState& draft, std::optional<ProviderSelection> PowerModeEditorDraft::*member,
                              std::vector<ProviderOption> candidates, std::string header, std::string defaultSymbol,
                              std::string footer, std::string id) {
  // A copy of the override as it stands at this draw. The pointer to member picks which of the
  // draft's two provider fields this section reads and writes.
  const auto current = draft.get().*member;
  // Makes the tap handler for one row. It captures the state, the member pointer and the value by
  // copy, because it runs long after this function and its candidate list are gone. modify changes
  // just that one field of the draft as it is at the time of the tap, so other edits made since
  // the draw are kept.
  auto choose = [draft, member](std::optional<ProviderSelection> v) {
    return [draft, member, v] {
      HapticManager::selection();
      draft.modify([&](PowerModeEditorDraft& d) { d.*member = v; });
    };
  };
  const Color accent = AppTheme::powerAccent();
  // No override means the default. A stored override that matches no candidate still has a value,
  // so this stays false.
  const bool defaultSelected = !current.has_value();
  // The default row comes first and is always present, so an override can be removed even when
  // there are no candidates; its handler writes nullopt.
  std::vector<Node> rows{
      Button(choose(std::nullopt),
             HStack({Symbol(std::move(defaultSymbol)).font(Font::title3()).foregroundStyle(defaultSelected ? accent : Color::secondary()).frame(40, std::nullopt),
                     VStack({Text("Use Default Provider").font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary()),
                             Text("Uses the global default from Settings").font(Font::caption()).foregroundStyle(Color::secondary())},
                            2, "leading"),
                     Spacer(), powerModeCheckMark(defaultSelected)},
                    12)
                 .padding("horizontal", 12)
                 .padding("vertical", 14)
                 .background(defaultSelected ? accent.opacity(0.1) : Color::primary().opacity(0.05))
                 .clipShape("roundedRectangle", 8))
          .buttonStyle("plain")
          .set(prop::selected, defaultSelected)
          .accessibilityIdentifier(id + ".default")};
  // Set once any row shows the catalogue mark, and decides whether the note explaining that mark
  // is added at the end.
  bool anyCatalogue = false;
  // The outer loop fixes the order of the groups whatever the order of the candidates; within a
  // group they keep their given order. For example, on-device A, cloud B, cloud C is drawn as the
  // cloud title, B, C, then the on-device title, A.
  for (auto group : {ProviderOption::Group::cloud, ProviderOption::Group::selfHosted, ProviderOption::Group::onDevice}) {
    bool titled = false;
    for (const auto& candidate : candidates) {
      if (candidate.group != group) continue;
      // The title waits for the first candidate of its group, so a group without candidates leaves
      // no empty heading.
      if (!titled) {
        rows.push_back(Text(std::string(ProviderChoices::groupTitle(group)))
                           .font(Font::caption2().weighted("semibold"))
                           .foregroundStyle(Color::secondary())
                           .padding("top", 4)
                           .maxWidthInfinity("leading")
                           .accessibilityIdentifier(id + ".group"));
        titled = true;
      }
      // The test of current comes first because there is nothing to dereference without an
      // override. Whether two selections are equal is left to ProviderChoices::same.
      const bool selected = current && ProviderChoices::same(*current, candidate.selection);
      const bool onDevice = group == ProviderOption::Group::onDevice;
      const bool selfHosted = group == ProviderOption::Group::selfHosted;
      // The tint marks the group: green for on-device, orange for self-hosted, the accent for
      // cloud. A selected row gives it up in its icon tile, which turns to a white symbol on the
      // accent, but the badge keeps it.
      const Color tint = onDevice ? Color::named("green") : selfHosted ? Color::named("orange") : accent;
      Color symbolColor = selected ? Color::named("white") : tint;
      Color tileColor = selected ? accent : tint.opacity(0.15);
      std::vector<Node> title{Text(candidate.title).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary())};
      // Cloud rows get no badge; the other two groups get one in their tint.
      if (onDevice || selfHosted)
        title.push_back(Text(onDevice ? "ON-DEVICE" : "SELF-HOSTED")
                            .font(Font::caption2().weighted("bold"))
                            .foregroundStyle(Color::named("white"))
                            .padding("horizontal", 5)
                            .padding("vertical", 1)
                            .background(tint)
                            .clipShape("capsule"));
      std::vector<Node> column{HStack(std::move(title), 6)};
      // The model is optional. Without one the row has only its title line and can't carry the
      // catalogue mark.
      if (candidate.selection.model) {
        std::string model = *candidate.selection.model;
        if (candidate.fromCatalogue) model += " " + std::string(ProviderChoices::kCatalogueMark);
        // Accumulates over all groups, so a later candidate outside the catalogue doesn't reset
        // it.
        anyCatalogue = anyCatalogue || candidate.fromCatalogue;
        column.push_back(Text(std::move(model)).font(Font::caption()).foregroundStyle(Color::secondary()));
      }
      // Self-hosted rows share one server symbol in place of the selection's own icon.
      const std::string symbol = selfHosted ? "server.rack" : std::string(candidate.selection.icon());
      // The whole selection, model included, is copied into the handler and becomes the override,
      // so two models of one provider are separate choices.
      rows.push_back(Button(choose(candidate.selection),
                            HStack({ZStack({RoundedRectangle(10).fill(tileColor).frame(40, 40),
                                            Symbol(symbol).font(Font::title3()).foregroundStyle(symbolColor)}),
                                    VStack(std::move(column), 2, "leading"), Spacer(), powerModeCheckMark(selected)},
                                   12)
                                .padding("horizontal", 12)
                                .padding("vertical", 12)
                                .background(selected ? accent.opacity(0.1) : Color::primary().opacity(0.05))
                                .clipShape("roundedRectangle", 8))
                         .buttonStyle("plain")
                         .set(prop::selected, selected)
                         .accessibilityIdentifier(id + ".candidate"));
    }
  }
  std::vector<Node> parts{powerModeSectionHeader(std::move(header)), VStack(std::move(rows), 8), powerModeSectionFooter(std::move(footer))};
  // The note appears only when a row above shows the mark, so it never explains something that
  // isn't on screen.
  if (anyCatalogue)
    parts.push_back(powerModeSectionFooter("Models marked " + std::string(ProviderChoices::kCatalogueMark) +
                                           " are the catalogue's: check the provider's key in Transcription & AI to list your account's models.")
                        .accessibilityIdentifier(id + ".catalogueNote"));
  // The identifier is moved only here, after the last row and the note have built theirs from it;
  // moving it earlier would leave those with the bare suffix.
  return powerModeSection(std::move(parts), std::move(id));
}

// A switch row of sections 9 and 10.
Node powerModeSwitchRow(std::string symbol, bool lit, std::string title, std::string subtitle, Binding<bool> isOn, std::string id) {
  // The symbol follows lit, a value fixed by the caller at draw time, while the switch reads its
  // binding; the caller keeps the two in step. The switch has an empty, hidden label because the
  // row draws the title itself, and the identifier belongs to the switch, not the row.
  return HStack({Symbol(std::move(symbol)).font(Font::title2()).foregroundStyle(lit ? AppTheme::powerAccent() : Color::secondary()).frame(40, std::nullopt),
                 VStack({Text(std::move(title)).font(Font::subheadline().weighted("medium")),
                         Text(std::move(subtitle)).font(Font::caption()).foregroundStyle(Color::secondary())},
                        2, "leading"),
                 Spacer(), Toggle("", std::move(isOn)).set(prop::labelsHidden, true).tint(AppTheme::powerAccent()).accessibilityIdentifier(std::move(id))},
                12)
      .padding("horizontal", 12)
      .padding("vertical", 14)
      .background(Color::primary().opacity(0.05))
      .clipShape("roundedRectangle", 8);
}

}  // namespace

// Builds the choices from the settings on each call and keeps nothing, so a change in the settings
// shows at the next draw.
std::vector<ProviderOption> transcriptionCandidates(const SharedSettings& settings) {
  return ProviderChoices(settings).options(ProviderUsageCategory::transcription, true);
}

std::vector<ProviderOption> aiProcessingCandidates(const SharedSettings& settings) {
  return ProviderChoices(settings).options(ProviderUsageCategory::powerMode, true);
}

// The language is optional and is compared only when there is one; with none set the answer is
// false.
bool showsArabiziSection(const SharedSettings& settings) {
  const auto language = settings.selectedDictationLanguage.get();
  return language && (*language == Language::arabic || *language == Language::egyptianArabic);
}

// Writes only transcriptionProviderOverride, so choosing here leaves the override for AI
// processing alone.
Node transcriptionProviderSection(const PowerModeDraftState& draft, const SharedSettings& settings) {
  return powerModeProviderSection(draft, &PowerModeEditorDraft::transcriptionProviderOverride, transcriptionCandidates(settings),
                                  "TRANSCRIPTION PROVIDER", "waveform",
                                  "Speech-to-text provider for transcribing audio. Use Google Cloud STT for speaker diarization in meetings.",
                                  "powerModeEditor.transcriptionProvider");
}

// The counterpart over providerOverride, with candidates taken from the Power Mode usage category
// instead of transcription.
Node aiProcessingProviderSection(const PowerModeDraftState& draft, const SharedSettings& settings) {
  return powerModeProviderSection(
      draft, &PowerModeEditorDraft::providerOverride, aiProcessingCandidates(settings), "AI PROCESSING PROVIDER", "arrow.triangle.2.circlepath",
      "LLM provider for AI text processing (summarization, formatting, etc). On-device providers keep your data private.",
      "powerModeEditor.aiProvider");
}

// Doesn't check the language itself; whoever places the section asks showsArabiziSection first.
Node arabicOutputSection(const PowerModeDraftState& draft, const SharedSettings& settings) {
  const auto stored = draft.get().outputArabizi;
  // The binding keeps this pointer and reads through it after the function has returned, so the
  // settings have to outlive the drawn section.
  const SharedSettings* store = &settings;
  // The switch shows the effective value; flipping it makes the override explicit.
  Binding<bool> effective([draft, store] { return draft.get().outputArabizi.value_or(store->outputArabizi.get()); },
                          [draft](bool on) { draft.modify([on](PowerModeEditorDraft& d) { d.outputArabizi = on; }); });
  // The override has three states: unset, on and off. With it unset and the global value on, the
  // switch shows on, and the first flip stores an explicit false. Flipping back stores true, not
  // unset, so from then on the mode no longer follows the global setting.
  return powerModeSection({powerModeSectionHeader("ARABIC OUTPUT"),
                           powerModeSwitchRow("character.textbox", stored.value_or(false), "Franco-Arabic output",
                                              "Convert Arabic to Latin letters (e.g., 3=ع, 7=ح)", std::move(effective), "powerModeEditor.arabizi"),
                           powerModeSectionFooter("Override the global Arabizi setting for this Power Mode. When enabled, Arabic output is "
                                                  "converted to Latin letters with number substitutions.")},
                          "powerModeEditor.arabicOutput");
}

// The symbol and the switch use the same plain bool of the draft, with no global value behind it,
// so the two agree at every draw.
Node grammarFixSection(const PowerModeDraftState& draft) {
  return powerModeSection({powerModeSectionHeader("AI GRAMMAR FIX"),
                           powerModeSwitchRow("text.badge.checkmark", draft.get().aiAutocorrectEnabled, "Fix Grammar & Punctuation",
                                              "AI will fix grammar and punctuation without changing your words",
                                              draftField(draft, &PowerModeEditorDraft::aiAutocorrectEnabled), "powerModeEditor.grammarFix")},
                          "powerModeEditor.grammarFixSection");
}

// The app list is a view of its own, handed a binding to the draft's appAssignment; its edits land
// in the draft like those of the other sections.
Node appAutoEnableSection(const PowerModeDraftState& draft) {
  return powerModeSection({powerModeSectionHeader("APP AUTO-ENABLE"),
                           ui::view(AppAssignmentSection{draftField(draft, &PowerModeEditorDraft::appAssignment)})},
                          "powerModeEditor.appAutoEnable");
}

}  // namespace orvale
