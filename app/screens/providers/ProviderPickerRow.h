#pragma once
// The menu of one capability's default provider: Auto, then the cloud options and the
// on-device ones. Shows the current choice; writes only through `selection`.

#include "core/models/AIProvider.h"
#include "core/models/ProviderSelection.h"
#include "platform/ui/Runtime.h"

#include <optional>
#include <string_view>
#include <vector>

namespace orvale {

struct ProviderPickerRow {
  ProviderUsageCategory category = ProviderUsageCategory::transcription;
  ui::Binding<std::optional<ProviderSelection>> selection;
  std::vector<ProviderSelection> availableProviders;
  ui::ColorScheme colorScheme = ui::ColorScheme::light;
  // What Auto uses now, when the caller knows; none: the first of `availableProviders`.
  std::optional<ProviderSelection> automatic = std::nullopt;

  // Where a provider is added, named as the screens name it.
  static constexpr std::string_view kAddProviderHint = "Add a provider in Settings \u203A Transcription & AI";

  ui::Node body(ui::Context& ctx) const;

  // Blue, purple, teal, orange.
  static ui::Color color(ProviderUsageCategory category);
};

}  // namespace orvale
