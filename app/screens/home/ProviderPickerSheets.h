#pragma once
// The two provider pickers of the defaults sheet: every known provider for one task, and the
// configurations that can transcribe, each with its speech model. A tap writes the binding
// and closes; neither picker filters, checks or stores anything itself.

#include "core/models/AIProviderConfig.h"
#include "core/ui/ProviderIcon.h"
#include "platform/ui/Runtime.h"

#include <string>
#include <vector>

namespace orvale {

struct AIProviderPickerSheet {
  std::string title;
  ui::Binding<AIProvider> selectedProvider;
  AssetLookup assets = assetImageExists;

  ui::Node body(ui::Context& ctx) const;
};

// The translators that can translate now (the configured providers, the on-device one once
// its languages are installed), the chosen one ticked only when it is among them.
struct TranslationProviderPickerSheet {
  std::string title;
  ui::Binding<AIProvider> selectedProvider;
  std::vector<AIProvider> providers;
  AssetLookup assets = assetImageExists;

  ui::Node body(ui::Context& ctx) const;
};

struct TranscriptionProviderPickerSheet {
  ui::Binding<AIProvider> selectedProvider;
  std::vector<AIProviderConfig> providers;
  AssetLookup assets = assetImageExists;

  // The configuration's model, else the provider's default speech model, else "whisper-1".
  static std::string modelText(AIProvider provider, const std::optional<std::string>& transcriptionModel);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
