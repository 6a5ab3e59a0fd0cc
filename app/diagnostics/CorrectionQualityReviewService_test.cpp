/*
 * Tests the review service against real log files in temporary homes, with a logger that collects
 * lines for checking. The records are added through the same log file class the service uses, then
 * loaded, rated and read back both from the list and from the file. The cases cover ordering and
 * counts, a damaged record, the exports, records that left the file after loading, and a second
 * process appending while ratings are saved.
 */
#include "app/diagnostics/CorrectionQualityReviewService.h"

#include "core/services/CorrectionQualityLogFile.h"
#include "platform/Bundle.h"
#include "platform/store/Containers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

namespace orvale {
namespace {

namespace fs = std::filesystem;

struct LoggedLine {
  std::string message, category;
  LogEntry::LogLevel level;
};

// Times are offsets from a fixed base, so a test controls the order through small numbers: second
// 2 is newer than second 1, and two records with the same second are a tie. The rating is left at
// its default, which the tests rely on being pending.
CorrectionQualityEntry correction(int second, std::string word, std::optional<CorrectionType> type = CorrectionType::autocorrected) {
  CorrectionQualityEntry e;
  e.timestamp = platform::dateFromSecondsSinceReferenceDate(800'000'000 + second);
  e.originalWord = word;
  e.correctedWord = word + "!";
  e.language = "en";
  e.type = type;
  return e;
}

// The member order matters: file is built from home, and the service takes file and a callback
// that appends to lines, so each must exist before the next is constructed.
struct CorrectionQualityFixture : ::testing::Test {
  testing::TempHome home;
  fs::path file = home.path() / "correction_quality_log.json";
  // The service logs on the thread that calls it: the test's own.
  std::vector<LoggedLine> lines;
  CorrectionQualityReviewService service{file, [this](std::string m, std::string c, LogEntry::LogLevel l) {
                                           lines.push_back({std::move(m), std::move(c), l});
                                         }};

  // Returns the raw bytes, so a test can show that the file was not rewritten at all, not merely
  // that it parses to the same records.
  std::string fileText() {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> words() {
    std::vector<std::string> out;
    for (const auto& e : service.entries.get()) out.push_back(e.originalWord);
    return out;
  }
};

using CorrectionQuality = CorrectionQualityFixture;

TEST_F(CorrectionQuality, LoadsNewestFirstCountsAMissingKindAsAutocorrectedAndKeepsItMissing) {
  service.loadEntries();  // no file: empty, nothing logged
  EXPECT_TRUE(service.entries->empty());
  EXPECT_TRUE(lines.empty());
  platform::writeFileAtomically(file, "[]");
  service.loadEntries();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "Loaded 0 correction quality entries");
  EXPECT_EQ(lines[0].category, "CorrectionQuality");

  // As the keyboard writes them: oldest first, one with the same time as another.
  auto skipped = correction(2, "teh", CorrectionType::skipped);
  skipped.skipReason = CorrectionSkipReason::personalDictionary;
  // "teh" and "same" share second 2. The expected order c, teh, same, a therefore checks both
  // newest first and that the tie keeps its file order.
  CorrectionQualityLogFile(file).add({correction(1, "a"), skipped, correction(2, "same", std::nullopt), correction(3, "c", CorrectionType::reported)});
  service.loadEntries();
  EXPECT_EQ(words(), (std::vector<std::string>{"c", "teh", "same", "a"}));
  // These are "a" and the kind-less "same".
  EXPECT_EQ(service.autocorrectedCount(), 2u);
  EXPECT_EQ(service.skippedCount(), 1u);
  EXPECT_EQ(service.reportedCount(), 1u);
  EXPECT_EQ(service.pendingCount(), 4u);

  // Rated and written back: the kind-less record has no "type" key, the file stays oldest first.
  const auto kindless = service.entries.get()[2].id;
  // Index 2 of c, teh, same, a is the record without a kind.
  service.setRating(CorrectionQualityRating::good, kindless);
  EXPECT_EQ(service.goodCount(), 1u);
  const auto stored = nlohmann::json::parse(fileText());
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[0]["originalWord"], "a");
  EXPECT_EQ(stored[3]["originalWord"], "c");
  for (const auto& j : stored)
    if (j["originalWord"] == "same") {
      // Counting the record as autocorrected must not write that kind into the file when the
      // record is saved.
      EXPECT_FALSE(j.contains("type"));
      EXPECT_EQ(j["rating"], "good");
      EXPECT_TRUE(j["timestamp"].is_number());
    }
  EXPECT_EQ(lines.back().message, "Saved 4 correction quality entries");

