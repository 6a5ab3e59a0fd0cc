#pragma once
// The "What's New" sheet of the provider catalogue: the changes for the user's providers,
// grouped by kind (languages, pricing, models, status), with "Got it" to mark them seen.

#include "app/catalogue/ConfigChange.h"
#include "platform/ui/Binding.h"
#include "platform/ui/Node.h"

#include <vector>

namespace orvale {

class RemoteConfigManager;

struct ConfigUpdateSheet {
  std::vector<ConfigChange> changes;
  ui::Binding<bool> isPresented;
  RemoteConfigManager* configManager = nullptr;  // the presenter's manager

  ui::Node body(ui::Context& ctx) const;

  // "1 change for your providers", "3 changes for your providers".
  static std::string countLine(std::size_t count);
  // The sections that have changes, in the fixed order, each with its changes in arrival order.
  static std::vector<std::pair<ConfigChangeCategory, std::vector<ConfigChange>>> sections(const std::vector<ConfigChange>& changes);
  static std::string sectionTitle(ConfigChangeCategory category);
  static std::string sectionSymbol(ConfigChangeCategory category);
  static std::string symbol(const ConfigChange& change);
  static ui::Color color(const ConfigChange& change);
};

}  // namespace orvale
