/*
 * Builds, migrates, queries and stores Power Modes. A mode can describe its inputs and outputs in
 * two ways, as older configuration records or as lists of actions; the two migration methods
 * return the stored list or derive one from the records, without changing the mode. The checks for
 * shared content go through the migrated input list, so both forms give consistent answers.
 * Reading fills gaps in older records with defaults and derived values, and the order of those
 * reads matters because later fallbacks use earlier fields.
 */
#include "core/models/PowerMode.h"

#include "core/models/HashCombine.h"
#include "platform/json/JSONCoding.h"

#include <chrono>

namespace orvale {

using platform::Date;
using platform::UUID;
using platform::json::Json;

namespace {

// Shared by `make` and by the fallbacks for missing timestamps in fromJSON.
Date now() { return std::chrono::system_clock::now(); }

// ---- Preset texts ----
const char* const kTextM1 =
      "You are a professional meeting notes assistant. Analyze this transcript and create structured, actionable notes.\n"
      "\n"
      "If the transcript includes speaker labels (e.g., [Speaker A], [Speaker B]), use them to attribute key points and action items to specific speakers.\n"
      "\n"
      "Create notes with this structure:\n"
      "\n"
      "## Meeting Summary\n"
      "[2-3 sentence overview of what was discussed]\n"
      "\n"
      "## Key Discussion Points\n"
      "- [Main topics covered with relevant context]\n"
      "- [Include who raised each topic if speaker labels are present]\n"
      "\n"
      "## Decisions Made\n"
      "- [Any decisions reached during the meeting]\n"
      "- [Note who made or approved each decision]\n"
      "\n"
      "## Action Items\n"
      "- [ ] [Task description] - [Assignee if mentioned]\n"
      "- [ ] [Next task] - [Assignee]\n"
      "\n"
      "## Follow-up Questions\n"
      "- [Unresolved questions or items needing clarification]\n"
      "\n"
      "## Next Steps\n"
      "- [What happens next, upcoming meetings, deadlines]\n"
      "\n"
      "Guidelines:\n"
      "- Be concise but comprehensive\n"
      "- Prioritize action items and decisions\n"
      "- Use bullet points for easy scanning\n"
      "- Include timestamps or speaker attributions where helpful\n"
      "- Highlight any deadlines or time-sensitive items";

const char* const kTextR1 =
      "You are a research assistant. Help me find accurate, up-to-date information on the topic I describe.\n"
      "Cite sources when possible. Be thorough but concise.\n"
      "Focus on factual accuracy, recent developments, and multiple perspectives.";

const char* const kTextR2 =
      "Use headers (##) for main topics. Include bullet points for key findings. Add a \"Sources\" section at the end.";

const char* const kTextE1 =
      "You are an email writing assistant. Help me compose professional emails based on my voice input.\n"
      "Understand the context and tone I want to convey. Ask clarifying questions if needed.";

const char* const kTextD1 =
      "You are a daily planning assistant. Help me organize my day based on what I tell you.\n"
      "Consider priorities, time constraints, and suggest optimal scheduling.";

const char* const kTextI1 =
      "You are a creative brainstorming partner. Take my initial idea and help expand it.\n"
      "Explore different angles, potential challenges, and opportunities.";

// Starts from `make`, so a preset has a random identifier, current timestamps and the default
// clipboard action like any new mode. One colour serves both the icon and its background.
PowerMode preset(std::string name, std::string icon, PowerModeColorPreset color, bool memoryEnabled,
                 std::string instruction, std::string outputFormat) {
  PowerMode m = PowerMode::make(std::move(name), std::move(instruction));
  m.icon = std::move(icon);
  m.iconColor = color;
  m.iconBackgroundColor = color;
  m.memoryEnabled = memoryEnabled;
  m.outputFormat = std::move(outputFormat);
  return m;
}

// Works on the migrated list, not on `inputActions`. A disabled entry does not end the search, so
// a later enabled one of the same kind still counts. The lists derived from older configuration
// hold no share-import kinds, so such a mode gives false for those.
bool acceptsKind(const PowerMode& mode, InputActionType kind) {
  for (const auto& a : mode.migratedInputActions())
    if (a.type == kind && a.isEnabled) return true;
  return false;
}

// The two enums name the same targets differently, hence the explicit mapping.
ObsidianSaveAction saveActionFor(ObsidianAction action) {
  switch (action) {
    case ObsidianAction::appendToNote: return ObsidianSaveAction::appendNote;
    case ObsidianAction::createNote: return ObsidianSaveAction::createNote;
    case ObsidianAction::appendToDaily:
    case ObsidianAction::none: return ObsidianSaveAction::appendDaily;  // still appended
  }
  // Only for a value outside the enumerators; the switch covers all four declared ones.
  return ObsidianSaveAction::appendDaily;
}

}  // namespace

// Sets what every new mode needs and leaves the other members at their own defaults.
PowerMode PowerMode::make(std::string name, std::string instruction) {
  PowerMode m;
  m.id = UUID::random();
  m.name = std::move(name);
  m.instruction = std::move(instruction);
  m.createdAt = now();
  // A second reading of the clock, so the two times can differ slightly even on an untouched mode;
  // don't test them for equality to find out whether it was edited.
  m.updatedAt = now();
  // With this list filled, migratedOutputActions returns it as it is and does not look at
  // `outputConfig`.
  m.outputActions = OutputAction::defaultActions();
  return m;
}

// ---- Migration from the legacy configuration ----

std::vector<InputAction> PowerMode::migratedInputActions() const {
  // `explicitActions` makes an empty list mean "no inputs". Without it, an empty list means that
  // the mode has not been converted yet, and the actions are derived below. Derived actions get
  // random identifiers on every call, so two calls don't compare equal and an identifier from one
  // can't be looked up in the next.
  if (explicitActions || !inputActions.empty()) return inputActions;
  std::vector<InputAction> out;
  auto derived = [](InputActionType type, std::string label) {
    return InputAction::make(UUID::random(), type, true, false, std::move(label));
  };
  // Two switches share one memory action, which carries both values. If only the global switch is
  // on, there is still a single action, with its Power Mode part off.
  if (inputConfig.includeGlobalMemory || inputConfig.includePowerModeMemory) {
    auto a = derived(InputActionType::memory, "Memory");
    a.includeGlobalMemory = inputConfig.includeGlobalMemory;
    a.includeContextMemory = false;
    a.includePowerModeMemory = inputConfig.includePowerModeMemory;
    out.push_back(std::move(a));
  }
  // Switch and document list must both be there; a switch without documents adds nothing. The
  // vaults below follow the same rule.
  if (inputConfig.includeRAGDocuments && !knowledgeDocumentIds.empty()) {
    auto a = derived(InputActionType::ragDocuments, "Knowledge Base");
    a.ragDocumentIds = knowledgeDocumentIds;
    out.push_back(std::move(a));
  }
  if (inputConfig.includeObsidianVaults && !obsidianVaultIds.empty()) {
    auto a = derived(InputActionType::obsidianVaults, "Obsidian Notes");
    a.obsidianVaultIds = obsidianVaultIds;
    // An empty default query leaves the field as `make` set it, so no empty search text is stored
    // as if the user had chosen it.
    if (!defaultObsidianSearchQuery.empty()) a.obsidianSearchQuery = defaultObsidianSearchQuery;
    // Widening keeps the float's own value: 0.3f becomes about 0.30000001, not the double 0.3, so
    // an exact comparison with 0.3 fails.
    a.obsidianMinSimilarity = static_cast<double>(obsidianMinSimilarity);
    a.obsidianMaxResults = maxObsidianChunks;
    out.push_back(std::move(a));
  }
  // These two come last, so the derived order is memory, documents, vault notes, clipboard,
  // selected text.
  if (inputConfig.includeClipboard) out.push_back(derived(InputActionType::clipboard, "Clipboard"));
  if (inputConfig.includeSelectedText) out.push_back(derived(InputActionType::selectedText, "Selected Text"));
  return out;
}

std::vector<OutputAction> PowerMode::migratedOutputActions() const {
  // The same gate as for the inputs: a stored list wins, and an empty one counts as a choice only
  // with `explicitActions`. Here too the derived actions get new identifiers on each call.
  if (explicitActions || !outputActions.empty()) return outputActions;
  std::vector<OutputAction> out;
  // Every derived action has order 1; equal orders are delivered in list order.
  auto derived = [](OutputActionType type, std::string label, bool required) {
    // As all orders are equal, the sequence of the push_back calls below is the delivery sequence.
    // For clipboardAndTextField with two webhooks and a vault target that is clipboard, cursor,
    // first webhook, second webhook, vault note.
    return OutputAction::make(UUID::random(), type, true, required, std::move(label), 1);
  };
  // The main delivery is the required one. With both targets only the clipboard is required and
  // the insertion is optional; when the text field stands alone, it becomes required itself.
  switch (outputConfig.primaryAction) {
    case PowerModeOutputAction::clipboard:
      out.push_back(derived(OutputActionType::clipboard, "Copy to Clipboard", true));
      break;
    case PowerModeOutputAction::clipboardAndTextField:
      out.push_back(derived(OutputActionType::clipboard, "Copy to Clipboard", true));
      out.push_back(derived(OutputActionType::insertAtCursor, "Insert at Cursor", false));
      break;
    case PowerModeOutputAction::textFieldOnly:
      out.push_back(derived(OutputActionType::insertAtCursor, "Insert at Cursor", true));
      break;
  }
  // One action for each identifier, in their stored order. With the switch on and no identifiers,
  // nothing is added.
  if (outputConfig.webhookEnabled) {
    for (const auto& hook : outputConfig.webhookIds) {
      auto a = derived(OutputActionType::webhook, "Webhook", false);
      a.webhookId = hook;
      out.push_back(std::move(a));
    }
  }
  // Tests whether a configuration is present, not which action it names. A present one with the
  // action `none` therefore still yields a save, which saveActionFor turns into an append to the
  // daily note.
  if (const auto& vault = outputConfig.obsidianAction) {
    auto a = derived(OutputActionType::obsidianSave, "Save to Obsidian", false);
    a.obsidianSaveAction = saveActionFor(vault->action);
    a.obsidianTargetVaultId = vault->targetVaultId;
    // An absent note name stays absent, and the label set above does not mention the note, unlike
    // the one OutputAction::obsidianSave builds.
    a.obsidianTargetNoteName = vault->targetNoteName;
    a.obsidianAutoExecute = vault->autoExecute;
    out.push_back(std::move(a));
  }
  return out;
}

// ---- Shared-content acceptance ----

bool PowerMode::acceptsSharedAudio() const { return acceptsKind(*this, InputActionType::shareAudioImport); }
// This and its siblings each ask for one fixed kind; acceptsContentType does the same for a kind
// chosen at run time.
bool PowerMode::acceptsSharedText() const { return acceptsKind(*this, InputActionType::shareTextImport); }
bool PowerMode::acceptsSharedImages() const { return acceptsKind(*this, InputActionType::shareImageImport); }
bool PowerMode::acceptsSharedURLs() const { return acceptsKind(*this, InputActionType::shareURLImport); }
bool PowerMode::acceptsSharedPDFs() const { return acceptsKind(*this, InputActionType::sharePDFImport); }
bool PowerMode::acceptsAnySharedContent() const {
  // One pass over the list instead of five separate checks, each of which would build the migrated
  // list again.
  for (const auto& a : migratedInputActions())
    if (a.isEnabled && isShareImport(a.type)) return true;
  return false;
}

bool PowerMode::acceptsContentType(SharedContentType content) const {
  // Translates the content type into the matching input kind, so the answer follows the same rule
  // as the fixed checks above.
  return acceptsKind(*this, shareImportAction(content));
}

std::set<SharedContentType> PowerMode::acceptedContentTypes() const {
  std::set<SharedContentType> out;
  // Kinds that take no shared content have no content type and are skipped. The set merges
  // repeats, so two enabled actions of the same kind give one entry.
  for (const auto& a : migratedInputActions())
    if (a.isEnabled)
      if (auto kind = sharedContentType(a.type)) out.insert(*kind);
  return out;
}

// ---- Presets ----

const PowerMode& PowerMode::meetingNotesTemplate() {
  // Built on the first call and kept for the rest of the run, so the random identifier and the
  // timestamps stay the same within a run but differ in the next one. Code that has to recognise
  // this preset across runs can't use its identifier. It is the only preset here with memory
  // switched on.
  static const PowerMode mode = preset("Meeting Notes", "person.3.fill", PowerModeColorPreset::teal, true, kTextM1,
                                       "Markdown with headers, bullet points, and checkbox task lists");
  return mode;
}

const std::vector<PowerMode>& PowerMode::presets() {
  // The list is built once, under the language's guarantee that concurrent first callers wait for
  // a single initialisation. Callers get a reference to shared, constant modes and must copy one
  // to change it.
  static const std::vector<PowerMode> modes = [] {
    // A copy of the template, so the first preset has the same identifier as
    // meetingNotesTemplate().
    std::vector<PowerMode> list{meetingNotesTemplate()};
    list.push_back(preset("Research Assistant", "magnifyingglass.circle.fill", PowerModeColorPreset::blue, false,
                          kTextR1, kTextR2));
    list.push_back(preset("Email Composer", "envelope.fill", PowerModeColorPreset::purple, false, kTextE1,
                          "Format as a proper email with Subject line, greeting, body paragraphs, and professional "
                          "sign-off."));
    list.push_back(preset("Daily Planner", "calendar", PowerModeColorPreset::green, false, kTextD1,
                          "Create a structured daily schedule with time blocks. Include priorities and any notes."));
    list.push_back(preset("Idea Expander", "lightbulb.fill", PowerModeColorPreset::yellow, false, kTextI1,
                          "Start with the core idea summary, then list expansions, variations, and actionable next "
                          "steps."));
    return list;
  }();
  return modes;
}

// ---- JSON ----

Json PowerMode::toJSON() const {
  // The stored lists are written as they are, not the migrated ones, so saving a mode does not
  // convert it. `explicitActions` is written only when true; a missing key reads back as false, so
  // nothing is lost. The older keys `systemPrompt` and `quickSuggestionsEnabled` are read by
  // fromJSON but not written, so a record loses them once it is saved again.
  return platform::json::ObjectWriter()
      .set("id", id)
      .set("name", name)
      .set("icon", icon)
      .set("iconColor", iconColor)
      .set("iconBackgroundColor", iconBackgroundColor)
      .set("instruction", instruction)
      .set("outputFormat", outputFormat)
      .set("createdAt", createdAt)
      .set("updatedAt", updatedAt)
      .set("usageCount", usageCount)
      .set("memoryEnabled", memoryEnabled)
      .set("memory", memory)
      .set("memoryLimit", memoryLimit)
      .set("lastMemoryUpdate", lastMemoryUpdate)
      .set("knowledgeDocumentIds", knowledgeDocumentIds)
      .set("ragConfiguration", ragConfiguration)
      .set("isArchived", isArchived)
      .set("appAssignment", appAssignment)
      .set("enabledWebhookIds", enabledWebhookIds)
      .set("providerOverride", providerOverride)
      .set("transcriptionProviderOverride", transcriptionProviderOverride)
      .set("outputArabizi", outputArabizi)
      .set("aiAutocorrectEnabled", aiAutocorrectEnabled)
      .set("enterSendsMessage", enterSendsMessage)
      .set("enterRunsContext", enterRunsContext)
      .set("obsidianVaultIds", obsidianVaultIds)
      .set("includeWindowContext", includeWindowContext)
      .set("maxObsidianChunks", maxObsidianChunks)
      .set("obsidianAction", obsidianAction)
      .set("defaultObsidianSearchQuery", defaultObsidianSearchQuery)
      .set("obsidianMinSimilarity", obsidianMinSimilarity)
      .set("obsidianAutoSelectThreshold", obsidianAutoSelectThreshold)
      .set("inputConfig", inputConfig)
      .set("outputConfig", outputConfig)
      .set("inputActions", inputActions)
      .set("outputActions", outputActions)
      .set("quickActions", quickActions)
      .set("explicitActions", explicitActions ? std::optional<bool>(true) : std::nullopt)
      .take();
}

// Only `id` and `name` must be present; every other key has a fallback, which lets older, shorter
// records load. The fields that the fallbacks for `inputConfig` and `outputConfig` draw on have to
// be read before those two.
PowerMode PowerMode::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  PowerMode m;
  m.id = r.required<UUID>("id");
  m.name = r.required<std::string>("name");
  m.icon = r.value<std::string>("icon", "bolt.fill");
  m.iconColor = r.value("iconColor", PowerModeColorPreset::orange);
  m.iconBackgroundColor = r.value("iconBackgroundColor", PowerModeColorPreset::orange);
  // The older key is always read, so a malformed one fails the record even beside `instruction`.
  auto legacyPrompt = r.optional<std::string>("systemPrompt");
  // An `instruction` that is present wins even when it is empty; the older prompt is used only if
  // the key is missing. With neither, the text is empty.
  m.instruction = r.optional<std::string>("instruction").value_or(legacyPrompt.value_or(""));
  m.outputFormat = r.value<std::string>("outputFormat", "");
  // A record without times gets the moment of reading, so loading it twice gives different values
  // until it has been saved.
  m.createdAt = r.value<Date>("createdAt", now());
  m.updatedAt = r.value<Date>("updatedAt", now());
  m.usageCount = r.value<std::int64_t>("usageCount", 0);
  m.memoryEnabled = r.value("memoryEnabled", false);
  m.memory = r.optional<std::string>("memory");
  m.memoryLimit = r.value<std::int64_t>("memoryLimit", 2000);
  m.lastMemoryUpdate = r.optional<Date>("lastMemoryUpdate");
  m.knowledgeDocumentIds = r.value<std::vector<UUID>>("knowledgeDocumentIds", {});
  m.ragConfiguration = r.value("ragConfiguration", RAGConfiguration::defaultConfiguration());
  m.isArchived = r.value("isArchived", false);
  m.appAssignment = r.value("appAssignment", AppAssignment{});
  m.enabledWebhookIds = r.value<std::vector<UUID>>("enabledWebhookIds", {});
  m.providerOverride = r.optional<ProviderSelection>("providerOverride");
  m.transcriptionProviderOverride = r.optional<ProviderSelection>("transcriptionProviderOverride");
  m.outputArabizi = r.optional<bool>("outputArabizi");
  m.aiAutocorrectEnabled = r.value("aiAutocorrectEnabled", false);
  m.enterSendsMessage = r.value("enterSendsMessage", true);
  m.enterRunsContext = r.value("enterRunsContext", false);
  m.obsidianVaultIds = r.value<std::vector<UUID>>("obsidianVaultIds", {});
  m.includeWindowContext = r.value("includeWindowContext", false);
  m.maxObsidianChunks = r.value<std::int64_t>("maxObsidianChunks", 3);
  m.obsidianAction = r.optional<ObsidianActionConfig>("obsidianAction");
  m.defaultObsidianSearchQuery = r.value<std::string>("defaultObsidianSearchQuery", "");
  // The `f` suffix matters, since the type of the fallback selects the type that is read.
  m.obsidianMinSimilarity = r.value("obsidianMinSimilarity", 0.3f);
  m.obsidianAutoSelectThreshold = r.value("obsidianAutoSelectThreshold", 0.7f);
  // Older modes without the legacy records get them derived from the fields just read; these
  // differ from the defaults that new modes start with.
  m.inputConfig = r.value("inputConfig", PowerModeInputConfig{true, m.memoryEnabled, !m.knowledgeDocumentIds.empty(),
                                                              !m.obsidianVaultIds.empty(), true, m.includeWindowContext,
                                                              false});
  // For example, a record without `outputConfig` but with two enabled webhooks gets clipboard plus
  // text field as its main delivery, and webhooks switched on for those two identifiers. The
  // fallback is built even when the key is present and then goes unused.
  m.outputConfig = r.value("outputConfig", PowerModeOutputConfig{PowerModeOutputAction::clipboardAndTextField,
                                                                 m.enterSendsMessage, !m.enabledWebhookIds.empty(),
                                                                 m.enabledWebhookIds, m.obsidianAction});
  m.inputActions = r.value<std::vector<InputAction>>("inputActions", {});
  // A missing key gives the single default clipboard action, whereas a stored empty array stays
  // empty. Only the empty one, without `explicitActions`, leads migratedOutputActions to derive a
  // list from `outputConfig`.
  m.outputActions = r.value<std::vector<OutputAction>>("outputActions", OutputAction::defaultActions());
  // A stored list wins even when it is empty, so a user who removed all quick actions does not get
  // them back. The older switch counts only when the list is missing, and it brings in the default
  // set.
  if (auto quick = r.optional<std::vector<QuickAction>>("quickActions")) {
    m.quickActions = std::move(*quick);
  } else if (r.value("quickSuggestionsEnabled", false)) {
    m.quickActions = QuickAction::defaultActions();
  }
  m.explicitActions = r.value("explicitActions", false);
  return m;
}

}  // namespace orvale

