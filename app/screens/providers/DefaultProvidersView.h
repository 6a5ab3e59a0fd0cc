#pragma once
// The default provider of each capability (or Auto) and the offline fallback, written to the
// settings store at once.

#include "app/dictation/ProviderChoices.h"
#include "core/models/ProviderSelection.h"
#include "platform/ui/Runtime.h"

#include <string>
#include <vector>

namespace orvale {

class SharedSettings;

struct DefaultProvidersView {
  ui::Node body(ui::Context& ctx) const;

  // The configured providers that serve the capability (formatting by Power Mode), then the
  // on-device engines that are ready, then the self-hosted server: every model of a language
  // model's list, a speech or translation provider with its model.
  static std::vector<ProviderOption> availableProviders(const SharedSettings& settings, ProviderUsageCategory category);
  // What Auto uses, as its row says it.
  static std::string automaticSummary(const SharedSettings& settings, ProviderUsageCategory category);
  // One capability's choice written whole; choosing the on-device Whisper engine for
  // transcription also switches it on.
  static void choose(SharedSettings& settings, ProviderUsageCategory category, std::optional<ProviderSelection> selection);
};

}  // namespace orvale
