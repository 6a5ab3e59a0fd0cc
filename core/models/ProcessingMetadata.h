#pragma once
// How one history entry was produced: each provider call as a step, the total time and the
// inputs that shaped the result.

#include "core/models/AIProvider.h"
#include "core/models/Language.h"
#include "core/models/NamedColor.h"
#include "platform/text/Dates.h"
#include "platform/RawEnum.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

enum class ProcessingStepType { transcription, formatting, translation, powerMode, ragQuery, webhookContext };
ORVALE_RAW_ENUM(ProcessingStepType, {ProcessingStepType::transcription, "transcription"},
                {ProcessingStepType::formatting, "formatting"}, {ProcessingStepType::translation, "translation"},
                {ProcessingStepType::powerMode, "powerMode"}, {ProcessingStepType::ragQuery, "ragQuery"},
                {ProcessingStepType::webhookContext, "webhookContext"})

std::string_view displayName(ProcessingStepType type);
// Symbol name.
std::string_view icon(ProcessingStepType type);
NamedColor color(ProcessingStepType type);

struct ProcessingStepInfo {
  platform::UUID id;
  ProcessingStepType stepType = ProcessingStepType::transcription;
  AIProvider provider = AIProvider::openAI;
  std::string modelName;
  platform::Date startTime;
  platform::Date endTime;
  std::optional<std::int64_t> inputTokens;
  std::optional<std::int64_t> outputTokens;
  double cost = 0;
  std::optional<std::string> prompt;

  bool operator==(const ProcessingStepInfo&) const = default;

  // Milliseconds from start to end, truncated toward zero (negative when the step ends
  // before it starts; 0 for a duration that is not a number, clamped when out of range).
  std::int64_t responseTimeMs() const;
  // "640ms", or "1.2s" from 1000 ms on.
  std::string responseTimeFormatted() const;

  platform::json::Json toJSON() const;
  static ProcessingStepInfo fromJSON(const platform::json::Json& j);
};

struct ProcessingMetadata {
  std::vector<ProcessingStepInfo> steps;
  double totalProcessingTime = 0;  // seconds
  std::optional<Language> sourceLanguageHint;
  std::optional<std::vector<std::string>> vocabularyApplied;
  std::optional<std::vector<std::string>> memorySourcesUsed;
  std::optional<std::vector<std::string>> ragDocumentsQueried;
  std::optional<std::vector<std::string>> webhooksExecuted;

  bool operator==(const ProcessingMetadata&) const = default;

  struct StepPrompt {
    ProcessingStepType step;
    std::string prompt;
    bool operator==(const StepPrompt&) const = default;
  };

  // The first step of that type.
  std::optional<ProcessingStepInfo> step(ProcessingStepType ofType) const;
  // Every recorded prompt in step order (an empty prompt counts as recorded).
  std::vector<StepPrompt> allPrompts() const;
  // From `totalProcessingTime`, not the sum of the steps.
  std::int64_t totalResponseTimeMs() const;
  std::int64_t totalInputTokens() const;
  std::int64_t totalOutputTokens() const;

  platform::json::Json toJSON() const;
  static ProcessingMetadata fromJSON(const platform::json::Json& j);
};

}  // namespace orvale
