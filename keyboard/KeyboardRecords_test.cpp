/*
 * Checks how the keyboard's records read JSON, write it back and word themselves for display. The
 * JSON cases decode literal text and expect a DecodingError when a required key is missing or an
 * enum value is unknown. The wording cases build a record in memory and compare exact strings,
 * chiefly at the lengths and ages where the text changes. The cases share no state, so each can
 * run alone.
 */
#include "keyboard/AppGroupRecords.h"
#include "keyboard/ClipboardHistoryRecord.h"
#include "keyboard/ClipboardItem.h"
#include "keyboard/KeyboardProcessingStatus.h"
#include "keyboard/KeyboardTethraApp.h"
#include "keyboard/UndoItem.h"
#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::keyboard;
namespace json = orvale::platform::json;

TEST(KeyboardProcessingStatusTest, ReadsTheAppsStatusAndWritesOnlyItsOwnKeys) {
  auto s = json::decodeJSONText<KeyboardProcessingStatus>(
      R"({"isProcessing":true,"currentStep":"complete","retryAttempt":1,"maxRetries":3,"pendingAutoInsert":true,
          "lastCompletedText":"hi","lastUpdateAt":800000000.5})");
  EXPECT_TRUE(s.pendingAutoInsert);
  EXPECT_EQ(s.lastCompletedText, "hi");
  auto written = json::encode(s);
  // A key the reader does not know is lost on rewriting, and an absent optional is left out
  // instead of being written as null.
  EXPECT_FALSE(written.contains("lastUpdateAt"));
  EXPECT_FALSE(written.contains("errorMessage"));
  // The written form must satisfy the reader's own required keys, so the round trip gives back an
  // equal value.
  EXPECT_EQ(json::decode<KeyboardProcessingStatus>(written), s);

  // Only pendingAutoInsert is missing here, which is enough to reject the whole status.
  EXPECT_THROW(json::decodeJSONText<KeyboardProcessingStatus>(
                   R"({"isProcessing":true,"currentStep":"idle","retryAttempt":0,"maxRetries":3})"),
               json::DecodingError);
}

TEST(KeyboardProcessingStatusTest, EqualityComparesAllEightFields) {
  KeyboardProcessingStatus a, b;
  EXPECT_EQ(a, b);
  b.streamingTranscript = "";
  EXPECT_NE(a, b);  // absent and empty differ
  a.streamingTranscript = "";
  // The transcripts are equal again at this point, so only lastCompletedText can make the two
  // differ.
  a.lastCompletedText = "x";
  EXPECT_NE(a, b);
}

TEST(KeyboardProcessingStatusTest, BannerTextsByStep) {
  auto text = [](std::string step, std::optional<std::string> transcript = std::nullopt,
                 std::optional<std::string> error = std::nullopt) {
    // maxRetries keeps its default of 3, so the attempt number 2 set below reads as "Retry
    // 2/3...".
    KeyboardProcessingStatus s;
    s.currentStep = std::move(step);
    s.retryAttempt = 2;
    s.streamingTranscript = std::move(transcript);
    s.errorMessage = std::move(error);
    return s.displayText();
  };
  const std::string fifty(50, 'a');
  EXPECT_EQ(text("streaming"), "Listening...");
  EXPECT_EQ(text("streaming", ""), "Listening...");
  // Exactly 50 characters stay whole; the 51st is what brings the cut and the dots.
  EXPECT_EQ(text("streaming", fifty), fifty);
  EXPECT_EQ(text("streaming", fifty + "b"), fifty + "...");
  EXPECT_EQ(text("transcribing"), "Transcribing...");
  EXPECT_EQ(text("formatting"), "Formatting...");
  EXPECT_EQ(text("translating"), "Translating...");
  EXPECT_EQ(text("retrying"), "Retry 2/3...");
  EXPECT_EQ(text("complete"), "Done!");
  EXPECT_EQ(text("failed"), "Failed");
  EXPECT_EQ(text("failed", std::nullopt, "No network"), "No network");
  EXPECT_EQ(text("idle"), "");
  // Step names match by exact case, so "Complete" counts as unknown and gives no text.
  EXPECT_EQ(text("Complete"), "");
}

TEST(KeyboardTethraAppTest, OptionalKeysMayBeMissingButNameIsRequired) {
  auto apps = json::decodeJSONText<std::vector<KeyboardTethraApp>>(R"([{"bundleId":"a.b","name":"A"}])");
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_FALSE(apps[0].urlScheme);
  EXPECT_FALSE(apps[0].iconName);
  // The second app has no name, and that one bad element fails the whole list; the valid first app
  // is not returned.
  EXPECT_THROW(json::decodeJSONText<std::vector<KeyboardTethraApp>>(R"([{"bundleId":"a.b","name":"A"},{"bundleId":"c"}])"),
               json::DecodingError);
}

