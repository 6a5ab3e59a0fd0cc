/*
 * Builds the target language list, with a switch for Latin-letter output while an Arabic language
 * is selected, and supplies the language row used by other pickers. Choices are written through
 * bindings, and a counter in the page's state is then raised so that the check mark and the switch
 * follow. The page never dismisses itself.
 */
#include "app/screens/settings/LanguagePickerView.h"

#include "app/screens/settings/SettingsScreenFrame.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"

namespace orvale {

using namespace ui;

// No language counts as not Arabic. The codes are compared whole, so another code that merely
// begins with "ar" does not match.
bool isArabicLanguage(std::optional<Language> language) {
  if (!language) return false;
  const auto code = platform::rawValue(*language);
  return code == "ar" || code == "arz";
}

// The row only draws the selection it is told and runs the given action; writing the choice or
// closing the page is left to the caller.
Node languagePickerRow(Context& ctx, Language language, bool selected, std::function<void()> action) {
  return settingsRow(ctx, Button(std::move(action), HStack({Text(flag(language)).font(Font::title2()),
                                                            Text(std::string(displayName(language))).foregroundStyle(Color::primary()), Spacer(),
                                                            selected ? Symbol("checkmark").foregroundStyle(AppTheme::accent()) : EmptyView()})
                                                        .maxWidthInfinity("leading"))
                              .buttonStyle("plain")
                              .maxWidthInfinity("leading")
                              .id(std::string(platform::rawValue(language)))
                              .accessibilityIdentifier("language." + std::string(platform::rawValue(language))));
}

// The missing binding is ruled out first, and body relies on this when it dereferences the
// optional.
bool LanguagePickerView::showsArabiziOption() const { return outputArabizi && isArabicLanguage(selectedLanguage.get()); }

// Const because it writes through the binding and changes no member. It does not redraw the page;
// the row's callback in body does that.
void LanguagePickerView::selectLanguage(Language language) const {
  HapticManager::selection();
  selectedLanguage.set(language);
}

Node LanguagePickerView::body(Context& ctx) const {
  // The bindings' owner may not redraw this page: each change here redraws it itself.
  auto revision = ctx.state<int>("revision", 0);
  // The counter's value is not shown anywhere; raising it serves only to change the state.
  auto redraw = [revision] { revision.set(revision.get() + 1); };
  const auto current = selectedLanguage.get();
  std::vector<Node> rows;
  for (auto language : platform::allCases<Language>())
    rows.push_back(languagePickerRow(ctx, language, language == current, [self = *this, language, redraw] {
      // The selection is written before the redraw, so the next body reads the new language.
      self.selectLanguage(language);
      redraw();
    }));
  std::vector<Node> sections{Section(std::move(rows))};
  // Evaluated on each redraw: choosing a language other than the two Arabic ones removes the
  // section, but the switch's stored value is left as it was.
  if (showsArabiziOption()) {
    Node label = HStack({Symbol("character.textbox")
                             .font(Font::callout())
                             .foregroundStyle(Color::named("green"))
                             .frame(28, 28)
                             .background(Color::named("green").opacity(0.15))
                             .clipShape("roundedRectangle", 6),
                         VStack({Text("Franco-Arabic Output").font(Font::callout()),
                                 Text("Convert to Latin letters").font(Font::caption()).foregroundStyle(Color::secondary())},
                                2, "leading")},
                        12);
    // Wraps the given binding so that reads pass straight through, while a write also redraws the
    // page.
    Binding<bool> arabizi([b = *outputArabizi] { return b.get(); }, [b = *outputArabizi, redraw](bool on) {
      b.set(on);
      redraw();
    });
    sections.push_back(Section({settingsRow(ctx, Toggle(std::move(label), arabizi).tint(AppTheme::accent()).accessibilityIdentifier("language.arabizi"))},
                               "Output Format", "Arabizi converts Arabic script to Latin letters with numbers (e.g., 3=ع, 7=ح)."));
  }
  Node content = settingsList(ctx, std::move(sections), "plain");
  content.navigationTitle("Target Language");
  return content;
}

}  // namespace orvale
