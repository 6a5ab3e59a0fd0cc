#pragma once
// Offline translation here is Apertium and its Debian language-pair packages.
// The offline translation screen: the languages the installed Apertium packages give, each
// with the storage its package takes, their total, and the sheet that adds languages. Installed
// packs are system entries: the app cannot remove a Debian package, so they have no delete.
// The list is brought in line with the installed packages each time the screen appears.

#include "app/screens/engines/EngineServices.h"
#include "core/models/LocalModelSettings.h"
#include "platform/ui/Runtime.h"

#include <cstdint>
#include <string>

namespace orvale {

// One recorded language: flag, name, "SYSTEM" for an installed pack, size, and a swipe to
// delete only when `onDelete` is given.
struct DownloadedLanguageRow {
  DownloadedTranslationLanguage language;
  std::function<void()> onDelete;
  ui::Node body(ui::Context& ctx) const;
};

struct AppleTranslationSetupView {
  EngineServices engines;

  ui::Node body(ui::Context& ctx) const;

  // "1 language", "2 languages".
  static std::string languageCountLabel(std::size_t count);
  // The summed sizes, "%.0f MB" below 1000 MB and "%.1f GB" from there.
  static std::string totalStorageFormatted(const AppleTranslationConfig& config);
  // Every entry of that language removed, the others kept in order.
  static void deleteLanguage(SharedSettings& settings, const DownloadedTranslationLanguage& entry);
};

}  // namespace orvale
