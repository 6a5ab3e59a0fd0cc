#pragma once
// The provider editor's setup guide, a row of its own section: a closed "Setup Guide" row that opens on the provider's
// numbered steps (a step with a page opens it in the browser), what it is best for, its cost
// and free usage, its tips and its web pages (each page once, under the first name it has).

#include "core/models/AIProvider.h"
#include "core/ui/ProviderSetupGuide.h"
#include "platform/ui/Runtime.h"

#include <string>
#include <utility>
#include <vector>

namespace orvale {

struct ProviderSetupGuideSection {
  AIProvider provider;

  ui::Node body(ui::Context& ctx) const;

  // The guide's pages as they are offered: "Website", "Get API Key", "Pricing" and
  // "Documentation", those it has, a page already named left out.
  static std::vector<std::pair<std::string, std::string>> links(const ProviderSetupGuide& guide);
};

}  // namespace orvale
