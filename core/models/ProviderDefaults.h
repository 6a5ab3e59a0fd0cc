#pragma once
// The user's default engine per task and the preference to use local engines when offline.
// An absent selection means no explicit choice (shown as automatic).

#include "core/models/ProviderSelection.h"
#include "platform/json/JSONFwd.h"

#include <optional>

namespace orvale {

struct ProviderDefaults {
  std::optional<ProviderSelection> transcription;
  std::optional<ProviderSelection> translation;
  std::optional<ProviderSelection> formatting;
  std::optional<ProviderSelection> powerMode;
  bool useLocalWhenOffline = true;

  bool operator==(const ProviderDefaults&) const = default;

  // No selection for any task, useLocalWhenOffline on.
  static ProviderDefaults defaultValue() { return {}; }

  platform::json::Json toJSON() const;
  static ProviderDefaults fromJSON(const platform::json::Json& j);
};

}  // namespace orvale
