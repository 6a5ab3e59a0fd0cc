/*
 * Builds the history records of an import and prices them. Both kinds take the same route: settle
 * which provider and model the transcription is priced as, estimate tokens and words from the
 * record's text, ask the catalogue for prices, then fill the record in one shared helper. Nothing
 * is saved here and no state is kept between calls; storing a record, or replacing the transcript
 * with the result, is left to the caller.
 */
#include "app/share/ShareImportRecords.h"

#include "app/catalogue/RemoteConfigManager.h"
#include "app/dictation/StreamingCostEstimate.h"
#include "platform/text/Text.h"
#include "platform/UUID.h"

#include <chrono>
#include <vector>

namespace orvale {

// When the override names no model, the default is that of the provider settled on here, which may
// be the override's and not `selected`.
std::pair<AIProvider, std::string> ShareImportRecords::transcriptionProviderAndModel(const PowerMode& mode,
                                                                                    AIProvider selected) {
  const auto& override = mode.transcriptionProviderOverride;
  AIProvider provider = selected;
  if (override)
    if (auto cloud = override->providerType.cloudProvider()) provider = *cloud;
  if (override && override->model) return {provider, *override->model};
  return {provider, defaultSTTModel(provider).value_or("default")};
}

std::pair<AIProvider, std::optional<std::string>> ShareImportRecords::languageModel(const PowerMode& mode,
                                                                                   AIProvider selectedFormatting) {
  const auto& override = mode.providerOverride;
  // An override whose type has no cloud provider falls through to the selected formatting provider
  // and its default model; the override's model is then not used.
  if (override)
    if (auto cloud = override->providerType.cloudProvider())
      return {*cloud, override->model ? override->model : defaultLLMModel(*cloud)};
  return {selectedFormatting, defaultLLMModel(selectedFormatting)};
}

// For 1000 characters q is 250, giving 250 input and 300 output tokens. For 40 characters q is 10,
// so the floors apply: 50 input and 25 + 50 = 75 output. Both token counts are set even for empty
// text, and powerModeResult relies on that.
CostBreakdown ShareImportRecords::costBreakdown(const std::string& text, double transcriptionCost, double formattingCost) {
  const std::size_t characters = platform::text::characterCount(text);
  CostBreakdown costs;
  costs.transcriptionCost = transcriptionCost;
  costs.formattingCost = formattingCost;
  costs.inputTokens = StreamingCostEstimate::inputTokens(characters);
  costs.outputTokens = StreamingCostEstimate::outputTokens(characters);
  if (!text.empty()) costs.wordCount = CostBreakdown::countWords(text);
  return costs;
}

namespace {

// `costs` must be final when passed in, because the record's total is computed from it here. Each
// call draws a new random id, so two records made from one input never share theirs. The context's
// id, name and icon are set together or not at all.
TranscriptionRecord shareImportRecord(const ShareImportRecordInput& in, std::string text, std::string powerModeName,
                                      const CostBreakdown& costs, double processingTime, bool globalMemory,
                                      bool contextMemory, bool powerModeMemory,
                                      std::vector<ProcessingStepInfo> steps = {}) {
  ProcessingMetadata metadata;
  metadata.steps = std::move(steps);
  metadata.totalProcessingTime = processingTime;
  metadata.sourceLanguageHint = in.language;
  const AIProvider provider = ShareImportRecords::transcriptionProviderAndModel(in.powerMode, in.selectedTranscriptionProvider).first;
  return TranscriptionRecord::make(
      platform::UUID::random(), in.extractedText, std::move(text), FormattingMode::raw, provider, in.now, in.audioDuration, false,
      std::nullopt, in.powerMode.id, std::move(powerModeName), in.context ? std::optional(in.context->id) : std::nullopt,
      in.context ? std::optional(in.context->name) : std::nullopt, in.context ? std::optional(in.context->icon) : std::nullopt,
      costs.total(), costs, metadata, std::nullopt, std::nullopt, TranscriptionSource::app, globalMemory, contextMemory,
      powerModeMemory);
}

}  // namespace

// The extracted text serves as both the original and the final text. The formatting cost is 0
// because no language model has run yet, and context memory needs a context that has it turned on.
TranscriptionRecord ShareImportRecords::transcript(const ShareImportRecordInput& in, double totalProcessingTime,
                                                   const RemoteConfigManager& catalogue) {
  const auto [provider, model] = transcriptionProviderAndModel(in.powerMode, in.selectedTranscriptionProvider);
  const auto costs = costBreakdown(in.extractedText, catalogue.transcriptionCost(provider, model, in.audioDuration), 0);
  return shareImportRecord(in, in.extractedText, in.powerMode.name + " (Transcription Only)", costs, totalProcessingTime, false,
                           in.context && in.context->useContextMemory, in.powerMode.memoryEnabled);
}

TranscriptionRecord ShareImportRecords::powerModeResult(const ShareImportRecordInput& in, const PowerModeResult& result,
                                                        const RemoteConfigManager& catalogue) {
  const auto [provider, model] = transcriptionProviderAndModel(in.powerMode, in.selectedTranscriptionProvider);
  // Starts from the estimate over the output text, with no formatting cost yet; one of the two
  // branches below fills that in.
  auto costs = costBreakdown(result.markdownOutput, catalogue.transcriptionCost(provider, model, in.audioDuration), 0);
  std::vector<ProcessingStepInfo> steps;
  // All four are needed to price the reply; if one is missing, the estimate is used. Presence is
  // what is tested, so a reported count of 0 still qualifies.
  if (result.provider && result.model && result.inputTokens && result.outputTokens) {
    // The service's own counts for the model that answered.
    costs.inputTokens = *result.inputTokens;
    costs.outputTokens = *result.outputTokens;
    costs.formattingCost = catalogue.llmCost(*result.provider, *result.model, *result.inputTokens, *result.outputTokens);
    ProcessingStepInfo step;
    step.id = platform::UUID::random();
    step.stepType = ProcessingStepType::formatting;
    step.provider = *result.provider;
    step.modelName = *result.model;
    // The start is worked back from the end: a result stamped 12:00:10 after 2.5 seconds began at
    // 12:00:07.5. The cast is needed because fractional seconds do not convert implicitly to a
    // clock's whole ticks.
    step.startTime = result.timestamp - std::chrono::duration_cast<platform::Date::duration>(
                                            std::chrono::duration<double>(result.processingDuration));
    step.endTime = result.timestamp;
    step.inputTokens = result.inputTokens;
    step.outputTokens = result.outputTokens;
    step.cost = costs.formattingCost;
    steps.push_back(std::move(step));
  } else {
    const auto [llm, llmModel] = languageModel(in.powerMode, in.selectedFormattingProvider);
    // Without a model name there is nothing to price, so the formatting cost stays 0. No step is
    // added on this path either, as there are no reported counts to carry.
    if (llmModel) costs.formattingCost = catalogue.llmCost(llm, *llmModel, *costs.inputTokens, *costs.outputTokens);
  }
  return shareImportRecord(in, result.markdownOutput, in.powerMode.name, costs, result.processingDuration,
                           result.globalMemoryEnabled, result.contextMemoryEnabled, result.powerModeMemoryEnabled,
                           std::move(steps));
}

}  // namespace orvale
