#include "app/persistence/HistoryIndex.h"

#include "platform/text/Text.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

TranscriptionRecord indexRecord(std::string text, double duration = 0, std::optional<std::int64_t> wordCount = std::nullopt) {
  TranscriptionRecord r;
  r.id = platform::UUID::random();
  r.text = std::move(text);
  r.duration = duration;
  if (wordCount) {
    r.costBreakdown = CostBreakdown{};
    r.costBreakdown->wordCount = wordCount;
  }
  return r;
}

// The index's search finds what the caseless Unicode test of each record finds, for ASCII and
// other texts and terms: never across the end of one text into the next, not past a NUL in a
// text, every record once however often its text holds the term.
TEST(HistoryIndex, TextMatchesAreThoseOfTheCaselessTestOfEachRecord) {
  const std::vector<TranscriptionRecord> history{
      indexRecord("Budget review"),   indexRecord("ab"),
      indexRecord("cd"),              indexRecord("Große Straße"),
      indexRecord(""),                indexRecord(std::string("before\0after", 12)),
      indexRecord("budget, budget"),  indexRecord("Crème BRÛLÉE budget"),
      indexRecord("the end"),
  };
  const HistoryIndex index(history);
  const std::string terms[] = {"budget", "BUDGET", "bc", "b", "d", "strasse", "STRASSE", "straße", "ß", "brûlée", "BRÛLÉE",
                               "e a", "after", std::string("e\0a", 3), " ", "end", "the end.", "x"};
  for (const auto& term : terms) {
    SCOPED_TRACE("term \"" + term + "\"");
    const auto found = index.textMatches(history, term);
    ASSERT_EQ(found.size(), history.size());
    for (std::size_t i = 0; i < history.size(); ++i)
      EXPECT_EQ(found[i] != 0, platform::text::containsIgnoringCase(history[i].text, term)) << "record " << i;
  }
  EXPECT_EQ(index.textMatches(history, ""), std::vector<char>(history.size(), 1)) << "an empty term is in every text";
  EXPECT_EQ(index.textMatches(history, "bc")[1], 0) << "\"ab\" then \"cd\" hold no \"bc\"";
}

TEST(HistoryIndex, KeysAndTotalsFollowTheRecords) {
  auto a = indexRecord("one two three", 90.5);
  a.powerModeId = platform::UUID::random();
  a.source = TranscriptionSource::edit;
  auto b = indexRecord("ignored words here", 30, 7);  // a stored word count wins
  b.contextId = platform::UUID::random();
  const std::vector<TranscriptionRecord> history{a, b};
  const HistoryIndex index(history);
  ASSERT_EQ(index.size(), 2U);
  EXPECT_EQ(index.id(1), b.id);
  EXPECT_EQ(index.powerModeId(0), a.powerModeId);
  EXPECT_EQ(index.contextId(1), b.contextId);
  EXPECT_EQ(index.source(0), TranscriptionSource::edit);
  EXPECT_EQ(index.totals(), (HistoryIndex::Totals{2, 120.5, 10}));
  EXPECT_EQ(HistoryIndex::totalsOf(history), index.totals());
  EXPECT_EQ(HistoryIndex(std::vector<TranscriptionRecord>{}).totals(), HistoryIndex::Totals{});
}

}  // namespace
}  // namespace orvale
