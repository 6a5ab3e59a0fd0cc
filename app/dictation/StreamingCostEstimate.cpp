/*
 * Turns a finished dictation into a cost per step. breakdown() counts the characters once, derives
 * both token figures from that count, and prices each step that applies, with formatting and
 * token-billed translation sharing the same figures.
 */
#include "app/dictation/StreamingCostEstimate.h"

#include "app/catalogue/RemoteConfigManager.h"
#include "platform/text/Text.h"

#include <algorithm>

namespace orvale {

// The division drops the remainder before the floor applies: 199 characters give 49, raised to 50,
// and 1001 give 250.
std::int64_t StreamingCostEstimate::inputTokens(std::size_t characters) {
  return std::max<std::int64_t>(static_cast<std::int64_t>(characters / 4), 50);
}

// The extra 50 comes after the floor, so even an empty text counts as 75 output tokens.
std::int64_t StreamingCostEstimate::outputTokens(std::size_t characters) {
  return std::max<std::int64_t>(static_cast<std::int64_t>(characters / 4), 25) + 50;
}

CostBreakdown StreamingCostEstimate::breakdown(const RemoteConfigManager& catalogue) const {
  const std::size_t n = platform::text::characterCount(text);
  const std::int64_t in = inputTokens(n), out = outputTokens(n);

  CostBreakdown costs;
  const std::string sttModel = transcriptionModel ? *transcriptionModel
                                                  : defaultSTTModel(transcriptionProvider).value_or(kFallbackModel);
  costs.transcriptionCost = catalogue.transcriptionCost(transcriptionProvider, sttModel, durationSeconds);

  // A formatter without a default language model leaves the cost at its initial value.
  if (formattingProvider)
    if (auto model = defaultLLMModel(*formattingProvider))
      costs.formattingCost = catalogue.llmCost(*formattingProvider, *model, in, out);

  if (translationEnabled)
    if (auto model = defaultLLMModel(translationProvider)) {
      // The two translation services bill by character, the language models by token.
      const bool perCharacter = translationProvider == AIProvider::deepL || translationProvider == AIProvider::azure;
      costs.translationCost = perCharacter ? catalogue.characterCost(translationProvider, *model, static_cast<long long>(n))
                                           : catalogue.llmCost(translationProvider, *model, in, out);
    }

  costs.inputTokens = in;
  costs.outputTokens = out;
  // For an empty text wordCount keeps the value CostBreakdown starts with.
  if (!text.empty()) costs.wordCount = CostBreakdown::countWords(text);
  return costs;
}

}  // namespace orvale
