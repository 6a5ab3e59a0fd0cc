/*
 * Checks the token estimates, their sum per context part, and the label and level made from a
 * count. The cases sit on the points where rounding or a limit changes the result.
 */
#include "core/knowledge/TokenCounter.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace orvale;

TEST(TokenCounter, EstimatesRoundUpPerText) {
  struct Case {
    std::string text;
    std::int64_t tokens;
  };
  // The last text is three emoji joined into one visible character. It must cost 1 token; counting
  // its five code points would give 2.
  for (const auto& c : std::vector<Case>{{"", 0}, {"a", 1}, {"abcd", 1}, {"abcde", 2},
                                         {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1}})
    EXPECT_EQ(TokenCounter::estimateTokens(c.text), c.tokens) << c.text;
  EXPECT_EQ(TokenCounter::estimateTokens(std::optional<std::string>{}), 0);

  // Absent texts, an empty text and a list of empty items must all count as nothing, leaving just
  // the fixed 100.
  auto empty = TokenCounter::countContextTokens({}, {}, "", {}, {"", ""}, {}, {}, {});
  EXPECT_EQ(empty, TokenCounter::ContextTokens{});
  EXPECT_EQ(empty.total(), 100);
  EXPECT_EQ(empty.formattedTotal(), "~100");
  EXPECT_TRUE(empty.breakdown().empty());

  auto lists = TokenCounter::countContextTokens({}, {}, {}, {"a", "b", "c"}, {"abcde"}, {}, {}, {});
  EXPECT_EQ(lists.ragDocuments, 3);
  EXPECT_EQ(lists.obsidianNotes, 2);
}

TEST(TokenCounter, TotalsBreakdownFormattingAndLevels) {
  TokenCounter::ContextTokens c;
  c.systemPrompt = 3000;
  c.clipboardText = 60;
  EXPECT_EQ(c.total(), 3160);
  // A decimal comma locale must not change the full stop.
  const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // 3000 + 60 + 100 = 3160, which rounds to 3.2 thousand.
  EXPECT_EQ(c.formattedTotal(), "~3.2k");
  // setlocale returns null when the German locale is not installed; nothing was changed then, so
  // there is nothing to reset.
  if (previous != nullptr) std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(c.breakdown(), (std::vector<std::pair<std::string, std::int64_t>>{{"System Prompt", 3000}, {"Clipboard", 60}}));

  for (const auto& [n, text] : std::vector<std::pair<std::int64_t, std::string>>{
           {-5, "~-5"}, {999, "~999"}, {1000, "~1.0k"}, {2345, "~2.3k"}, {9999, "~10.0k"}, {10000, "~10k"}, {15999, "~15k"}, {123456, "~123k"}})
    EXPECT_EQ(TokenCounter::formatTokenCount(n), text) << n;

  using L = TokenCounter::TokenLevel;
  for (const auto& [n, level] : std::vector<std::pair<std::int64_t, L>>{
           {-1, L::low}, {1999, L::low}, {2000, L::medium}, {7999, L::medium}, {8000, L::high}, {15999, L::high}, {16000, L::critical}})
    EXPECT_EQ(TokenCounter::levelFor(n), level) << n;
}
