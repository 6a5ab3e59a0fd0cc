/*
 * Exercises the log file in a temporary home folder. Entries are built with rising timestamps, go
 * through add and review, and are checked both in the returned Result and in what read finds on
 * disk. The cases cover order and trimming, a review that survives a later add, and a file that
 * does not decode.
 */
#include "core/services/CorrectionQualityLogFile.h"

#include "platform/store/Containers.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace orvale;
namespace fs = std::filesystem;

namespace {

// A larger n is a later timestamp and shows in the word, so a list of words reveals the order. No
// id is set: the tests rely on each new entry having its own, as add would otherwise keep just
// one.
CorrectionQualityEntry entry(int n) {
  CorrectionQualityEntry e;
  e.timestamp = platform::dateFromSecondsSinceReferenceDate(1000.0 + n);
  e.originalWord = "w" + std::to_string(n);
  e.correctedWord = "c";
  e.language = "en";
  return e;
}

std::vector<std::string> words(const std::vector<CorrectionQualityEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.originalWord);
  return out;
}

struct LogFileTest : ::testing::Test {
  orvale::testing::TempHome home;
  CorrectionQualityLogFile file{home.path() / "correction_quality_log.json"};
};

}  // namespace

TEST_F(LogFileTest, AddsUnknownIdsKeepsTheNewest500OldestFirst) {
  std::vector<CorrectionQualityEntry> first;
  for (int i = 0; i < 499; ++i) first.push_back(entry(i));
  ASSERT_TRUE(file.add(first).saved);
  // The same entries again add nothing; two new ones push the oldest out.
  auto result = file.add({first[3], entry(500), entry(499)});
  ASSERT_TRUE(result.saved);
  ASSERT_EQ(result.entries.size(), 500u);
  // 499 stored and two new make 501, so w0 falls off. w499 comes before w500 although it was
  // passed after it.
  EXPECT_EQ(result.entries.front().originalWord, "w1");
  EXPECT_EQ(result.entries[498].originalWord, "w499");
  EXPECT_EQ(result.entries.back().originalWord, "w500");
  EXPECT_EQ(file.read(), result.entries);
}

TEST_F(LogFileTest, TheReviewsRatingWinsAndANewestFirstFileIsPutInOrder) {
  auto a = entry(1), b = entry(2), c = entry(3);
  // The review wrote its list newest first.
  platform::writeFileAtomically(file.path(), CorrectionQualityEntry::encodeFile({c, b, a}));
  ASSERT_TRUE(file.review(b.id, CorrectionQualityRating::good, "right call").saved);
  // The keyboard still holds b unrated: adding it again leaves the review's verdict.
  auto result = file.add({b, entry(4)});
  EXPECT_EQ(words(result.entries), (std::vector<std::string>{"w1", "w2", "w3", "w4"}));
  // Index 1 is b, since the log is now sorted oldest first.
  EXPECT_EQ(result.entries[1].rating, CorrectionQualityRating::good);
  EXPECT_EQ(result.entries[1].comment, "right call");
  EXPECT_EQ(file.read()[1].comment, "right call");
}

TEST_F(LogFileTest, AFileThatDoesNotLoadIsSetAsideNotOverwritten) {
  // Valid JSON with an id that does not parse, so decoding fails and not the reading of the file.
  const std::string broken = "[{\"id\":\"not an id\"}]";
  std::ofstream(file.path()) << broken;
  std::string error;
  EXPECT_TRUE(file.read(&error).empty());
  EXPECT_FALSE(error.empty());
  auto result = file.add({entry(7)});
  EXPECT_TRUE(result.saved);
  // loadError and saved are set together: the old file failed to load, yet the new log was
  // written.
  EXPECT_TRUE(result.loadError);
  EXPECT_EQ(words(file.read()), std::vector<std::string>{"w7"});
  std::vector<fs::path> aside;
  for (const auto& f : fs::directory_iterator(home.path()))
    if (f.path().filename().string().starts_with("correction_quality_log.corrupt-")) aside.push_back(f.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].extension(), ".json");
  auto kept = platform::readFileBytes(aside[0]);
  ASSERT_TRUE(kept);
  EXPECT_EQ(platform::stringFromBytes(*kept), broken);
}
