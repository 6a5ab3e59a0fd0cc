#pragma once
// The menu of one capability's default provider: Auto, then the cloud options, the self-hosted
// server's and the on-device ones, each group under its name. Shows the current choice; writes
// only through `selection`.

#include "app/dictation/ProviderChoices.h"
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
  std::vector<ProviderOption> availableProviders;
  ui::ColorScheme colorScheme = ui::ColorScheme::light;
  // What Auto uses, said under "Automatic" ("Uses first configured provider: OpenAI gpt-4o-mini").
  std::string autoSummary;
  // The current choice as the user knows it (the option's label, else the choice's own name).
  std::string currentName;

  // Where a provider is added, named as the screens name it.
  static constexpr std::string_view kAddProviderHint = "Add a provider in Settings \u203A Transcription & AI";

  ui::Node body(ui::Context& ctx) const;

  // Blue, purple, teal, orange.
  static ui::Color color(ProviderUsageCategory category);
};

}  // namespace orvale
