#pragma once
// A Power Mode: a user-defined AI workflow. An instruction for the language model, the input
// actions that gather context before it runs, the output actions that deliver the result,
// and per-mode settings (memory, knowledge documents, note vaults, provider overrides,
// keyboard options, quick actions).
//
// Stored modes are read tolerantly: only `id` and `name` are required; every other missing
// or null key takes its default, the legacy configuration is derived from other fields when
// it is missing, and the older keys `systemPrompt` and `quickSuggestionsEnabled` are read
// and never written.

#include "core/models/AppAssignment.h"
#include "core/models/InputAction.h"
#include "core/models/ObsidianActionConfig.h"
#include "core/models/OutputAction.h"
#include "core/models/PowerModeColorPreset.h"
#include "core/models/PowerModeInputConfig.h"
#include "core/models/PowerModeOutputConfig.h"
#include "core/models/ProviderSelection.h"
#include "core/models/QuickAction.h"
#include "core/models/RAGConfiguration.h"
#include "platform/text/Dates.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvale {

struct PowerMode {
  platform::UUID id;
  std::string name;
  std::string icon = "bolt.fill";  // symbol name
  PowerModeColorPreset iconColor = PowerModeColorPreset::orange;
  PowerModeColorPreset iconBackgroundColor = PowerModeColorPreset::orange;
  std::string instruction;
  std::string outputFormat;
  platform::Date createdAt;
  platform::Date updatedAt;
  std::int64_t usageCount = 0;
  bool memoryEnabled = false;
  std::optional<std::string> memory;
  std::int64_t memoryLimit = 2000;  // characters
  std::optional<platform::Date> lastMemoryUpdate;
  std::vector<platform::UUID> knowledgeDocumentIds;
  RAGConfiguration ragConfiguration;
  bool isArchived = false;
  AppAssignment appAssignment;
  std::vector<platform::UUID> enabledWebhookIds;
  std::optional<ProviderSelection> providerOverride;
  std::optional<ProviderSelection> transcriptionProviderOverride;
  std::optional<bool> outputArabizi;  // none follows the global setting
  bool aiAutocorrectEnabled = false;
  bool enterSendsMessage = true;
  bool enterRunsContext = false;
  std::vector<platform::UUID> obsidianVaultIds;
  bool includeWindowContext = false;
  std::int64_t maxObsidianChunks = 3;
  std::optional<ObsidianActionConfig> obsidianAction;
  std::string defaultObsidianSearchQuery;
  float obsidianMinSimilarity = 0.3f;
  float obsidianAutoSelectThreshold = 0.7f;
  PowerModeInputConfig inputConfig;
  PowerModeOutputConfig outputConfig;
  std::vector<InputAction> inputActions;
  std::vector<OutputAction> outputActions;
  std::vector<QuickAction> quickActions;
  // The two action lists are the user's own, empty ones included: set by every editor Save, so
  // a list the user left empty is never derived again from the older configuration. Records
  // stored before it existed keep the derivation.
  bool explicitActions = false;

  bool operator==(const PowerMode&) const = default;

  // A new mode: fresh identifier, both dates now, the clipboard output action; every other
  // field at its default (change the fields afterwards).
  static PowerMode make(std::string name, std::string instruction);

  // The effective actions: the mode's own lists when they are explicit or not empty, otherwise
  // derived afresh from the legacy configuration (fresh identifiers on every read; nothing is
  // stored).
  std::vector<InputAction> migratedInputActions() const;
  std::vector<OutputAction> migratedOutputActions() const;

  // Which kinds of shared content the mode takes: an enabled share-import input action of
  // the matching kind among the effective input actions.
  bool acceptsSharedAudio() const;
  bool acceptsSharedText() const;
  bool acceptsSharedImages() const;
  bool acceptsSharedURLs() const;
  bool acceptsSharedPDFs() const;
  bool acceptsAnySharedContent() const;
  bool acceptsContentType(SharedContentType content) const;
  std::set<SharedContentType> acceptedContentTypes() const;

  // The five built-in modes, drawn once per process (same identifiers and dates on every
  // read); the first is `meetingNotesTemplate()`.
  static const std::vector<PowerMode>& presets();
  static const PowerMode& meetingNotesTemplate();

  platform::json::Json toJSON() const;
  static PowerMode fromJSON(const platform::json::Json& j);
};

}  // namespace orvale

template <>
struct std::hash<orvale::PowerMode> {
  std::size_t operator()(const orvale::PowerMode& m) const noexcept;
};
