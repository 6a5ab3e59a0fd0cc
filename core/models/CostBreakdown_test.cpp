/*
 * Checks the cost record's JSON rules, its total and both cost texts. Records are decoded from
 * literal JSON, written back and compared, so reading and writing are tested against each other.
 * The formatter cases run as one table through both functions, which shows where their bands
 * differ.
 */
#include "core/models/CostBreakdown.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvale;
using namespace orvale::platform::json;

TEST(CostBreakdown, JSONRoundTripAndReadingRules) {
  // The unknown member "extra" is ignored. The zero "powerModeCost" must survive as a present
  // value, which the equality check below covers because an empty optional differs from 0.
  auto full = decodeJSONText<CostBreakdown>(
      R"({"transcriptionCost":0.006,"formattingCost":0.0002,"translationCost":0.0001,"powerModeCost":0,
          "ragCost":0.00003,"predictionCost":0.001,"inputTokens":412,"outputTokens":96,"wordCount":58,"extra":1})");
  EXPECT_EQ(full.inputTokens, 412);
  EXPECT_EQ(full.wordCount, 58);
  EXPECT_EQ(decode<CostBreakdown>(full.toJSON()), full);

  // An older record: only the two required costs, one optional written as null.
  auto old = decodeJSONText<CostBreakdown>(R"({"transcriptionCost":0.01,"formattingCost":0,"ragCost":null})");
  EXPECT_FALSE(old.ragCost);
  EXPECT_FALSE(old.translationCost);
  // The null is not written back: null and absent both decode to empty, and empty is omitted.
  EXPECT_EQ(old.toJSON(), parseJSON(R"({"transcriptionCost":0.01,"formattingCost":0})"));

  EXPECT_EQ(CostBreakdown::zero.toJSON(), parseJSON(R"({"transcriptionCost":0,"formattingCost":0})"));

  // In order: a missing required cost, text for a cost, a fraction for a token count, text for the
  // word count, and an array instead of an object.
  for (const char* bad : {R"({"transcriptionCost":0.01})", R"({"transcriptionCost":"0.01","formattingCost":0})",
                          R"({"transcriptionCost":0.01,"formattingCost":0,"inputTokens":1.5})",
                          R"({"transcriptionCost":0.01,"formattingCost":0,"wordCount":"12"})", R"([])"})
    EXPECT_THROW(decodeJSONText<CostBreakdown>(bad), DecodingError) << bad;
}

TEST(CostBreakdown, TotalCountsEveryPresentCost) {
  EXPECT_EQ(CostBreakdown::zero.total(), 0);
  EXPECT_FALSE(CostBreakdown::zero.hasCosts());

  // One optional cost is enough to make hasCosts true, even with both required costs at 0.
  CostBreakdown prediction;
  prediction.predictionCost = 0.002;
  EXPECT_DOUBLE_EQ(prediction.total(), 0.002);
  EXPECT_TRUE(prediction.hasCosts());

  auto c = CostBreakdown::make(0.01, 0.002, 0.003, 100, 20);
  c.powerModeCost = 0.004;
  c.ragCost = 0.0005;
  EXPECT_DOUBLE_EQ(c.total(), 0.01 + 0.002 + 0.003 + 0.004 + 0.0005);
  EXPECT_FALSE(CostBreakdown::make(0, 0, std::nullopt, 10, 10).wordCount);
}

TEST(CostBreakdown, CostTexts) {
  struct Case {
    double amount;
    const char* full;
    const char* compact;
  };
  // The amounts 0.0001, 0.001, 0.01 and 1 sit exactly on band limits. The comparisons are strict,
  // so each belongs to the band above: 0.01 gives "$0.010" and "1c". At 0.0099 the compact text
  // rounds 0.99 cents up to "1.0c".
  const Case cases[] = {
      {0, "Free", "Free"},
      {0.00005, "<$0.0001", "<0.1c"},
      {-3, "<$0.0001", "<0.1c"},
      {0.0001, "$0.0001", "<0.1c"},
      {0.0009, "$0.0009", "<0.1c"},
      {0.001, "$0.0010", "0.1c"},
      {0.0012, "$0.0012", "0.1c"},
      {0.005, "$0.0050", "0.5c"},
      {0.0099, "$0.0099", "1.0c"},
      {0.01, "$0.010", "1c"},
      {0.25, "$0.250", "25c"},
      {0.5, "$0.500", "50c"},
      {0.999, "$0.999", "100c"},
      {1, "$1.00", "$1.00"},
      {2.5, "$2.50", "$2.50"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formattedCost(c.amount), c.full) << c.amount;
    EXPECT_EQ(formattedCostCompact(c.amount), c.compact) << c.amount;
  }
  // A value that is not a number falls through to the last rule of each formatter.
  EXPECT_EQ(formattedCost(std::nan("")).rfind("$", 0), 0u);
}
