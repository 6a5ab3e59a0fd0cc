#pragma once
// The block of a conversation context's settings where the user picks, for that context, a
// provider other than the global default for transcription, translation, formatting and Power
// Mode. The four choices are bindings into the caller's editing state; only cloud providers
// can be picked, and a picked provider is stored without a model.

#include "core/models/AIProvider.h"
#include "core/models/ProviderSelection.h"
#include "platform/ui/Runtime.h"

#include <optional>
#include <string>
#include <vector>

namespace orvale {

using ProviderOverride = ui::Binding<std::optional<ProviderSelection>>;

// One task's menu: the global entry, a divider, then the given providers.
struct ProviderDropdown {
  // The picker's value: a cloud provider, or no override.
  struct DropdownValue {
    std::optional<AIProvider> provider;  // none: the global default
    static DropdownValue globalDefault() { return {}; }
    static DropdownValue of(AIProvider p) { return {p}; }
    bool operator==(const DropdownValue&) const = default;
    // "globalDefault" or the provider's raw value: the picker's tag.
    std::string tag() const;
    static std::optional<DropdownValue> fromTag(const std::string& tag);
    // An absent or on-device/self-hosted override shows as the global entry.
    static DropdownValue from(const std::optional<ProviderSelection>& stored);
    // Picking the global entry removes the override; a provider is stored with no model.
    std::optional<ProviderSelection> toOverride() const;
  };

  std::string label;  // shown verbatim
  std::string icon;
  ui::Color color;
  ProviderOverride selection;
  std::vector<AIProvider> providers;
  // The provider the global entry stands for; none when no provider is set up for the task.
  std::optional<AIProvider> globalDefault;
  ui::Node body(ui::Context& ctx) const;
};

struct ProviderOverridesSection {
  ProviderOverride transcriptionOverride;
  ProviderOverride translationOverride;
  ProviderOverride formattingOverride;
  ProviderOverride aiOverride;
  std::vector<AIProvider> transcriptionProviders;
  std::vector<AIProvider> translationProviders;
  std::vector<AIProvider> formattingProviders;
  std::vector<AIProvider> aiProviders;
  // The global selections the global entries name; none where no provider is set up.
  std::optional<AIProvider> globalTranscription;
  std::optional<AIProvider> globalTranslation;
  std::optional<AIProvider> globalFormatting;
  std::optional<AIProvider> globalAI;
  bool isStreamingEnabled = false;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