  // An unknown id changes nothing and logs nothing.
  const auto before = fileText();
  const auto logged = lines.size();
  service.setRating(CorrectionQualityRating::bad, platform::UUID::random());
  // Identical text and an unchanged line count show that setRating() returned before its save
  // step.
  EXPECT_EQ(fileText(), before);
  EXPECT_EQ(lines.size(), logged);
}

TEST_F(CorrectionQuality, OneBadRecordEmptiesTheListAndLogsTheError) {
  CorrectionQualityLogFile(file).add({correction(1, "a"), correction(2, "b")});
  auto text = fileText();
  // The last "pending" in the text is the rating of a single record. It is 9 characters long with
  // its quotes, and swapping it for an unknown rating leaves the JSON well formed but one record
  // unreadable.
  const auto at = text.rfind("\"pending\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 9, "\"meh\"");
  platform::writeFileAtomically(file, text);
  service.loadEntries();
  // The other record is still intact, yet nothing is shown: a read error discards the whole load.
  EXPECT_TRUE(service.entries->empty());
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().message.starts_with("Failed to load correction quality log: ")) << lines.back().message;
  EXPECT_EQ(lines.back().level, LogEntry::LogLevel::error);
  EXPECT_EQ(fileText(), text);  // the file itself is left alone
  EXPECT_FALSE(service.isLoading.get());
}

TEST_F(CorrectionQuality, ExportsUseISODatesAndTheRatedOneLeavesPendingOut) {
  CorrectionQualityLogFile(file).add({correction(1, "good"), correction(2, "bad"), correction(3, "pending")});
  service.loadEntries();
  // Rated by references into the list itself, which each rating replaces.
  const auto& shown = service.entries.get();
  service.setRating(CorrectionQualityRating::good, shown[2].id);  // "good", the oldest
  // Newest first, the list is pending, bad, good. Rating does not move records, so index 1 is
  // still "bad" after the first call.
  service.setRating(CorrectionQualityRating::bad, service.entries.get()[1].id);
  const auto all = nlohmann::json::parse(service.exportJSON());
  const auto rated = nlohmann::json::parse(service.exportRatedJSON());
  EXPECT_EQ(all.size(), 3u);
  ASSERT_EQ(rated.size(), 2u);
  // The newest record comes first, which is "pending" at second 3, although it was added last.
  EXPECT_EQ(all[0]["timestamp"], "2026-05-09T06:13:23Z");  // 800,000,003 s after 2001
  EXPECT_NE(service.exportJSON().find("\n  "), std::string::npos);  // pretty-printed
}

