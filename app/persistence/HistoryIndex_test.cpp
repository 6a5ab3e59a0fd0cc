#include "app/persistence/HistoryIndex.h"

#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

#include <tuple>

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

// Records put in and taken out in place leave the index equal to one built from the list as it
// then is, search included, through many changes (most of the texts taken out, so the text
// buffers are compacted on the way) and for every kind of text.
TEST(HistoryIndex, InsertsAndErasesLeaveWhatABuildFromTheListGives) {
  const std::vector<std::string> texts = {"Budget review", "cr\u00e8me BR\u00dbL\u00c9E", std::string("nul\0inside", 10), "", "the end", "ab"};
  std::vector<TranscriptionRecord> list;
  for (int i = 0; i < 40; ++i) list.push_back(indexRecord(texts[static_cast<std::size_t>(i) % texts.size()] + " " + std::to_string(i), 0.25 * i, i % 3 == 0 ? std::optional<std::int64_t>(i) : std::nullopt));
  HistoryIndex index(list);
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t below) {
    seed = seed * 1103515245U + 12345U;
    return (seed >> 8) % below;
  };
  for (int step = 0; step < 300; ++step) {
    const bool put = list.empty() || (step < 60 ? next(3) != 0 : next(4) == 0);  // grows, then mostly shrinks
    if (put) {
      const auto at = next(static_cast<std::uint32_t>(list.size() + 1));
      auto r = indexRecord(texts[next(static_cast<std::uint32_t>(texts.size()))] + " step " + std::to_string(step), 0.1 * step);
      r.globalMemoryEnabled = step % 2 == 0;
      list.insert(list.begin() + at, r);
      index.insert(at, r, 0);
    } else {
      const auto at = next(static_cast<std::uint32_t>(list.size()));
      list.erase(list.begin() + at);
      index.erase(at);
    }
    const HistoryIndex built(list);
    ASSERT_TRUE(index == built) << "after step " << step;
    for (const std::string& term : std::vector<std::string>{"budget", "BR\u00dbL\u00c9E", "step 1", std::string("l\0i", 3), "end 3"})
      ASSERT_EQ(index.textMatches(term), built.textMatches(term)) << "term " << term << " after step " << step;
  }
}

// Taking out the rows of a set of keys at once leaves what adding only the rows that stay gives:
// order, keys, texts (ASCII and not, the buffers compacted), totals, search; the positions
// the rows had come back ascending, keys the index lacks passed over.
TEST(HistoryIndex, RowsErasedTogetherLeaveWhatTheRowsThatStayGive) {
  const std::vector<std::string> texts = {"Budget review", "cr\u00e8me BR\u00dbL\u00c9E", std::string("nul\0inside", 10), "", "the end"};
  std::vector<TranscriptionRecord> records;
  for (int i = 0; i < 200; ++i) records.push_back(indexRecord(texts[static_cast<std::size_t>(i) % texts.size()] + " " + std::to_string(i), 0.25 * i, i % 3 == 0 ? std::optional<std::int64_t>(i) : std::nullopt));
  auto keyOf = [](std::size_t position) { return static_cast<std::int64_t>(1000 - 3 * position); };  // not in position order
  std::vector<std::int64_t> everyThird, all;
  for (std::size_t i = 0; i < records.size(); ++i) {
    all.push_back(keyOf(i));
    if (i % 3 == 1) everyThird.push_back(keyOf(i));
  }
  everyThird.push_back(5);  // no row of it
  const std::vector<std::pair<std::string, std::vector<std::int64_t>>> cases = {
      {"none", {}}, {"a key it lacks", {5}}, {"one", {keyOf(17)}}, {"the first and the last", {keyOf(199), keyOf(0)}},
      {"every third", everyThird}, {"all", all},
  };
  for (const auto& [name, keys] : cases) {
    HistoryIndex index;
    for (std::size_t i = 0; i < records.size(); ++i) index.add(records[i], keyOf(i));
    const std::set<std::int64_t> gone(keys.begin(), keys.end());
    HistoryIndex expected;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (gone.contains(keyOf(i)))
        positions.push_back(i);
      else
        expected.add(records[i], keyOf(i));
    }
    EXPECT_EQ(index.eraseRows(keys), positions) << name;
    EXPECT_TRUE(index == expected) << name << ": " << index.size() << " positions against " << expected.size();
    EXPECT_EQ(index.totals(), expected.totals()) << name;
    for (const std::string& term : std::vector<std::string>{"budget", "BR\u00dbL\u00c9E", std::string("l\0i", 3), "end 1", ""})
      EXPECT_EQ(index.textMatches(term), expected.textMatches(term)) << name << ", term " << term;
    // It goes on taking changes in place.
    const auto r = indexRecord("cr\u00e8me after", 1);
    index.insert(0, r, 7);
    expected.insert(0, r, 7);
    EXPECT_TRUE(index == expected) << name << ", then an insert";
  }
}