TEST(ClipboardItemTest, DatesSince2001AndUpperCaseIdsReadInEitherCase) {
  auto item = json::decodeJSONText<ClipboardItem>(
      R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","text":"t","timestamp":1.5,"source":"system","isPinned":true})");
  EXPECT_EQ(platform::secondsSinceReferenceDate(item.timestamp), 1.5);
  EXPECT_EQ(item.source, ClipboardItemSource::system);
  auto j = json::encode(item);
  // The id was read in lower case and is written in upper case.
  EXPECT_EQ(j["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(j["timestamp"], 1.5);
  // The five keys are id, text, timestamp, source and isPinned.
  EXPECT_EQ(j.size(), 5u);
  // One unknown source makes the whole list unreadable.
  EXPECT_THROW(json::decodeJSONText<std::vector<ClipboardItem>>(
                   R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"t","timestamp":1,"source":"system","isPinned":true},
                       {"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5A","text":"t","timestamp":1,"source":"web","isPinned":true}])"),
               json::DecodingError);
}

TEST(ClipboardItemTest, PreviewAndAgeTexts) {
  ClipboardItem item;
  // Blanks at both ends are not counted: the 51 letters left exceed 50, so 47 of them and three
  // dots make a preview of 50 characters.
  item.text = "  " + std::string(51, 'x') + "\n";
  EXPECT_EQ(item.previewText(), std::string(47, 'x') + "...");
  // Exactly 50 characters is the longest text shown uncut.
  item.text = std::string(50, 'y');
  EXPECT_EQ(item.previewText(), item.text);

  const platform::Date now = platform::dateFromSecondsSince1970(2'000'000'000);
  struct Case {
    double age;
    const char* text;
  };
  // The ages sit on both sides of each unit change. Units are rounded down: 3599 seconds is 59
  // whole minutes, and three days and five seconds is still "3d ago".
  for (auto c : {Case{0, "Just now"}, Case{59, "Just now"}, Case{60, "1m ago"}, Case{3599, "59m ago"},
                 Case{3600, "1h ago"}, Case{86399, "23h ago"}, Case{86400, "1d ago"}, Case{3 * 86400 + 5, "3d ago"}}) {
    // The age is a double, and chrono does not turn a floating-point duration into a whole-number
    // one without a cast.
    item.timestamp = now - std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(c.age));
    EXPECT_EQ(item.timeAgoText(now), c.text) << c.age;
  }
}

TEST(ClipboardHistoryRecordTest, ReadsOnlyItsThreeKeys) {
  auto records = json::decodeJSONText<std::vector<ClipboardHistoryRecord>>(
      R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"final","rawTranscribedText":"raw","timestamp":10,"mode":"raw"}])");
  // The final text is taken, not the raw transcription beside it; the additional keys do no harm.
  EXPECT_EQ(records.at(0).text, "final");
  // The timestamp is missing, so the record is refused.
  EXPECT_THROW(json::decodeJSONText<std::vector<ClipboardHistoryRecord>>(R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"x"}])"),
               json::DecodingError);
}

TEST(UndoItemTest, DescribesItselfByKindAndLength) {
  EXPECT_EQ(UndoItem::deletion("ab").description(), "deletion(2 chars)");
  // The é takes two bytes in UTF-8 but counts as one character, hence 5 and not 6.
  EXPECT_EQ(UndoItem::aiOperation("héllo").description(), "aiOperation(5 chars)");
}

TEST(SimpleAIProviderConfigTest, TheMarkerOrAnOnDeviceEngineMakesItUsable) {
  struct Case {
    const char* provider;
    const char* marker;
    bool usable;
  };
  // With an empty marker only the engine name decides: three of these names pass without one,
  // while "openai" and "local" do not.
  for (auto c : {Case{"openai", "configured", true}, Case{"openai", "", false}, Case{"applespeech", "", true},
                 Case{"whisperkit", "", true}, Case{"parakeetMLX", "", true}, Case{"local", "", false}}) {
    SimpleAIProviderConfig config{c.provider, c.marker, std::nullopt, {"transcription"}};
    EXPECT_EQ(config.isUsable(), c.usable) << c.provider << " '" << c.marker << "'";
  }
  EXPECT_THROW(json::decodeJSONText<SimpleAIProviderConfig>(R"({"provider":"openai","usageCategories":[]})"),
               json::DecodingError);
}
