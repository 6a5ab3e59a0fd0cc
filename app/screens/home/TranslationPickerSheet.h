#pragma once
// The home screen's translation sheet: "No Translation" or one target language, in one tap.
// It works on its presenter's two bindings and stores nothing itself.

#include "core/models/Language.h"
#include "platform/ui/Runtime.h"

namespace orvale {

struct TranslationPickerSheet {
  ui::Binding<bool> isTranslationEnabled;
  ui::Binding<Language> selectedLanguage;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