// A row's place is after every newer row and, at the same time, after every row of a smaller key.
TEST(HistoryIndex, APlaceIsFoundNewestFirstAndInRowOrderAtOneTime) {
  HistoryIndex index;
  const auto at = [](double s) { return platform::dateFromSecondsSinceReferenceDate(s); };
  const std::vector<std::pair<double, std::int64_t>> rows = {{300, 4}, {200, 1}, {200, 5}, {200, 9}, {100, 2}};
  for (const auto& [when, key] : rows) index.add(indexRecord("x"), key, at(when));
  const std::vector<std::tuple<double, std::int64_t, std::size_t>> cases = {
      {400, 10, 0}, {300, 3, 0}, {300, 6, 1}, {200, 0, 1}, {200, 7, 3}, {200, 10, 4}, {150, 10, 4}, {100, 1, 4}, {100, 3, 5}, {50, 1, 5}};
  for (const auto& [when, key, place] : cases) EXPECT_EQ(index.placeFor(at(when), key), place) << when << " / " << key;
  EXPECT_EQ(index.placeFor(std::nullopt, 1), 5u) << "a row without a time is the oldest";
  EXPECT_EQ(index.positionOfRow(9), 3u);
  EXPECT_FALSE(index.positionOfRow(8));
}


// The index of a read's rows, ordered and built side by side, is the one adding the rows one
// by one in the fetch's order gives (stably newest first, rows without a time last, the first
// row of each id, unreadable rows left out and their keys kept in row order): for histories
// large enough to be sorted and merged in several ranges, with many rows at one time, ids met
// twice on either side of their first, texts the buffer keeps and texts it cannot.
TEST(HistoryIndex, RowsOrderedSideBySideGiveWhatAddingThemInTheFetchsOrderGives) {
  struct Case {
    std::size_t rows, parts, threads;
  };
  for (const auto& c : {Case{0, 1, 4}, Case{1, 1, 1}, Case{300, 7, 3}, Case{30'000, 16, 1}, Case{30'000, 29, 8}}) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows in " + std::to_string(c.parts) + " parts on " + std::to_string(c.threads) + " threads");
    std::uint64_t seed = 12345;
    const auto next = [&seed](std::uint64_t below) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return (seed >> 33) % below;
    };
    const platform::Date base = platform::dateFromSecondsSince1970(1.7e9);
    const char* texts[] = {"Budget Review", "", "Große Straße", "ok", "THE END", "x"};
    std::vector<std::vector<HistoryIndex::Row>> parts(c.parts);
    std::vector<platform::UUID> ids;
    std::vector<std::pair<std::size_t, HistoryIndex::Row>> inRowOrder;  // readable rows, with their place in row order
    std::vector<std::int64_t> unreadableKeys;
    for (std::size_t i = 0; i < c.rows; ++i) {
      HistoryIndex::Row row;
      row.key = static_cast<std::int64_t>(i + 1);
      if (next(20) != 0) row.timestamp = base + std::chrono::seconds(next(c.rows / 3 + 1));  // many rows at one time
      if (next(30) != 0) {
        if (!ids.empty() && next(10) == 0)
          row.id = ids[next(ids.size())];  // a second row of an id
        else
          row.id = ids.emplace_back(platform::UUID::random());
      }
      if (next(50) != 0) {
        auto r = indexRecord(i % 7 == 4 ? std::string("before\0after", 12) : std::string(texts[next(std::size(texts))]) + std::to_string(i),
                             0.1 * static_cast<double>(next(1000)));
        r.id = row.id.value_or(platform::UUID::random());
        r.timestamp = base + std::chrono::seconds(next(1000));
        r.powerModeId = next(3) == 0 ? std::optional(platform::UUID::random()) : std::nullopt;
        row.entry = HistoryIndex::Entry::of(r);
        inRowOrder.emplace_back(i, row);
      } else {
        unreadableKeys.push_back(row.key);
      }
      // Parts of uneven sizes in row order, and an empty one among them.
      parts[std::min(c.parts - 1, i * c.parts * i / (c.rows * c.rows))].push_back(std::move(row));
    }
    parts.insert(parts.begin() + 1, std::vector<HistoryIndex::Row>{});
    std::stable_sort(inRowOrder.begin(), inRowOrder.end(), [](const auto& a, const auto& b) {
      const auto& ta = a.second.timestamp;
      const auto& tb = b.second.timestamp;
      if (ta.has_value() != tb.has_value()) return ta.has_value();
      return ta && *ta > *tb;
    });
    HistoryIndex expected;
    std::set<platform::UUID> seen;
    for (auto& [place, row] : inRowOrder) {
      if (row.id && !seen.insert(*row.id).second) continue;
      expected.add(*row.entry, row.key, row.timestamp);
    }
    std::vector<std::int64_t> unreadable;
    const auto index = HistoryIndex::ofRows(parts, unreadable, c.threads);
    EXPECT_EQ(unreadable, unreadableKeys);
    ASSERT_EQ(index.size(), expected.size());
    EXPECT_TRUE(index == expected);
    EXPECT_EQ(index.totals(), expected.totals());
    for (const auto* term : {"budget", "STRASSE", "after", "end1"}) EXPECT_EQ(index.textMatches(term), expected.textMatches(term)) << term;
  }
}

