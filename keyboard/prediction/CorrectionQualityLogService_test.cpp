/*
 * Checks the context extraction on its own, then the service against real files in a temporary
 * home: appending after stored entries, the in-memory limit, concurrent writing with a second
 * process, and a file that cannot be read. The file tests call flush() before entries(), since
 * logged entries are listed only once saved. Results are also read back through a separate
 * CorrectionQualityLogFile or from the directory, so they show what reached the disk.
 */
#include "keyboard/prediction/CorrectionQualityLogService.h"

#include "core/services/CorrectionQualityLogFile.h"
#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/testing/PredictionChild.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <fstream>
#include <set>

using namespace orvale;
using keyboard::CorrectionQualityLogService;
namespace fs = std::filesystem;

namespace {

CorrectionQualityEntry entry(const std::string& word, double seconds) {
  CorrectionQualityEntry e;
  e.timestamp = platform::dateFromSecondsSinceReferenceDate(seconds);
  e.originalWord = word;
  e.correctedWord = "c";
  e.language = "en";
  return e;
}

// Member order matters: `path` and `log` use `home`, and `log` also uses `pool`, so both must be
// built after them. Joining the pool in TearDown lets its remaining work finish while `log` still
// exists.
struct CorrectionLogTest : ::testing::Test {
  orvale::testing::TempHome home;
  fs::path path = home.path() / "correction_quality_log.json";
  boost::asio::thread_pool pool{2};
  keyboard::KeyboardLogWriter log{[this] { return std::optional(home.path()); }, platform::Clock::system(),
                                 pool.get_executor()};
  void TearDown() override { pool.join(); }
};

}  // namespace

TEST(CorrectionQualityContext, TakesUpToFiveWordsBeforeTheWord) {
  struct Case {
    std::string text, word, expected;
  };
  const Case cases[] = {
      {"I really want to go to the park teh", "teh", "to go to the park"},
      {"teh", "teh", ""},
      {"hello   world teh", "teh", "hello world"},
      {"\tsay hi teh ", "teh", "say hi teh"},  // the word is not at the end: it stays
      {"first line\nsecond teh", "teh", "first line\nsecond"},
      {"", "teh", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CorrectionQualityLogService::contextBefore(c.text, c.word), c.expected) << c.text;
}

TEST_F(CorrectionLogTest, NewEntriesFollowTheStoredOnes) {
  CorrectionQualityLogFile(path).add({entry("stored", 100)});
  CorrectionQualityLogService service(path, log, pool.get_executor());
  service.log(entry("new", 200));
  service.flush();
  const auto entries = service.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].originalWord, "stored");
  EXPECT_EQ(entries[1].originalWord, "new");
  // A fresh read of the file must equal the service's list, so memory and disk agree after a save.
  EXPECT_EQ(CorrectionQualityLogFile(path).read(), entries);
}

TEST_F(CorrectionLogTest, WithoutAContainerEntriesStayInMemory) {
  CorrectionQualityLogService service(std::nullopt, log, pool.get_executor());
  for (int i = 0; i < 502; ++i) service.log(entry("w" + std::to_string(i), i));
  // No flush is needed: without a file each append changes the list itself, and entries() queues
  // behind all 502. The limit drops "w0" and "w1", leaving "w2" in front.
  EXPECT_EQ(service.entries().size(), 500u);
  EXPECT_EQ(service.entries().front().originalWord, "w2");
}

// The keyboard process appends while the app's review rates: nothing of either is lost.
TEST_F(CorrectionLogTest, AKeyboardChildAppendsWhileTheReviewRates) {
  const double now = platform::secondsSinceReferenceDate(std::chrono::system_clock::now());
  std::vector<CorrectionQualityEntry> older;
  // Stamped in rising order from 1000 to 751 seconds before now, so "old 0" to "old 49" are the
  // ones the cut must drop.
  for (int i = 0; i < 250; ++i) older.push_back(entry("old " + std::to_string(i), now - 1000 + i));
  CorrectionQualityLogFile review(path);
  ASSERT_TRUE(review.add(older).saved);

  const fs::path go = home.path() / "go";
  const pid_t child = orvale::testing::startPredictionChild({"log-corrections", path.string(), "300", go.string()});
  ASSERT_GT(child, 0);
  std::ofstream(go) << "go";
  // The rated entries start at 100, beyond the 50 that are cut, so each is still in the file
  // however far the child has got.
  for (std::size_t i = 100; i < 160; ++i)
    ASSERT_TRUE(review.review(older[i].id, CorrectionQualityRating::good, "ok").saved);
  ASSERT_EQ(orvale::testing::waitForPredictionChild(child), 0);

  const auto entries = review.read();
  ASSERT_EQ(entries.size(), 500u);  // 550 written, the 50 oldest gone
  std::set<std::string> seen;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    seen.insert(entries[i].originalWord);
    if (i > 0) {
      EXPECT_LE(entries[i - 1].timestamp, entries[i].timestamp);
    }
  }
  // These 300 names and the 200 below make up all 500 entries, so together with the size check
  // they also rule out duplicates.
  for (int i = 0; i < 300; ++i) EXPECT_TRUE(seen.contains("child " + std::to_string(i))) << i;
  for (int i = 50; i < 250; ++i) EXPECT_TRUE(seen.contains("old " + std::to_string(i))) << i;
  for (const auto& e : entries) {
    if (!e.originalWord.starts_with("old ")) continue;
    const int n = std::stoi(e.originalWord.substr(4));
    // Entries 100 to 159 must still be rated and the other old ones pending: a child save made
    // from a stale copy would have undone ratings.
    EXPECT_EQ(e.rating, n >= 100 && n < 160 ? CorrectionQualityRating::good : CorrectionQualityRating::pending) << n;
  }
}

TEST_F(CorrectionLogTest, ACorruptFileIsReportedAndSetAside) {
  // Well-formed JSON, but its one entry has nothing except a type, so reading it as a log entry
  // fails.
  std::ofstream(path) << "[{\"type\":\"typo\"}]";
  CorrectionQualityLogService service(path, log, pool.get_executor());
  service.log(entry("after", 5));
  service.flush();
  EXPECT_EQ(service.entries().size(), 1u);
  int aside = 0;
  for (const auto& f : fs::directory_iterator(home.path()))
    aside += f.path().filename().string().starts_with("correction_quality_log.corrupt-");
  EXPECT_EQ(aside, 1);
  // The log writer has to finish its own queued work before its file is read.
  log.flush();
  auto bytes = platform::readFileBytes(home.path() / "orvale_logs.jsonl");
  ASSERT_TRUE(bytes);
  EXPECT_NE(platform::stringFromBytes(*bytes).find("Failed to load correction quality log: "), std::string::npos);
}
