/*
 * Builds a list with one button per language and ticks the one the binding holds when the body
 * runs. A tap gives selection feedback, writes that language through the binding and then
 * dismisses the sheet. The rows are built afresh on each call, so the tick follows the binding at
 * the next redraw.
 */
#include "app/screens/home/LanguagePickerSheet.h"

#include "app/screens/root/SheetFrame.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "platform/RawEnum.h"

namespace orvale {

using namespace ui;

Node LanguagePickerSheet::body(Context& ctx) const {
  const Language current = selectedLanguage.get();
  // The row actions run after this body has returned, so they capture copies of these two and
  // never ctx or this.
  auto language = selectedLanguage;
  auto dismiss = ctx.environment().dismiss;
  const Color rowBackground = ctx.colorScheme() == ColorScheme::dark ? AppTheme::darkBase() : AppTheme::lightBase();
  std::vector<Node> rows;
  for (Language l : platform::allCases<Language>()) {
    std::vector<Node> label{Text(flag(l)).font(Font::title2()), Text(std::string(displayName(l))).font(Font::body()).foregroundStyle(Color::primary()),
                            Spacer()};
    if (l == current) label.push_back(Symbol("checkmark").foregroundStyle(AppTheme::accent()).fontWeight("semibold"));
    const std::string code(platform::rawValue(l));
    rows.push_back(Button(
                       [language, dismiss, l] {
                         HapticManager::selection();
                         language.set(l);
                         dismiss();
                       },
                       HStack(std::move(label)))
                       .listRowBackground(ColorView(rowBackground))
                       .id(code)
                       .accessibilityIdentifier("languageSheet." + code));
  }
  return sheetFrame(ctx, "Target Language", List(std::move(rows), "plain").scrollContentBackground("hidden"));
}

}  // namespace orvale
