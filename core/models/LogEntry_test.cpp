/*
 * Checks the log line's exact bytes, which lines are refused, how a whole file is read and how a
 * record looks as text. Lines made by encodedLine are fed back to decodeLine and decodeFile, so
 * writer and reader are held to the same form, while handwritten lines cover what the writer would
 * not produce.
 */
#include "core/models/LogEntry.h"

#include "platform/text/Dates.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace orvale;
using platform::dateFromSecondsSinceReferenceDate;
using Source = LogEntry::LogSource;
using Level = LogEntry::LogLevel;

TEST(LogEntry, RawValuesAndFileName) {
  EXPECT_EQ(platform::rawValue(Source::app), "App");
  EXPECT_EQ(platform::rawValue(Source::keyboard), "Keyboard");
  EXPECT_EQ(platform::rawValue(Level::debug), "DEBUG");
  EXPECT_EQ(platform::rawValue(Level::info), "INFO");
  EXPECT_EQ(platform::rawValue(Level::warning), "WARN");
  EXPECT_EQ(platform::rawValue(Level::error), "ERROR");
  EXPECT_EQ(sharedLogFileName, "orvale_logs.jsonl");
}

TEST(LogEntry, EncodesOneCompactLineWithEscapedLineBreaks) {
  // A half is exact in binary, so the timestamp's text and the round trip can be compared without
  // rounding.
  LogEntry e{dateFromSecondsSinceReferenceDate(787000000.5), Source::keyboard, "Audio", Level::warning,
             "first\nsecond \"quoted\""};
  const std::string line = e.encodedLine();
  EXPECT_EQ(line,
            "{\"timestamp\":787000000.5,\"source\":\"Keyboard\",\"category\":\"Audio\",\"level\":\"WARN\","
            "\"message\":\"first\\nsecond \\\"quoted\\\"\"}\n");
  // The one real line feed is the terminator; the one in the message has become a backslash and an
  // n.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  // decodeLine expects the line without its line feed, so the last character is cut off.
  auto back = LogEntry::decodeLine(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, e);
}

TEST(LogEntry, DecodingSkipsEveryLineThatIsNotAWholeRecord) {
  // Apart from the text that is not JSON at all, these are near misses: WARNING where the stored
  // form is WARN, app where it is App, a missing category, or a record cut off inside a key.
  const char* bad[] = {
      R"({"timestamp":1,"source":"App","category":"c","level":"WARNING","message":"m"})",
      R"({"timestamp":1,"source":"app","category":"c","level":"INFO","message":"m"})",
      R"({"timestamp":"2024-01-01","source":"App","category":"c","level":"INFO","message":"m"})",
      R"({"timestamp":1,"source":"App","level":"INFO","message":"m"})",
      R"({"timestamp":1,"source":"App","category":7,"level":"INFO","message":"m"})",
      R"({"timestamp":true,"source":"App","category":"c","level":"INFO","message":"m"})",
      R"([1,2,3])",
      R"({"timestamp":1,"source":"App","categ)",
      "not json",
      // Times no date can hold, as another process might write them: skipped, not a crash.
      R"({"timestamp":1e10,"source":"App","category":"c","level":"INFO","message":"m"})",
      R"({"timestamp":-1.7e12,"source":"App","category":"c","level":"INFO","message":"m"})",
      R"({"timestamp":1e999,"source":"App","category":"c","level":"INFO","message":"m"})",
  };
  for (const char* line : bad) EXPECT_FALSE(LogEntry::decodeLine(line)) << line;
  // Any key order, extra keys ignored, numbers with an exponent.
  auto ok = LogEntry::decodeLine(R"({"message":"m","extra":1,"level":"ERROR","category":"c","source":"App","timestamp":1e2})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->level, Level::error);
  EXPECT_DOUBLE_EQ(platform::secondsSinceReferenceDate(ok->timestamp), 100);
}

TEST(LogEntry, DecodesAFileSortedByTimeSkippingBadAndEmptyLines) {
  auto line = [](double t, const char* msg) {
    return LogEntry{dateFromSecondsSinceReferenceDate(t), Source::app, "c", Level::info, msg}.encodedLine();
  };
  // Records are out of time order, and b1 and b2 share the time 20 to show that ties keep their
  // file order. The record at time 5 would come first if its level were accepted, so its absence
  // from the result proves it was skipped.
  std::string file = "\n" + line(30, "c") + "garbage\n" + line(10, "a") + "\n\n" + line(20, "b1") + line(20, "b2") +
                     R"({"timestamp":5,"source":"App","category":"c","level":"WARNING","message":"x"})" "\n" +
                     line(40, "last, no line feed");
  // Removes the final line feed, so the last record ends where the contents end.
  file.pop_back();
  auto entries = LogEntry::decodeFile(file);
  std::vector<std::string> messages;
  for (const auto& e : entries) messages.push_back(e.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"a", "b1", "b2", "c", "last, no line feed"}));
  EXPECT_TRUE(LogEntry::decodeFile("").empty());
  EXPECT_TRUE(LogEntry::decodeFile("\n\n\n").empty());
}

TEST(LogEntry, FormattedLineUsesLocalTimeWithoutTheLevel) {
  // Starts from today's local date and sets the clock to 09:05:03, so the expected text holds in
  // whichever time zone the test runs.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 3;
  // Lets mktime work out daylight saving for the new hour; the flag taken from now could be wrong
  // on a day the clocks change.
  local.tm_isdst = -1;
  auto at = std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(42);
  LogEntry e{at, Source::keyboard, "Audio", Level::error, "Started"};
  EXPECT_EQ(e.formattedLine(), "[09:05:03.042] [Keyboard] [Audio] Started");
  // Unlike encodedLine, the readable form does not escape, so one record can take up several
  // lines.
  e.message = "two\nlines";
  EXPECT_EQ(e.formattedLine(), "[09:05:03.042] [Keyboard] [Audio] two\nlines");
}
