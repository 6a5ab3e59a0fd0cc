#pragma once
// The Power Mode editor's working copy: every field the form edits or carries, filled once from
// the record it opened (or a new mode's defaults), and the record that Save or the knowledge
// base hands on.

#include "core/models/PowerMode.h"

#include <optional>
#include <string>
#include <vector>

namespace orvale {

struct PowerModeEditorDraft {
  std::string name;
  std::string icon = "bolt.fill";
  PowerModeColorPreset iconColor = PowerModeColorPreset::orange;
  PowerModeColorPreset iconBackgroundColor = PowerModeColorPreset::orange;
  std::string instruction;
  std::string outputFormat;
  bool memoryEnabled = false;
  std::string memoryContent;
  std::int64_t memoryLimit = 2000;
  AppAssignment appAssignment;
  std::vector<platform::UUID> knowledgeDocumentIds;
  std::vector<platform::UUID> enabledWebhookIds;
  std::optional<ProviderSelection> providerOverride;
  std::optional<ProviderSelection> transcriptionProviderOverride;
  std::optional<bool> outputArabizi;
  bool aiAutocorrectEnabled = false;
  bool enterSendsMessage = true;
  bool enterRunsContext = false;
  std::vector<platform::UUID> obsidianVaultIds;
  bool includeWindowContext = false;
  std::int64_t maxObsidianChunks = 3;
  std::optional<ObsidianActionConfig> obsidianAction;
  std::string defaultObsidianSearchQuery;
  std::vector<InputAction> inputActions;
  std::vector<OutputAction> outputActions;
  bool showingIconPicker = false;
  bool showingKnowledgeBase = false;

  // The identifier of a new mode, drawn once so the knowledge base and Save agree on it.
  platform::UUID newId = platform::UUID::random();

  bool operator==(const PowerModeEditorDraft&) const = default;

  static PowerModeEditorDraft seed(const std::optional<PowerMode>& record);

  // Name and instruction each hold more than spaces and tabs (line breaks count as content).
  bool isValid() const;

  // The record Save hands on. `opened` is the record the form was opened with (none: a new
  // mode), `stored` the store's entry of it at Save (none: deleted meanwhile). Every field the
  // form has no control for comes from the stored entry, else the opened copy, so Save never
  // puts back what a run or memory synthesis changed while the form was open. The two action
  // lists are saved as the user's own, empty ones included: what the form showed is what the
  // mode has, and reopening it derives nothing.
  PowerMode saved(const std::optional<PowerMode>& opened, const PowerMode* stored, platform::Date now) const;

  // The record the knowledge base works on: the current state, untrimmed, with the carried
  // fields as Save would write them.
  PowerMode knowledgeBaseDraft(const std::optional<PowerMode>& opened, const PowerMode* stored, platform::Date now) const;
};

}  // namespace orvale
