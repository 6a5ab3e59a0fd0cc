#pragma once
// The dictation language, chosen in one tap (or left to automatic detection) from the
// all-set page's sheet.

#include "core/models/Language.h"
#include "platform/ui/Runtime.h"

#include <optional>
#include <vector>

namespace orvale {

struct OnboardingDictationLanguageSheet {
  ui::Binding<std::optional<Language>> selectedLanguage;
  std::vector<Language> supportedLanguages;

  // Every language but Egyptian Arabic, in the enumeration's order.
  static std::vector<Language> onboardingLanguages();
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
