#include "app/screens/powermodes/PowerModeEditorDraft.h"

#include "platform/text/Text.h"

namespace orvale {

PowerModeEditorDraft PowerModeEditorDraft::seed(const std::optional<PowerMode>& record) {
  PowerModeEditorDraft d;
  if (!record) return d;
  const PowerMode& m = *record;
  d.name = m.name;
  d.icon = m.icon;
  d.iconColor = m.iconColor;
  d.iconBackgroundColor = m.iconBackgroundColor;
  d.instruction = m.instruction;
  d.outputFormat = m.outputFormat;
  d.memoryEnabled = m.memoryEnabled;
  d.memoryContent = m.memory.value_or("");
  d.memoryLimit = m.memoryLimit;
  d.appAssignment = m.appAssignment;
  d.knowledgeDocumentIds = m.knowledgeDocumentIds;
  d.enabledWebhookIds = m.enabledWebhookIds;
  d.providerOverride = m.providerOverride;
  d.transcriptionProviderOverride = m.transcriptionProviderOverride;
  d.outputArabizi = m.outputArabizi;
  d.aiAutocorrectEnabled = m.aiAutocorrectEnabled;
  d.enterSendsMessage = m.enterSendsMessage;
  d.enterRunsContext = m.enterRunsContext;
  d.obsidianVaultIds = m.obsidianVaultIds;
  d.includeWindowContext = m.includeWindowContext;
  d.maxObsidianChunks = m.maxObsidianChunks;
  d.obsidianAction = m.obsidianAction;
  d.defaultObsidianSearchQuery = m.defaultObsidianSearchQuery;
  d.inputActions = m.migratedInputActions();
  d.outputActions = m.migratedOutputActions();
  return d;
}

bool PowerModeEditorDraft::isValid() const {
  return !platform::text::trimWhitespace(name).empty() && !platform::text::trimWhitespace(instruction).empty();
}

namespace {

// The fields the form edits, written over `base`.
void applyPowerModeEditorFields(PowerMode& m, const PowerModeEditorDraft& d) {
  m.icon = d.icon;
  m.iconColor = d.iconColor;
  m.iconBackgroundColor = d.iconBackgroundColor;
  m.knowledgeDocumentIds = d.knowledgeDocumentIds;
  m.appAssignment = d.appAssignment;
  m.providerOverride = d.providerOverride;
  m.transcriptionProviderOverride = d.transcriptionProviderOverride;
  m.outputArabizi = d.outputArabizi;
  m.aiAutocorrectEnabled = d.aiAutocorrectEnabled;
  m.inputActions = d.inputActions;
  m.outputActions = d.outputActions;
}

// A new mode: the form's state and the defaults of a mode that was never stored.
PowerMode newPowerModeFromDraft(const PowerModeEditorDraft& d, platform::Date now) {
  PowerMode m;
  m.id = d.newId;
  m.createdAt = now;
  m.updatedAt = now;
  m.memoryEnabled = d.memoryEnabled;
  m.memory = d.memoryContent.empty() ? std::nullopt : std::optional<std::string>(d.memoryContent);
  m.memoryLimit = d.memoryLimit;
  if (!d.memoryContent.empty()) m.lastMemoryUpdate = now;
  m.enabledWebhookIds = d.enabledWebhookIds;
  m.enterSendsMessage = d.enterSendsMessage;
  m.enterRunsContext = d.enterRunsContext;
  m.obsidianVaultIds = d.obsidianVaultIds;
  m.includeWindowContext = d.includeWindowContext;
  m.maxObsidianChunks = d.maxObsidianChunks;
  m.obsidianAction = d.obsidianAction;
  m.defaultObsidianSearchQuery = d.defaultObsidianSearchQuery;
  m.ragConfiguration = RAGConfiguration::defaultConfiguration();
  m.obsidianMinSimilarity = 0.3f;
  m.obsidianAutoSelectThreshold = 0.7f;
  m.inputConfig = PowerModeInputConfig::defaultConfig();
  m.outputConfig = PowerModeOutputConfig::defaultConfig();
  m.quickActions = {};
  return m;
}

// An edited mode: the store's entry (the opened copy once it is gone) with the form's fields
// over it. The memory text has no control, so it is the entry's, an empty one stored as none.
PowerMode editedPowerModeFromDraft(const PowerMode& opened, const PowerMode* stored, platform::Date now) {
  PowerMode m = stored ? *stored : opened;
  if (m.memory && m.memory->empty()) m.memory = std::nullopt;
  m.updatedAt = now;
  return m;
}

}  // namespace

PowerMode PowerModeEditorDraft::saved(const std::optional<PowerMode>& opened, const PowerMode* stored, platform::Date now) const {
  PowerMode m = opened ? editedPowerModeFromDraft(*opened, stored, now) : newPowerModeFromDraft(*this, now);
  applyPowerModeEditorFields(m, *this);
  m.name = std::string(platform::text::trimWhitespace(name));
  m.instruction = std::string(platform::text::trimWhitespace(instruction));
  m.outputFormat = std::string(platform::text::trimWhitespace(outputFormat));
  // The lists the form showed are the mode's own from now on, empty or not: an older mode's
  // derived actions become explicit, and a new mode's empty lists are not filled on reopening.
  m.explicitActions = true;
  return m;
}

PowerMode PowerModeEditorDraft::knowledgeBaseDraft(const std::optional<PowerMode>& opened, const PowerMode* stored, platform::Date now) const {
  PowerMode m = opened ? editedPowerModeFromDraft(*opened, stored, now) : newPowerModeFromDraft(*this, now);
  applyPowerModeEditorFields(m, *this);
  m.name = name;
  m.instruction = instruction;
  m.outputFormat = outputFormat;
  return m;
}

}  // namespace orvale
