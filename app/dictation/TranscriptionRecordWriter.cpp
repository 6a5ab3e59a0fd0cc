/*
 * Turns a finished dictation run into what is kept of it: text records of the prompts, and a
 * history record with costs and metadata. The prompt helpers only build strings and lists from
 * their arguments. save and saveEdit each fill a record from the run, the current settings and the
 * clock, attach the cost breakdown and processing metadata, and hand it to store, which writes it
 * and refreshes the shared recent list. Because provider, vocabulary and memory switches are read
 * from the settings at save time, a run should be saved before those change.
 */
#include "app/dictation/TranscriptionRecordWriter.h"

#include "app/catalogue/RemoteConfigManager.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "core/Constants.h"
#include "platform/RawEnum.h"
#include "platform/text/Text.h"
#include "platform/store/UserDefaults.h"

#include <utility>

namespace orvale {

using Level = LogEntry::LogLevel;

namespace {
// Signed, so that the token estimate can divide and compare it as std::int64_t.
std::int64_t recordChars(std::string_view text) { return static_cast<std::int64_t>(platform::text::characterCount(text)); }
// Absent and empty count the same, so an empty memory neither adds a heading nor names a source.
bool isPresentText(const std::optional<std::string>& s) { return s && !s->empty(); }
// The text whole, or its first 200 characters marked as cut.
std::string inputBlock(const std::string& text) {
  // The heading gives the full length even when the text is cut: 300 characters give "300 chars",
  // the first 200 and "...", while exactly 200 are shown whole without the dots.
  const auto count = platform::text::characterCount(text);
  return "Input Text (" + std::to_string(count) + " chars):\n" + std::string(platform::text::prefix(text, 200)) + (count > 200 ? "..." : "");
}
}  // namespace

// ---- Prompt assembly ----

PromptContext TranscriptionRecordWriter::buildPromptContext(const std::optional<ConversationContext>& context,
                                                            const std::optional<PowerMode>& powerMode) const {
  // Stays empty without a context; records are looked up only by a context's id.
  std::vector<TranscriptionRecord> recent;
  if (context) recent = records_.transcriptionsInContext(context->id);
  return PromptContext::from(context, powerMode, settings_.memory().globalMemory.get(), settings_.vocabularyEntries(),
                             recent);
}

// Names the memories in a fixed order: global, context, power mode. A context or power mode memory
// needs both a text and a name to be listed, and no memory at all gives nullopt rather than an
// empty list.
std::optional<std::vector<std::string>> TranscriptionRecordWriter::memorySources(const PromptContext& context) {
  std::vector<std::string> names;
  if (isPresentText(context.globalMemory)) names.push_back("Global Memory");
  if (isPresentText(context.contextMemory) && isPresentText(context.contextName)) names.push_back(*context.contextName + " Context");
  if (isPresentText(context.powerModeMemory) && isPresentText(context.powerModeName)) names.push_back(*context.powerModeName + " Memory");
  if (names.empty()) return std::nullopt;
  return names;
}

std::string TranscriptionRecordWriter::buildPrompt(FormattingMode mode, const std::optional<std::string>& customPrompt,
                                                   const PromptContext& context, const std::string& text) {
  // A prompt is recorded only for a call that rewrites the text: in the raw mode that is the
  // template's or the context's doing, and the record's history shows it as formatted.
  std::string out = "Mode: " + (mode == FormattingMode::raw ? std::string("formatted") : std::string(platform::rawValue(mode))) + "\n";
  // Only presence is tested here, so a template that is present but empty still writes its
  // heading, unlike the memories below.
  if (customPrompt) out += "Custom Template:\n" + *customPrompt + "\n\n";
  if (isPresentText(context.globalMemory)) out += "Global Memory:\n" + *context.globalMemory + "\n\n";
  // A memory without a name is still recorded, under "Unknown", although memorySources leaves it
  // out.
  if (isPresentText(context.contextMemory))
    out += "Context Memory (" + context.contextName.value_or("Unknown") + "):\n" + *context.contextMemory + "\n\n";
  if (isPresentText(context.customInstructions)) out += "Custom Instructions:\n" + *context.customInstructions + "\n\n";
  return out + inputBlock(text);
}

// Uses the same 200-character input block as buildPrompt; a missing source language is written as
// "auto-detect".
std::string TranscriptionRecordWriter::buildTranslationPromptRecord(std::optional<Language> source, Language target,
                                                                    Formality formality, const std::string& text) {
  return "Source: " + (source ? std::string(platform::rawValue(*source)) : std::string("auto-detect")) + "\n" +
         "Target: " + std::string(platform::rawValue(target)) + "\n" + "Formality: " +
         std::string(platform::rawValue(formality)) + "\n" + inputBlock(text);
}

// ---- History ----

CostBreakdown TranscriptionRecordWriter::buildCostBreakdown(const Run& run) const {
  CostBreakdown b;
  const AIProvider t = settings_.providers().selectedTranscriptionProvider.get();
  const auto transcriptionConfig = settings_.providers().selectedTranscriptionProviderConfig();
  // The model name is settled in three steps: the one configured for the selected provider, else
  // that provider's default, else the literal "default".
  std::string sttModel = "default";
  if (transcriptionConfig && transcriptionConfig->transcriptionModel) sttModel = *transcriptionConfig->transcriptionModel;
  else if (auto d = defaultSTTModel(t)) sttModel = *d;
  // Priced from the recording's length and the selected provider, not from the run's transcription
  // step, whose cost is not read here.
  b.transcriptionCost = catalogue_.transcriptionCost(t, sttModel, run.recordingDuration);

  // Same choice of text as in save, so the length estimate and the word count describe the text
  // that record holds.
  const std::string& text = run.formattedText.empty() ? run.transcribedText : run.formattedText;
  const auto c = recordChars(text);

  // The language-model calls that were made are priced as they were: by the step each one
  // recorded (its provider, its model and the tokens its reply counted). A call that a context
  // or a template asked for in the raw mode is paid for too.
  struct Priced {
    double cost = 0;
    std::int64_t input = 0, output = 0;
    // Tells a call that cost nothing or reported no tokens from no call at all; only the latter
    // leads to the estimate.
    bool any = false;
  };
  auto priced = [&run](ProcessingStepType type) {
    Priced p;
    for (const auto& step : run.steps) {
      if (step.stepType != type) continue;
      p.any = true;
      // Several steps of one type add up, and a step without token counts adds zero tokens but
      // still its cost.
      p.cost += step.cost;
      p.input += step.inputTokens.value_or(0);
      p.output += step.outputTokens.value_or(0);
    }
    return p;
  };
  const Priced formatting = priced(ProcessingStepType::formatting), translation = priced(ProcessingStepType::translation);
  // One call of either kind is enough to use recorded counts, so the estimate is never mixed with
  // them.
  if (formatting.any || translation.any) {
    b.inputTokens = formatting.input + translation.input;
    b.outputTokens = formatting.output + translation.output;
  } else {
    // No call: the estimate the records have always carried.
    const auto tokens = c / 4;
    // Four characters count as one token, with floors. 400 characters give 100 in and 150 out; 11
    // characters give 2, raised to 50 in and 25 + 50 = 75 out.
    b.inputTokens = std::max<std::int64_t>(tokens, 50);
    b.outputTokens = std::max<std::int64_t>(tokens, 25) + 50;
  }
  // Zero when no formatting step ran: the estimate fills in tokens, not money.
  b.formattingCost = formatting.cost;
  // Left unset unless translation was both switched on and carried out, which keeps "not
  // translated" apart from a translation that cost 0.
  if (run.translateEnabled && translation.any) b.translationCost = translation.cost;
  if (!text.empty()) b.wordCount = CostBreakdown::countWords(text);
  return b;
}

ProcessingMetadata TranscriptionRecordWriter::buildProcessingMetadata(const Run& run) const {
  ProcessingMetadata m;
  m.steps = run.steps;
  // From the end of the recording: the time spent speaking is not processing.
  const auto& start = run.processingStart;
  // Seconds up to this call, fractions included, so it must be built as soon as the run ends; a
  // run without a start gets 0.
  m.totalProcessingTime = start ? std::chrono::duration<double>(clock_.now() - *start).count() : 0.0;
  m.sourceLanguageHint = run.sourceLanguage;
  std::vector<std::string> vocabulary;
  // Disabled entries are skipped, and the field stays unset when no enabled entry remains.
  for (const auto& e : settings_.vocabularyEntries())
    if (e.isEnabled) vocabulary.push_back(e.recognizedWord);
  if (!vocabulary.empty()) m.vocabularyApplied = std::move(vocabulary);
  m.memorySourcesUsed = run.memorySources;
  return m;
}

// Looks for the edited record in two passes, exact before approximate, so that an older exact
// match wins over a newer near one.
std::optional<platform::UUID> TranscriptionRecordWriter::findParentEntryId(const std::string& text) const {
  const auto cutoff = clock_.now() - std::chrono::seconds(86'400);
  // The limit of 50 applies before the age filter, so a record from today is missed once 50 newer
  // ones exist.
  const auto history = records_.recentTranscriptions(50);
  // Pointers into history, which is not changed while they are in use.
  std::vector<const TranscriptionRecord*> candidates;
  for (const auto& r : history)
    if (r.timestamp > cutoff) candidates.push_back(&r);
  for (auto* r : candidates)
    if (r->text == text) return r->id;
  const std::string_view wanted = platform::text::trimWhitespaceAndNewlines(text);
  for (auto* r : candidates) {
    const std::string_view other = platform::text::trimWhitespaceAndNewlines(r->text);
    if (other == wanted) return r->id;
    // Either text may be the longer one: the edit may have started from part of a record, or from
    // a record with something added.
    const bool wantedShorter = wanted.size() <= other.size();
    const std::string_view shorter = wantedShorter ? wanted : other, longer = wantedShorter ? other : wanted;
    if (longer.substr(0, shorter.size()) != shorter) continue;
    // The prefix is compared in bytes but the share in characters. 40 of 46 characters is about
    // 0.87 and matches; 20 of 46 is about 0.43 and does not. An empty text is a prefix of
    // everything, but its share of 0 rejects it.
    const double ratio = static_cast<double>(platform::text::characterCount(shorter)) /
                         static_cast<double>(std::max<std::size_t>(platform::text::characterCount(longer), 1));
    if (ratio > 0.8) return r->id;
  }
  return std::nullopt;
}

// The shared list and the update trigger are refreshed even when the save failed; the failure is
// logged and its reason returned, with a general text when the store gives none.
std::optional<std::string> TranscriptionRecordWriter::store(TranscriptionRecord record) {
  std::optional<std::string> notSaved;
  if (!records_.saveTranscription(record)) {
    notSaved = records_.lastSaveFailure().value_or("the history store did not keep it");
    log_("Not saved to history: " + *notSaved, LogEntry::LogLevel::error);
  }
  settings_.syncRecentHistoryToAppGroup();
  settings_.transcriptionHistoryUpdateTrigger = clock_.now();
  return notSaved;
}

std::optional<std::string> TranscriptionRecordWriter::save(const Run& run) {
  TranscriptionRecord r;
  r.id = platform::UUID::random();
  r.rawTranscribedText = run.transcribedText;
  r.text = run.formattedText.empty() ? run.transcribedText : run.formattedText;
  r.mode = run.mode;
  r.provider = settings_.providers().selectedTranscriptionProvider.get();
  r.timestamp = clock_.now();
  r.duration = run.recordingDuration;
  r.translated = run.translateEnabled;
  if (run.translateEnabled) r.targetLanguage = run.targetLanguage;
  if (run.powerMode) {
    r.powerModeId = run.powerMode->id;
    r.powerModeName = run.powerMode->name;
  }
  if (run.context) {
    r.contextId = run.context->id;
    r.contextName = run.context->name;
    r.contextIcon = run.context->icon;
  }
  r.costBreakdown = buildCostBreakdown(run);
  // Taken from the breakdown just built, so the two cannot disagree.
  r.estimatedCost = r.costBreakdown->total();
  r.processingMetadata = buildProcessingMetadata(run);
  r.source = TranscriptionSource::app;
  r.globalMemoryEnabled = settings_.memory().globalMemoryEnabled.get();
  r.contextMemoryEnabled = run.context && run.context->useContextMemory;
  r.powerModeMemoryEnabled = run.powerMode && run.powerMode->memoryEnabled;
  return store(std::move(r));
}

std::optional<std::string> TranscriptionRecordWriter::saveEdit(const Run& run, const std::string& originalText,
                                                               const std::string& instructions) {
  // formattedText is passed on as it stands, without the fallback to the transcript that save has.
  auto r = TranscriptionRecord::languageModelResult(instructions, run.formattedText,
                                                   settings_.providers().selectedTranscriptionProvider.get(), clock_.now(),
                                                   run.recordingDuration, buildCostBreakdown(run), TranscriptionSource::app);
  if (run.context) {
    r.contextId = run.context->id;
    r.contextName = run.context->name;
    r.contextIcon = run.context->icon;
  }
  r.processingMetadata = buildProcessingMetadata(run);
  // Searched before store, or the new edit could be found as its own parent when its text is close
  // to the original. Kept in a local because r is moved from before the log line needs it.
  const auto parent = findParentEntryId(originalText);
  r.editContext = EditContext{originalText, instructions, parent};
  r.globalMemoryEnabled = settings_.memory().globalMemoryEnabled.get();
  r.contextMemoryEnabled = run.context && run.context->useContextMemory;
  // Fixed to false for an edit, even if the run carries a power mode with its memory on.
  r.powerModeMemoryEnabled = false;
  auto notSaved = store(std::move(r));
  log_("Edit saved to history (parent: " + (parent ? parent->uuidString() : std::string("none")) + ")", LogEntry::LogLevel::info);
  return notSaved;
}

}  // namespace orvale