std::size_t std::hash<orvale::PowerMode>::operator()(const orvale::PowerMode& m) const noexcept {
  // The list is kept by hand and names the same fields as toJSON; a new field belongs in both, as
  // well as in fromJSON. Leaving one out here only makes modes that differ in it collide. As
  // `updatedAt` and `usageCount` take part, changing them changes the hash, so a mode must not be
  // modified while it serves as a key in a hashed container.
  return orvale::hashFields(m.id, m.name, m.icon, m.iconColor, m.iconBackgroundColor, m.instruction, m.outputFormat,
                            m.createdAt, m.updatedAt, m.usageCount, m.memoryEnabled, m.memory, m.memoryLimit,
                            m.lastMemoryUpdate, m.knowledgeDocumentIds, m.ragConfiguration, m.isArchived,
                            m.appAssignment, m.enabledWebhookIds, m.providerOverride, m.transcriptionProviderOverride,
                            m.outputArabizi, m.aiAutocorrectEnabled, m.enterSendsMessage, m.enterRunsContext,
                            m.obsidianVaultIds, m.includeWindowContext, m.maxObsidianChunks, m.obsidianAction,
                            m.defaultObsidianSearchQuery, m.obsidianMinSimilarity, m.obsidianAutoSelectThreshold,
                            m.inputConfig, m.outputConfig, m.inputActions, m.outputActions, m.quickActions, m.explicitActions);
}
