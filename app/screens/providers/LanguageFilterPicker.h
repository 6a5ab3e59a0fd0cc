#pragma once
// The add-provider sheet's language choice: popular languages first, then the rest by how
// many providers support them for the chosen capability, each with its provider count.

#include "app/catalogue/RemoteConfigManager.h"
#include "core/models/AIProvider.h"
#include "core/models/Language.h"
#include "platform/ui/Runtime.h"

#include <optional>
#include <string>
#include <vector>

namespace orvale {

struct LanguageFilterPicker {
  ui::Binding<std::optional<Language>> selectedLanguage;
  ProviderUsageCategory capability = ProviderUsageCategory::translation;
  const RemoteConfigManager* catalogue = nullptr;  // none: the shared one

  ui::Node body(ui::Context& ctx) const;

  static const std::vector<Language>& popularLanguages();
  // Every other language, most supported first (a stable order for equal counts).
  static std::vector<Language> otherLanguages(ProviderUsageCategory capability, const RemoteConfigManager& catalogue);
  // Providers supporting the language at `minimum` or better.
  static int providerCount(Language language, ProviderUsageCategory capability, LanguageSupportLevel minimum,
                           const RemoteConfigManager& catalogue);
  // "1 provider", "0 providers", "3 providers".
  static std::string providerCountText(int count);
};

}  // namespace orvale
