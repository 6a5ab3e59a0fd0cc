#pragma once
// The spoken language's picker: Auto-detect, then the given languages; any choice closes it.

#include "core/models/Language.h"
#include "platform/ui/Runtime.h"

#include <optional>
#include <vector>

namespace orvale {

struct DictationLanguagePickerView {
  ui::Binding<std::optional<Language>> selectedLanguage;  // none: automatic detection
  std::vector<Language> supportedLanguages;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