// The keyboard is a process of its own: its correction-quality writer appends while the review
// rates the same file again and again.
// A record that left the file after the review loaded it keeps its rating: written back whole
// when the file can hold it (the file was removed), held in the review's list when the file
// keeps only newer records (the keyboard trimmed it); the log says which, never "Saved 0".
TEST(CorrectionQualityRatings, ARecordThatLeftTheLogKeepsItsRating) {
  // The two cases are the two outcomes for a record the list still has and the file does not: it
  // fits into the file again, or it is too old to be kept there.
  struct Case {
    const char* name;
    bool trimmed;  // else the file is removed
    std::size_t fileEntries;
    bool ratedInFile;
    LogEntry::LogLevel level;
    std::string message;
  } cases[] = {
      {"file removed", false, 1, true, LogEntry::LogLevel::info, "Saved 1 correction quality entries"},
      {"trimmed by the keyboard", true, 500, false, LogEntry::LogLevel::warning,
       "Saved 500 correction quality entries; 1 older than the newest 500 the log keeps could not be written and are "
       "held in this review only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempHome home;
    const fs::path file = home.path() / "correction_quality_log.json";
    std::vector<LoggedLine> lines;
    CorrectionQualityReviewService service{file, [&](std::string m, std::string cat, LogEntry::LogLevel l) {
                                             lines.push_back({std::move(m), std::move(cat), l});
                                           }};
    CorrectionQualityLogFile(file).add({correction(0, "old")});
    service.loadEntries();
    ASSERT_EQ(service.entries->size(), 1u);
    const auto id = service.entries.get()[0].id;
    if (c.trimmed) {
      std::vector<CorrectionQualityEntry> newer;
      // Seconds 1 to 500 are all newer than "old" at second 0. That makes 501 records for a file
      // that keeps 500, so "old" is the one dropped.
      for (int i = 1; i <= 500; ++i) newer.push_back(correction(i, "new " + std::to_string(i)));
      CorrectionQualityLogFile(file).add(newer);
    } else {
      fs::remove(file);
    }
    // Drops the line from loading, so the single line expected below can only come from the
    // rating.
    lines.clear();
    // The service has not reloaded, so its list still holds the record and setRating() finds the
    // id there.
    service.setRating(CorrectionQualityRating::bad, id);

    const auto row = std::find_if(service.entries->begin(), service.entries->end(),
                                  [&](const CorrectionQualityEntry& e) { return e.id == id; });
    ASSERT_NE(row, service.entries->end());
    EXPECT_EQ(row->rating, CorrectionQualityRating::bad);
    EXPECT_EQ(service.badCount(), 1u);
    const auto stored = CorrectionQualityLogFile(file).read();
    // In the trimmed case the count stays at 500 because the re-added record is again the oldest
    // and is dropped once more.
    EXPECT_EQ(stored.size(), c.fileEntries);
    const bool inFile = std::any_of(stored.begin(), stored.end(), [&](const CorrectionQualityEntry& e) {
      return e.id == id && e.rating == CorrectionQualityRating::bad;
    });
    EXPECT_EQ(inFile, c.ratedInFile);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, c.message);
    EXPECT_EQ(lines[0].level, c.level);
    EXPECT_EQ(lines[0].category, "CorrectionQuality");
  }
}

TEST_F(CorrectionQuality, ARatingSavedWhileTheKeyboardAppendsLosesNothing) {
  CorrectionQualityLogFile(file).add({correction(0, "first")});
  service.loadEntries();
  const auto id = service.entries.get()[0].id;
  const fs::path go = home.path() / "keyboard.go";
  // The child program is looked up in the keyboard folder next to this test's own folder, so it
  // must be built before this test can run. It is given the path of a go file that is created only
  // after it has been started.
  testing::ChildProcess keyboard(platform::Bundle::programFolder().parent_path() / "keyboard" / "keyboard_prediction_child",
                                 {"log-corrections", file.string(), "300", go.string()}, {});
  std::ofstream(go) << "go";
  int ratings = 0;
  std::optional<int> status;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // wait() gives no status while the child runs, so each round pauses for up to a millisecond and
  // then rates once. Ratings alternate, starting with good at 0 and bad at 1.
  while (!(status = keyboard.wait(std::chrono::milliseconds(1))) && std::chrono::steady_clock::now() < deadline)
    service.setRating(ratings++ % 2 ? CorrectionQualityRating::bad : CorrectionQualityRating::good, id);
  // If the deadline passes first, status is still empty, which does not equal 0, so a hanging
  // child fails here.
  ASSERT_EQ(status, 0) << keyboard.err;
  // Guards against a hollow pass in which the child finished before any rating was made.
  EXPECT_GT(ratings, 0);
  // The loop may stop after either rating, so a last one fixes the value checked below.
  service.setRating(CorrectionQualityRating::good, id);

  const auto stored = CorrectionQualityLogFile(file).read();
  // One first record plus 300 from the child. This is below the 500 the file keeps, so a missing
  // record would mean a lost write and not trimming.
  ASSERT_EQ(stored.size(), 301u);
  EXPECT_EQ(stored.front().originalWord, "first");
  EXPECT_EQ(stored.front().rating, CorrectionQualityRating::good);
  std::set<std::string> words;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    words.insert(stored[i].originalWord);
    // Equal times are allowed, since the child may write several records with the same timestamp.
    if (i > 0) EXPECT_LE(stored[i - 1].timestamp, stored[i].timestamp) << i;
  }
  for (int i = 0; i < 300; ++i) EXPECT_TRUE(words.contains("child " + std::to_string(i))) << i;
  service.loadEntries();
  EXPECT_EQ(service.entries->size(), 301u);
  EXPECT_EQ(service.entries.get().front().originalWord, "child 299");
  EXPECT_EQ(service.entries.get().back().originalWord, "first");
}

}  // namespace
}  // namespace orvale
