/*
 * Lists "No Translation" and then one card for each language, and writes the choice back through
 * the presenter's bindings. The values read at the top of body() decide which card is marked. Each
 * card's closure writes the bindings and then closes the sheet, so a choice needs no confirmation.
 */
#include "app/screens/home/TranslationPickerSheet.h"

#include "app/screens/home/ContextOptionCard.h"
#include "app/screens/root/SheetFrame.h"
#include "app/screens/home/TranslationOptionCard.h"
#include "core/ui/HapticManager.h"
#include "platform/RawEnum.h"

namespace orvale {

using namespace ui;

Node TranslationPickerSheet::body(Context& ctx) const {
  const bool on = isTranslationEnabled.get();
  const Language current = selectedLanguage.get();
  // The closures below run after body() has returned, so they capture copies of the bindings and
  // of the dismiss action.
  auto enabled = isTranslationEnabled;
  auto language = selectedLanguage;
  auto dismiss = ctx.environment().dismiss;

  std::vector<Node> items{ui::view(TranslationOptionCard{"xmark.circle", false, "No Translation", "Transcribe without translation",
                                                         Color::secondary(), !on,
                                                         [enabled, dismiss] {
                                                           HapticManager::selection();
                                                           enabled.set(false);  // the language stays
                                                           dismiss();
                                                         }})
                              .accessibilityIdentifier("translationSheet.none"),
                          sectionDivider("TRANSLATE TO").padding("vertical", 8)};
  // A language added to the enum gets its card here without further change, given a flag and a
  // display name.
  for (Language l : platform::allCases<Language>()) {
    // The raw value identifies the card in the list and in its accessibility identifier,
    // independent of the displayed name.
    const std::string code(platform::rawValue(l));
    // A language is marked only while translation is on. When it is off, the stored language
    // remains but "No Translation" carries the mark.
    items.push_back(ui::view(TranslationOptionCard{flag(l), true, std::string(displayName(l)), "", Color::named("pink"),
                                                   on && current == l,
                                                   [enabled, language, dismiss, l] {
                                                     HapticManager::selection();
                                                     // The language is written before translation is
                                                     // switched on, so whoever reacts to the switch
                                                     // already finds the new language.
                                                     language.set(l);
                                                     enabled.set(true);
                                                     dismiss();
                                                   }})
                        .id(code)
                        .accessibilityIdentifier("translationSheet." + code));
  }
  return sheetFrame(ctx, "Translation", ScrollView(VStack(std::move(items), 16).padding(20)));
}

}  // namespace orvale
