#pragma once
// How well a provider supports a language for a task, read from the provider catalogue, and
// the providers that reach a minimum level.

#include "app/catalogue/RemoteConfigManager.h"
#include "core/models/AIProvider.h"
#include "core/models/Language.h"

#include <vector>

namespace orvale {

// The catalogue's level for the provider, language and task (formatting and Power Mode read
// the same capability); unsupported when anything on the way is missing.
LanguageSupportLevel supportLevel(AIProvider provider, Language language, ProviderUsageCategory category,
                                  const RemoteConfigManager& catalogue = RemoteConfigManager::shared());

// The providers whose level reaches `minimumLevel`, in AIProvider order.
std::vector<AIProvider> providersSupporting(Language language, ProviderUsageCategory category,
                                            LanguageSupportLevel minimumLevel,
                                            const RemoteConfigManager& catalogue = RemoteConfigManager::shared());

}  // namespace orvale
