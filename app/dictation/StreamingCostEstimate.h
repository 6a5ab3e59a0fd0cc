#pragma once
// The cost estimate of a live dictation's result: the service's own bill is not known, so the
// tokens are estimated from the text's length and priced from the provider catalogue (or each
// provider's fixed rates). Transcription is priced for the measured recording time; formatting
// is charged to the engine that formatted, and nothing when nothing was formatted.

#include "core/models/AIProvider.h"
#include "core/models/CostBreakdown.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvale {

class RemoteConfigManager;

struct StreamingCostEstimate {
  std::string text;  // the delivered result
  AIProvider transcriptionProvider = AIProvider::openAI;
  // The model of the selected transcription configuration, when it names one.
  std::optional<std::string> transcriptionModel;
  double durationSeconds = 0;
  // The cloud provider that formatted the text; none when nothing (or an on-device engine) did.
  std::optional<AIProvider> formattingProvider;
  bool translationEnabled = false;
  AIProvider translationProvider = AIProvider::openAI;

  // The model a live transcription is priced as when the configuration names none.
  static constexpr const char* kFallbackModel = "streaming";

  // From the character count n: max(n / 4, 50) and max(n / 4, 25) + 50.
  static std::int64_t inputTokens(std::size_t characters);
  static std::int64_t outputTokens(std::size_t characters);

  CostBreakdown breakdown(const RemoteConfigManager& catalogue) const;
};

}  // namespace orvale
