/*
 * Builds a list with an automatic choice above the supplied languages. The rows share one factory
 * for their actions, which writes the choice through the binding and then dismisses the page. An
 * empty optional stands for automatic detection throughout, both in the check marks and in what is
 * written.
 */
#include "app/screens/settings/DictationLanguagePickerView.h"

#include "app/screens/settings/LanguagePickerView.h"
#include "app/screens/settings/SettingsScreenFrame.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"

namespace orvale {

using namespace ui;

Node DictationLanguagePickerView::body(Context& ctx) const {
  // Read once, so all check marks agree. An empty value marks the automatic row and equals no
  // language; a selection outside the supported list leaves every row unmarked.
  const auto current = selectedLanguage.get();
  auto dismiss = ctx.environment().dismiss;
  // Returns a separate callback for each row. It holds copies of the binding and the dismiss
  // action, so it can run after this body has returned.
  auto choose = [selection = selectedLanguage, dismiss](std::optional<Language> language) {
    return [selection, dismiss, language] {
      HapticManager::selection();
      // The choice is written before the page is dismissed.
      selection.set(language);
      dismiss();
    };
  };
  Node autoDetect = settingsRow(ctx, Button(choose(std::nullopt),
                                            HStack({Symbol("waveform").font(Font::title2()).foregroundStyle(Color::secondary()),
                                                    VStack({Text("Auto-detect").foregroundStyle(Color::primary()),
                                                            Text("Let AI detect your language").font(Font::caption()).foregroundStyle(Color::secondary())},
                                                           2, "leading"),
                                                    Spacer(), !current ? Symbol("checkmark").foregroundStyle(AppTheme::accent()) : EmptyView()})
                                                .maxWidthInfinity("leading"))
                                         .buttonStyle("plain")
                                         .maxWidthInfinity("leading")
                                         .accessibilityIdentifier("language.auto"));
  std::vector<Node> rows;
  for (auto language : supportedLanguages) rows.push_back(languagePickerRow(ctx, language, current == language, choose(language)));
  Node content = settingsList(ctx, {std::move(autoDetect), Section(std::move(rows), "Specific Language",
                                                                   "Selecting your language improves transcription accuracy and reduces errors.")},
                              "plain");
  content.navigationTitle("Dictation Language");
  return content;
}

}  // namespace orvale
