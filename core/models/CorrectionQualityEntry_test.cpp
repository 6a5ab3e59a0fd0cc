/*
 * Pins the exact text of the correction log and the strictness of its reader. A shared sample
 * entry is varied by each test, encoded, and either compared with literal text or decoded again.
 * Damaged copies of a good file must throw, while a reordered one must be read.
 */
#include "core/models/CorrectionQualityEntry.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

using namespace orvale;

namespace {

// Leaves contextAfter, type, rating and the other optionals at their defaults, so the expected
// texts also check those defaults: "", "autocorrected", "pending", and no "skipReason" or
// "comment".
CorrectionQualityEntry sample() {
  CorrectionQualityEntry e;
  // Given in lower case on purpose: the expected text has the same id in upper case.
  e.id = *platform::UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  // A quarter second is exact in binary, so the number prints as 787000000.25 with no rounding
  // tail.
  e.timestamp = platform::dateFromSecondsSinceReferenceDate(787'000'000.25);
  e.originalWord = "teh";
  e.correctedWord = "the";
  e.contextBefore = "go to";
  e.language = "en";
  e.cursorPosition = 9;
  return e;
}

}  // namespace

TEST(CorrectionQualityEntry, WritesTheMembersInTheFilesOrder) {
  auto skipped = sample();
  skipped.type = CorrectionType::skipped;
  skipped.skipReason = CorrectionSkipReason::ignoredCorrection;
  // The second entry shows that "skipReason" belongs between "type" and "rating".
  EXPECT_EQ(CorrectionQualityEntry::encodeFile({sample(), skipped}),
            "[{\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\"timestamp\":787000000.25,\"originalWord\":\"teh\","
            "\"correctedWord\":\"the\",\"contextBefore\":\"go to\",\"contextAfter\":\"\",\"language\":\"en\","
            "\"cursorPosition\":9,\"type\":\"autocorrected\",\"rating\":\"pending\"},"
            "{\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\"timestamp\":787000000.25,\"originalWord\":\"teh\","
            "\"correctedWord\":\"the\",\"contextBefore\":\"go to\",\"contextAfter\":\"\",\"language\":\"en\","
            "\"cursorPosition\":9,\"type\":\"skipped\",\"skipReason\":\"ignored_correction\",\"rating\":\"pending\"}]");
}

TEST(CorrectionQualityEntry, ReadsBackWhatItWroteAndRefusesUnknownValues) {
  auto reviewed = sample();
  reviewed.type = CorrectionType::reported;
  reviewed.rating = CorrectionQualityRating::bad;
  reviewed.comment = "wanted \"then\"";
  reviewed.timestamp = std::chrono::system_clock::now();
  const auto decoded = CorrectionQualityEntry::decodeFile(CorrectionQualityEntry::encodeFile({reviewed}));
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].comment, reviewed.comment);
  // The clock's fraction may not survive the trip through a double exactly. Near 800 million
  // seconds neighbouring doubles lie about 1.2e-7 apart, so 1e-6 leaves room for a few steps.
  EXPECT_NEAR(platform::secondsSinceReferenceDate(decoded[0].timestamp),
              platform::secondsSinceReferenceDate(reviewed.timestamp), 1e-6);

  const std::string good = CorrectionQualityEntry::encodeFile({sample()});
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    // Changes the first match only. If the pattern is absent, find gives npos and replace throws
    // std::out_of_range, so a stale pattern fails the test instead of leaving the good text
    // unchanged.
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // In order: unknown type, unknown rating, missing required member, unknown skip reason, and an
  // object where the array belongs. All five are still well-formed JSON, so it is the decoding
  // rules that refuse them.
  const std::string bad[] = {
      replaced("\"autocorrected\"", "\"corrected\""),
      replaced("\"pending\"", "\"unrated\""),
      replaced("\"language\":\"en\",", ""),
      replaced("\"rating\":\"pending\"", "\"rating\":\"pending\",\"skipReason\":\"because\""),
      "{}",
  };
  for (const auto& text : bad) EXPECT_ANY_THROW(CorrectionQualityEntry::decodeFile(text)) << text;
  // Members in another order, as the review may write them, are read.
  EXPECT_EQ(CorrectionQualityEntry::decodeFile(
                "[{\"rating\":\"good\",\"type\":\"skipped\",\"skipReason\":\"personal_dictionary\",\"cursorPosition\":1,"
                "\"language\":\"pl\",\"contextAfter\":\"\",\"contextBefore\":\"\",\"correctedWord\":\"b\","
                "\"originalWord\":\"a\",\"timestamp\":1,\"id\":\"e621e1f8-c36c-495a-93fc-0c247a3e6e5f\"}]")[0]
                .skipReason,
            CorrectionSkipReason::personalDictionary);
}
