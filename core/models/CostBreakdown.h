#pragma once
// The money and token figures of one processed operation (dollars; counts as integers), kept
// inside history records and summed by the usage screens, and the two cost texts.

#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvale {

struct CostBreakdown {
  double transcriptionCost = 0;
  double formattingCost = 0;
  std::optional<double> translationCost;
  std::optional<double> powerModeCost;
  std::optional<double> ragCost;
  std::optional<double> predictionCost;
  std::optional<std::int64_t> inputTokens;
  std::optional<std::int64_t> outputTokens;
  std::optional<std::int64_t> wordCount;

  bool operator==(const CostBreakdown&) const = default;

  // The short form: no Power Mode, retrieval or prediction cost and no word count.
  static CostBreakdown make(double transcriptionCost, double formattingCost, std::optional<double> translationCost,
                            std::optional<std::int64_t> inputTokens, std::optional<std::int64_t> outputTokens);
  static const CostBreakdown zero;

  // The `wordCount` of a result text: its runs of characters between spaces.
  static std::int64_t countWords(std::string_view text);

  // Both required costs plus every optional cost present.
  double total() const;
  bool hasCosts() const { return total() > 0; }

  platform::json::Json toJSON() const;
  static CostBreakdown fromJSON(const platform::json::Json& j);
};

// "Free", "<$0.0001", "$0.0012", "$0.500", "$2.50".
std::string formattedCost(double amount);
// The same in cents where it is shorter: "Free", "<0.1c", "0.5c", "25c", "$1.00".
std::string formattedCostCompact(double amount);

}  // namespace orvale
