/*
 * Builds the language list as a sheet: an automatic row on top, then one row per supported
 * language. Both kinds of row go through the same closure, which writes the binding and closes the
 * sheet, so there is no separate confirm step. An empty optional in the binding stands for
 * automatic detection.
 */
#include "app/screens/onboarding/OnboardingDictationLanguageSheet.h"

#include "core/ui/HapticManager.h"
#include "platform/RawEnum.h"

namespace orvale {

using namespace ui;

std::vector<Language> OnboardingDictationLanguageSheet::onboardingLanguages() {
  std::vector<Language> out;
  for (Language l : platform::allCases<Language>())
    if (l != Language::egyptianArabic) out.push_back(l);
  return out;
}

Node OnboardingDictationLanguageSheet::body(Context& ctx) const {
  const Color accent = Color::rgb(0.35, 0.45, 0.95);
  const auto current = selectedLanguage.get();
  auto language = selectedLanguage;
  auto dismiss = ctx.environment().dismiss;
  // Holds copies of the binding and the dismiss action, so the buttons can run it after body has
  // returned.
  auto choose = [language, dismiss](std::optional<Language> l) {
    HapticManager::selection();
    language.set(l);
    dismiss();
  };
  std::vector<Node> autoRow{Symbol("waveform").font(Font::title2()).foregroundStyle(Color::secondary()).frame(32, std::nullopt),
                            VStack({Text("Auto-detect").foregroundStyle(Color::primary()),
                                    Text("Let AI detect your language").font(Font::caption()).foregroundStyle(Color::secondary())},
                                   2, "leading"),
                            Spacer()};
  // The mark sits here or on a language row, not on both, which lets the two share an identifier.
  // A chosen language that is absent from supportedLanguages shows no mark.
  if (!current) autoRow.push_back(Symbol("checkmark").foregroundStyle(accent).accessibilityIdentifier("languageSheet.check"));
  std::vector<Node> rows;
  for (Language l : supportedLanguages) {
    std::vector<Node> label{Text(flag(l)).font(Font::title2()), Text(std::string(displayName(l))).foregroundStyle(Color::primary()), Spacer()};
    if (current && platform::rawValue(*current) == platform::rawValue(l))
      label.push_back(Symbol("checkmark").foregroundStyle(accent).accessibilityIdentifier("languageSheet.check"));
    // The raw value identifies the row, so its id follows the language and not its position in the
    // list.
    const std::string code(platform::rawValue(l));
    rows.push_back(Button([choose, l] { choose(l); }, HStack(std::move(label))).id(code).accessibilityIdentifier("onboardingLanguage." + code));
  }
  Node list = List({Button([choose] { choose(std::nullopt); }, HStack(std::move(autoRow))).accessibilityIdentifier("onboardingLanguage.auto"),
                    Section(std::move(rows), "Select Your Language")});
  // Done only closes the sheet; the binding keeps what it had.
  return NavigationStack(list.navigationTitle("Dictation Language")
                             .toolbar("topBarTrailing", Button("Done", [dismiss] { dismiss(); }).accessibilityIdentifier("onboardingLanguage.done")));
}

}  // namespace orvale
