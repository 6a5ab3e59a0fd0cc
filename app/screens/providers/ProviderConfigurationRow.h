#pragma once
// The provider catalogue's state in a settings list: current or stale, when it was last
// fetched, what it carries, its version, and a refresh. The refresh runs as a task of the
// row: it ends when the row leaves, and its outcome is felt as a success only when the
// catalogue reports no error.

#include "app/catalogue/RemoteConfigManager.h"
#include "platform/text/Formatters.h"
#include "platform/ui/Runtime.h"

#include <optional>
#include <string>

namespace orvale {

struct ProviderConfigurationRow {
  RemoteConfigManager* manager = nullptr;                // none: the shared one
  std::optional<platform::Formatters> formatters;        // none: the user's locale and zone

  ui::Node body(ui::Context& ctx) const;

  // "Using bundled defaults", or "Updated " and the named relative phrase of the last fetch.
  static std::string fetchLine(const RemoteConfigManager& manager, platform::Date now, const platform::Formatters& formatters);
};

}  // namespace orvale