// The totals counted over a read's rows before its index is built are that index's: one row
// per id (the first in the fetch's order), unreadable rows left out, rows without a time or an
// id counted as the index counts them. Each row's figures differ, so the wrong row of an id
// gives other totals.
TEST(HistoryIndex, TotalsCountedOverTheRowsAreThoseOfTheirIndex) {
  // A row: its id (0: none; others name an id shared by the rows that give it), its time in
  // seconds (-1: none), and whether it is readable.
  struct RowCase {
    int id;
    int at;
    bool readable = true;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<RowCase>> parts;
  };
  const std::vector<Case> cases{
      {"no rows", {{}, {}}},
      {"plain rows in parts", {{{1, 10}, {2, 20}}, {{3, 30}}, {}, {{4, 5}}}},
      {"rows without a time or an id, and unreadable ones", {{{1, -1}, {0, 10}, {0, 10}}, {{2, 7, false}, {3, -1, false}, {4, 3}}}},
      {"an id twice: the newer row", {{{1, 10}, {2, 20}}, {{1, 30}}}},
      {"an id twice at one time: the earlier row", {{{1, 10}}, {{1, 10}, {2, 10}}}},
      {"an id with and without a time: the timed row", {{{1, -1}}, {{1, 4}}}},
      {"an id three times in one part", {{{1, 5}, {1, 9}, {1, 7}, {2, 1}}}},
      {"an id twice, the newer row unreadable", {{{1, 10}}, {{1, 30, false}}}},
      {"several ids twice", {{{1, 1}, {2, 2}, {3, 3}}, {{3, 1}, {2, 9}, {1, -1}}, {{4, -1}, {4, -1}}}},
  };
  const platform::Date base = platform::dateFromSecondsSince1970(1.7e9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<platform::UUID> ids(10);
    for (auto& id : ids) id = platform::UUID::random();
    std::vector<std::vector<HistoryIndex::Row>> parts;
    std::int64_t key = 0;
    for (const auto& part : c.parts) {
      auto& rows = parts.emplace_back();
      for (const auto& r : part) {
        HistoryIndex::Row row;
        row.key = ++key;
        if (r.at >= 0) row.timestamp = base + std::chrono::seconds(r.at);
        if (r.id != 0) row.id = ids[static_cast<std::size_t>(r.id)];
        if (r.readable) {
          // Whole figures: their sums are exact in any order.
          auto record = indexRecord("row " + std::to_string(key), static_cast<double>(key), key * 100);
          record.id = row.id.value_or(platform::UUID::random());
          row.entry = HistoryIndex::Entry::of(record);
        }
        rows.push_back(std::move(row));
      }
    }
    for (std::size_t threads : {1, 3}) {
      const auto counted = HistoryIndex::totalsOfRows(parts, threads);
      auto copy = parts;
      std::vector<std::int64_t> unreadable;
      EXPECT_EQ(counted, HistoryIndex::ofRows(copy, unreadable, threads).totals()) << threads << " threads";
    }
  }
  // Many rows, some ids met again on either side of their first, on many threads: the figures
  // as the index sums them (the recorded time up to the order of its sum).
  std::uint64_t seed = 99;
  const auto next = [&seed](std::uint64_t below) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (seed >> 33) % below;
  };
  std::vector<std::vector<HistoryIndex::Row>> parts(23);
  std::vector<platform::UUID> ids;
  for (std::size_t i = 0; i < 30'000; ++i) {
    HistoryIndex::Row row;
    row.key = static_cast<std::int64_t>(i + 1);
    if (next(20) != 0) row.timestamp = base + std::chrono::seconds(next(5000));
    if (next(30) != 0) row.id = !ids.empty() && next(50) == 0 ? ids[next(ids.size())] : ids.emplace_back(platform::UUID::random());
    if (next(40) != 0) {
      auto record = indexRecord("some words here", 0.1 * static_cast<double>(next(1000)), next(3) == 0 ? std::optional<std::int64_t>(next(90)) : std::nullopt);
      record.id = row.id.value_or(platform::UUID::random());
      row.entry = HistoryIndex::Entry::of(record);
    }
    parts[i * parts.size() / 30'000].push_back(std::move(row));
  }
  const auto counted = HistoryIndex::totalsOfRows(parts, 8);
  std::vector<std::int64_t> unreadable;
  const auto expected = HistoryIndex::ofRows(parts, unreadable, 8).totals();
  EXPECT_EQ(counted.records, expected.records);
  EXPECT_EQ(counted.words, expected.words);
  EXPECT_NEAR(counted.seconds, expected.seconds, 1e-9 * expected.seconds);
}

}  // namespace
}  // namespace orvale
