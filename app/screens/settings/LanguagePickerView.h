#pragma once
// The translation target's picker: every language, and for the two Arabic ones the
// Franco-Arabic output switch. It knows only its bindings and stays open after a choice.

#include "core/models/Language.h"
#include "platform/ui/Runtime.h"

#include <optional>

namespace orvale {

struct LanguagePickerView {
  ui::Binding<Language> selectedLanguage;
  std::optional<ui::Binding<bool>> outputArabizi;  // without it the switch is never offered

  ui::Node body(ui::Context& ctx) const;

  bool showsArabiziOption() const;
  void selectLanguage(Language language) const;
};

// A language row: flag, name and a check mark on the selection. Shared by both pickers.
ui::Node languagePickerRow(ui::Context& ctx, Language language, bool selected, std::function<void()> action);
// True for Arabic and Egyptian Arabic (by code).
bool isArabicLanguage(std::optional<Language> language);

}  // namespace orvale
