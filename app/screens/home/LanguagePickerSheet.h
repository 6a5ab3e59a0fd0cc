#pragma once
// The defaults sheet's target-language list: sets the language only, never whether
// dictations are translated.

#include "core/models/Language.h"
#include "platform/ui/Runtime.h"

namespace orvale {

struct LanguagePickerSheet {
  ui::Binding<Language> selectedLanguage;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
