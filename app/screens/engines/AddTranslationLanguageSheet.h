#pragma once
// The sheet that adds offline translation languages. Nothing is downloaded: a language comes
// with its Debian package, so each row names the package to install, and a tap checks the
// installed packages again (a spinner while the query runs, then a success haptic when the
// language is recorded, an error haptic otherwise). A language that no package serves reads
// "Not available offline" and cannot be tapped.

#include "app/screens/engines/EngineServices.h"
#include "core/models/Language.h"
#include "core/models/LocalModelSettings.h"
#include "platform/ui/Runtime.h"

#include <string>
#include <vector>

namespace orvale {

struct AddTranslationLanguageSheet {
  EngineServices engines;

  ui::Node body(ui::Context& ctx) const;

  // The first nine languages.
  static std::vector<Language> popularLanguages();
  // The languages not recorded, in their order; with a search, those whose display name holds
  // it without regard to case (codes are not searched).
  static std::vector<Language> availableLanguages(const AppleTranslationConfig& config, const std::string& searchText);
};

}  // namespace orvale
