/*
 * Turns a stored context into editable values and back, and keeps the rules for changing them in
 * between. `seed` fills the draft, the setters keep dependent fields consistent, `canSave` tells
 * whether the name will do, and `saved` lays the draft over the original context. The draft also
 * remembers the memory text it started with, so that saving can tell an edit from text nobody
 * touched. The remaining functions work out what the editor offers or shows when a context leaves
 * a choice to the global settings.
 */
#include "app/screens/contexts/ContextEditorDraft.h"

#include "platform/text/Text.h"

#include <algorithm>
#include <array>

namespace orvale {

namespace text = platform::text;

// Optional texts become empty strings here because text fields edit plain strings; `saved` turns
// empty ones back into absent values.
ContextEditorDraft ContextEditorDraft::seed(const ConversationContext& c) {
  ContextEditorDraft d;
  d.name = c.name;
  d.icon = c.icon;
  d.color = c.color;
  d.description = c.description;
  d.domainJargon = c.domainJargon;
  d.customJargon = c.customJargon;
  d.inputLanguage = c.defaultInputLanguage;
  // The switch isn't stored. It is on when the context names a language or detects one, and
  // `saved` writes the fields so that this gives the same answer next time.
  d.useCustomInputLanguage = c.defaultInputLanguage.has_value() || c.autoDetectInputLanguage;
  d.autoDetectInputLanguage = c.autoDetectInputLanguage;
  d.outputArabizi = c.outputArabizi;
  d.examples = c.examples;
  d.selectedInstructions = c.selectedInstructions;
  d.customInstructions = c.customInstructions.value_or("");
  d.useGlobalMemory = c.useGlobalMemory;
  d.useContextMemory = c.useContextMemory;
  d.contextMemory = c.contextMemory.value_or("");
  // Must be taken from the draft's own text, after the line above it, since `saved` compares the
  // two.
  d.seededMemory = d.contextMemory;
  d.memoryLimit = c.memoryLimit;
  d.includeRecentMessages = c.includeRecentMessages;
  d.recentMessagesCount = c.recentMessagesCount;
  d.autoSendAfterInsert = c.autoSendAfterInsert;
  d.enterKeyBehavior = c.enterKeyBehavior;
  d.transcriptionProviderOverride = c.transcriptionProviderOverride;
  d.translationProviderOverride = c.translationProviderOverride;
  d.formattingProviderOverride = c.formattingProviderOverride;
  d.aiProviderOverride = c.aiProviderOverride;
  d.wordAutocompleteSource = c.wordAutocompleteSettings.source;
  d.sentencePredictionsEnabled = c.sentencePredictionSettings.enabled;
  d.contextQuickActions = c.sentencePredictionSettings.quickActions;
  d.appAssignment = c.appAssignment;
  return d;
}

// A name made only of spaces is refused. `saved` doesn't check this itself, so callers have to ask
// first.
bool ContextEditorDraft::canSave() const { return !text::trimWhitespace(name).empty(); }

ConversationContext ContextEditorDraft::saved(const ConversationContext& original, platform::Date now,
                                              const ConversationContext* stored,
                                              const std::optional<platform::UUID>& activeContextId) const {
  // Starting from the original keeps its id and whatever else the editor doesn't change.
  ConversationContext c = original;
  c.name = std::string(text::trimWhitespace(name));
  c.icon = icon;
  c.color = color;
  c.description = std::string(text::trimWhitespace(description));
  c.domainJargon = domainJargon;
  c.customJargon = customJargon;
  c.examples = examples;
  c.selectedInstructions = selectedInstructions;
  // Line breaks at the ends go too, so instructions holding nothing but blank lines are saved as
  // absent.
  const auto instructions = text::trimWhitespaceAndNewlines(customInstructions);
  c.customInstructions = instructions.empty() ? std::nullopt : std::optional<std::string>(std::string(instructions));
  c.useGlobalMemory = useGlobalMemory;
  c.useContextMemory = useContextMemory;
  // Compares text, not keystrokes: memory that was changed and then typed back counts as
  // untouched. Without a stored context the draft's own text is used.
  if (contextMemory == seededMemory && stored) {
    // Untouched here: whatever the store holds now (a synthesis may have written it since).
    c.contextMemory = stored->contextMemory;
    c.lastMemoryUpdate = stored->lastMemoryUpdate;
  } else {
    c.contextMemory = contextMemory.empty() ? std::nullopt : std::optional<std::string>(contextMemory);
    c.lastMemoryUpdate = original.lastMemoryUpdate;
  }
  c.memoryLimit = memoryLimit;
  c.includeRecentMessages = includeRecentMessages;
  c.recentMessagesCount = recentMessagesCount;
  c.autoSendAfterInsert = autoSendAfterInsert;
  c.enterKeyBehavior = enterKeyBehavior;
  // At most one of these two fields is set. With the switch off both are cleared; with it on,
  // detection wins over a language. With the switch on but neither chosen, nothing is set and the
  // switch is off when the context is next edited.
  c.defaultInputLanguage = useCustomInputLanguage && !autoDetectInputLanguage ? inputLanguage : std::nullopt;
  c.autoDetectInputLanguage = useCustomInputLanguage && autoDetectInputLanguage;
  c.outputArabizi = outputArabizi;
  c.transcriptionProviderOverride = transcriptionProviderOverride;
  c.translationProviderOverride = translationProviderOverride;
  c.formattingProviderOverride = formattingProviderOverride;
  c.aiProviderOverride = aiProviderOverride;
  c.wordAutocompleteSettings = WordAutocompleteSettings{wordAutocompleteSource};
  c.sentencePredictionSettings = SentencePredictionSettings{sentencePredictionsEnabled, contextQuickActions};
  // Taken from the current active id and not from the original's flag, which may be out of date by
  // the time of saving. With no active id it is false.
  c.isActive = activeContextId && *activeContextId == original.id;
  c.appAssignment = appAssignment;
  c.updatedAt = now;
  return c;
}

void ContextEditorDraft::setUseCustomInputLanguage(bool on) {
  useCustomInputLanguage = on;
  if (on) {
    // Turning the switch on must mean something at once, so detection is chosen unless there is a
    // choice already. Turning it off forgets the language, so switching off and on again ends at
    // detection.
    if (!inputLanguage && !autoDetectInputLanguage) autoDetectInputLanguage = true;
  } else {
    autoDetectInputLanguage = false;
    inputLanguage = std::nullopt;
  }
}

void ContextEditorDraft::chooseAutoDetect() {
  autoDetectInputLanguage = true;
  inputLanguage = std::nullopt;
}

void ContextEditorDraft::chooseLanguage(Language language) {
  inputLanguage = language;
  autoDetectInputLanguage = false;
}

// Gives the context's language only when one is picked. Under detection the global language is
// returned, as it is with the switch off.
std::optional<Language> ContextEditorDraft::effectiveInputLanguage(const std::optional<Language>& global) const {
  if (useCustomInputLanguage && !autoDetectInputLanguage && inputLanguage) return inputLanguage;
  return global;
}

bool ContextEditorDraft::shouldShowArabiziOption(const std::optional<Language>& global) const {
  const auto language = effectiveInputLanguage(global);
  if (!language) return false;
  const auto raw = platform::rawValue(*language);
  return raw == "ar" || raw == "arz";
}

bool ContextEditorDraft::effectiveArabizi(bool global) const { return outputArabizi.value_or(global); }

std::optional<std::string> ContextEditorDraft::hintTerms(DomainJargon domain) {
  if (domain == DomainJargon::none) return std::nullopt;
  const auto hint = transcriptionHint(domain);
  if (!hint) return std::nullopt;
  const std::string leadIn = std::string(displayName(domain)) + " terminology: ";
  std::string terms(*hint);
  // Drops the lead-in, whatever its case, so only the terms remain. If a domain is displayed as
  // "Legal", the hint "legal terminology: tort, lien" becomes "tort, lien"; a hint without the
  // lead-in is returned whole.
  if (terms.size() >= leadIn.size() && text::equalsIgnoringCase(std::string_view(terms).substr(0, leadIn.size()), leadIn))
    terms.erase(0, leadIn.size());
  return terms;
}

// Splits the typed text at commas and adds the trimmed pieces that aren't empty or already listed.
// With "API" in the list, "API, , SDK" adds only "SDK".
void ContextEditorDraft::addJargonTerms() {
  const std::vector<std::string> before = customJargon;
  std::string_view rest = newJargonText;
  while (true) {
    const auto comma = rest.find(',');
    const auto piece = text::trimWhitespaceAndNewlines(rest.substr(0, comma));
    if (!piece.empty() && std::find(before.begin(), before.end(), piece) == before.end()) customJargon.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  showingAddJargon = false;
}

void ContextEditorDraft::addExample() {
  const auto example = text::trimWhitespaceAndNewlines(newExampleText);
  if (!example.empty()) examples.emplace_back(example);
  showingAddExample = false;
}

void ContextEditorDraft::toggleInstruction(const std::string& id) {
  // `erase` returns how many entries it removed, so zero means the id wasn't selected and has to
  // be added.
  if (!selectedInstructions.erase(id)) selectedInstructions.insert(id);
}

void ContextEditorDraft::selectEmojiLevel(const std::string& id) {
  // Emoji levels exclude one another, so all of them are removed before the chosen one goes in;
  // other instructions stay.
  for (auto level : emojiInstructionIds) selectedInstructions.erase(std::string(level));
  selectedInstructions.insert(id);
}

// Lists the providers to offer for a task: the configured ones that can do it, in their configured
// order. Transcription then gains the on-device engines not yet in the list.
std::vector<AIProvider> ContextEditorDraft::providers(ProviderTask task, const std::vector<AIProviderConfig>& configured,
                                                      bool appleIntelligenceEnabled, const std::vector<AIProvider>& onDeviceTranscription) {
  using P = AIProvider;
  std::vector<P> kept;
  switch (task) {
    case ProviderTask::transcription:
      kept = {P::openAI, P::google, P::elevenLabs, P::deepgram, P::local, P::assemblyAI, P::appleSpeech, P::whisperKit, P::parakeetMLX};
      break;
    case ProviderTask::translation: kept = {P::openAI, P::anthropic, P::google, P::local, P::deepL, P::azure}; break;
    case ProviderTask::formatting:
    case ProviderTask::ai: kept = {P::openAI, P::anthropic, P::google, P::local}; break;
  }
  std::vector<P> out;
  for (const auto& config : configured)
    if (std::find(kept.begin(), kept.end(), config.provider) != kept.end()) out.push_back(config.provider);
  if (task == ProviderTask::transcription)
    for (P p : onDeviceTranscription)
      if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  if (task == ProviderTask::formatting && appleIntelligenceEnabled) {
    // Removed before being put first, so `local` appears once and is offered even when it isn't
    // configured: anthropic, local, openAI becomes local, anthropic, openAI.
    out.erase(std::remove(out.begin(), out.end(), P::local), out.end());
    out.insert(out.begin(), P::local);
  }
  return out;
}

std::vector<QuickAction> ContextEditorDraft::effectiveQuickActions(const std::vector<QuickAction>& global) const {
  // A list of the context's own wins even when it is empty.
  return contextQuickActions ? *contextQuickActions : global;
}

}  // namespace orvale
