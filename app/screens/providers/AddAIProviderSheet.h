#pragma once
// The cloud providers the user can still add, filtered by capability and, once one is
// chosen, by language. A tapped row goes to `onSelect`; the sheet never closes itself on it.

#include "app/catalogue/RemoteConfigManager.h"
#include "core/models/AIProvider.h"
#include "core/models/Language.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <vector>

namespace orvale {

struct AddAIProviderSheet {
  std::vector<AIProvider> availableProviders;
  std::function<void(AIProvider)> onSelect;
  const RemoteConfigManager* catalogue = nullptr;  // none: the shared one

  ui::Node body(ui::Context& ctx) const;

  // The rows: the cloud providers of `available` in its order, narrowed by the capability
  // and (only with one) by the language's support level.
  static std::vector<AIProvider> filteredProviders(const std::vector<AIProvider>& available,
                                                   std::optional<ProviderUsageCategory> filter,
                                                   std::optional<Language> language, const RemoteConfigManager& catalogue);
  // A chip's count over the whole input, on-device and self-hosted providers included.
  static int chipCount(const std::vector<AIProvider>& available, std::optional<ProviderUsageCategory> filter);
  // A row's capabilities in the order of their raw values.
  static std::vector<ProviderUsageCategory> capabilityOrder(AIProvider provider);
};

}  // namespace orvale
