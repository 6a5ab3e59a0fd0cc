/*
 * Holds the cost record's arithmetic, its JSON form and the rules that turn an amount into display
 * text. Optional figures stay empty when unknown: they add nothing to the total and are left out
 * of the JSON. The two formatters are independent of the record and take a plain dollar amount.
 */
#include "core/models/CostBreakdown.h"

#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

const CostBreakdown CostBreakdown::zero{};

CostBreakdown CostBreakdown::make(double transcriptionCost, double formattingCost,
                                  std::optional<double> translationCost, std::optional<std::int64_t> inputTokens,
                                  std::optional<std::int64_t> outputTokens) {
  CostBreakdown c;
  c.transcriptionCost = transcriptionCost;
  c.formattingCost = formattingCost;
  c.translationCost = translationCost;
  c.inputTokens = inputTokens;
  c.outputTokens = outputTokens;
  return c;
}

std::int64_t CostBreakdown::countWords(std::string_view text) {
  std::int64_t words = 0;
  // Only the space character separates words, so a line break does not. For "a  b" the pieces are
  // [0,1), the empty [2,2) and [3,4), giving 2. Setting end to the size on the last piece moves
  // start past it, which ends the loop.
  for (std::size_t start = 0; start <= text.size();) {
    auto end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) ++words;
    start = end + 1;
  }
  return words;
}

double CostBreakdown::total() const {
  // Token and word counts are not money and stay out of the sum.
  return transcriptionCost + formattingCost + translationCost.value_or(0) + powerModeCost.value_or(0) +
         ragCost.value_or(0) + predictionCost.value_or(0);
}

Json CostBreakdown::toJSON() const {
  return ObjectWriter()
      .set("transcriptionCost", transcriptionCost)
      .set("formattingCost", formattingCost)
      .set("translationCost", translationCost)
      .set("powerModeCost", powerModeCost)
      .set("ragCost", ragCost)
      .set("predictionCost", predictionCost)
      .set("inputTokens", inputTokens)
      .set("outputTokens", outputTokens)
      .set("wordCount", wordCount)
      .take();
}

CostBreakdown CostBreakdown::fromJSON(const Json& j) {
  ObjectReader r(j);
  CostBreakdown c;
  c.transcriptionCost = r.required<double>("transcriptionCost");
  c.formattingCost = r.required<double>("formattingCost");
  // A missing or null member reads as empty, which is distinct from a stored 0; the two costs
  // above must be present.
  c.translationCost = r.optional<double>("translationCost");
  c.powerModeCost = r.optional<double>("powerModeCost");
  c.ragCost = r.optional<double>("ragCost");
  c.predictionCost = r.optional<double>("predictionCost");
  c.inputTokens = r.optional<std::int64_t>("inputTokens");
  c.outputTokens = r.optional<std::int64_t>("outputTokens");
  c.wordCount = r.optional<std::int64_t>("wordCount");
  return c;
}

std::string formattedCost(double x) {
  // Zero has to be tested first, or it would fall into the next band, where negative amounts also
  // land.
  if (x == 0) return "Free";
  if (x < 0.0001) return "<$0.0001";
  // The band is chosen before rounding, so 0.00999 stays in this one and prints as "$0.0100".
  if (x < 0.01) return "$" + platform::text::formatFixed(x, 4);
  if (x < 1) return "$" + platform::text::formatFixed(x, 3);
  return "$" + platform::text::formatFixed(x, 2);
}

std::string formattedCostCompact(double x) {
  if (x == 0) return "Free";
  if (x < 0.001) return "<0.1c";
  if (x < 0.01) return platform::text::formatFixed(x * 100, 1) + "c";
  // Rounding can reach a full dollar here: 0.999 is 99.9 cents and prints as "100c", not "$1.00".
  if (x < 1) return platform::text::formatFixed(x * 100, 0) + "c";
  return "$" + platform::text::formatFixed(x, 2);
}

}  // namespace orvale
