/*
 * Reads a stored queue of failed recordings, checks that it is written back unchanged, and tries
 * out damaged records, the retry rule and the age. One sample queue serves all the tests: its
 * first record has every optional field set, its second has none.
 */
#include "core/models/PendingAudio.h"

#include "core/models/ModelTestSupport.h"

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::expectAllRejected;
using orvale::testing::keysOf;

namespace {
// As the app keeps the queue under "pendingAudioQueue".
const char* kQueue = R"([
 {"id":"5B6D2C1A-7E8F-4A9B-8C0D-1E2F3A4B5C6D","audioFileURL":"file:///home/me/.local/share/orvale/group.marrowfield.orvale/pending/Recording%201.m4a",
  "createdAt":787000000.75,"duration":12.5,"mode":"email","translateEnabled":true,"targetLanguage":"de",
  "customTemplateId":"C56A4180-65AA-42EC-A945-5FD21DEC0538","status":"partialSuccess","rawTranscription":"hello there",
  "retryCount":2,"lastError":"The request timed out.","lastAttemptAt":787000100},
 {"id":"6B6D2C1A-7E8F-4A9B-8C0D-1E2F3A4B5C6D","audioFileURL":"file:///tmp/b.m4a","createdAt":787000200,"duration":3,
  "mode":"raw","translateEnabled":false,"status":"pending","retryCount":0}])";
}  // namespace

TEST(PendingAudio, ReadsTheQueueAndRoundTrips) {
  auto queue = decodeJSONText<std::vector<PendingAudio>>(kQueue);
  ASSERT_EQ(queue.size(), 2u);
  const auto& full = queue[0];
  // The "%20" of the URL becomes a space in the path; the comparison further down checks that
  // writing turns it back into the same text.
  EXPECT_EQ(full.audioFileURL, "/home/me/.local/share/orvale/group.marrowfield.orvale/pending/Recording 1.m4a");
  EXPECT_EQ(full.mode, FormattingMode::email);
  EXPECT_EQ(full.targetLanguage, Language::german);
  EXPECT_EQ(full.status, PendingAudioStatus::partialSuccess);
  EXPECT_EQ(full.retryCount, 2);
  Json out = full.toJSON();
  EXPECT_TRUE(out["audioFileURL"].is_string());
  EXPECT_EQ(out["audioFileURL"], parseJSON(kQueue)[0]["audioFileURL"]);
  EXPECT_EQ(decode<PendingAudio>(out), full);

  // Exactly the required keys remain, in alphabetical order; an optional written as null would add
  // a key and fail here.
  EXPECT_EQ(keysOf(queue[1].toJSON()), (std::vector<std::string>{"audioFileURL", "createdAt", "duration", "id", "mode",
                                                                 "retryCount", "status", "translateEnabled"}));
  EXPECT_EQ(decode<PendingAudio>(queue[1].toJSON()), queue[1]);
}

TEST(PendingAudio, RejectsBadRecords) {
  // The record without optional fields, so each case below has a single thing wrong with it.
  Json good = parseJSON(kQueue)[1];
  // Both helpers work on a copy of `good`, so no case affects the next.
  auto with = [&](const char* key, Json value) {
    Json j = good;
    j[key] = std::move(value);
    return dumpJSON(j);
  };
  auto without = [&](const char* key) {
    Json j = good;
    j.erase(key);
    return dumpJSON(j);
  };
  // The second value of each pair is the key at fault. Raw values must match exactly, so
  // "partial_success" and "Email" fail, and a language goes by its code, not its English name.
  // Optional fields may be missing, but a wrong value in one still fails the record.
  expectAllRejected<PendingAudio>({
      {without("retryCount"), "retryCount"},
      {without("translateEnabled"), "translateEnabled"},
      {with("status", "partial_success"), "status"},
      {with("mode", "Email"), "mode"},
      {with("targetLanguage", "english"), "targetLanguage"},
      {with("audioFileURL", "/tmp/b.m4a"), "audioFileURL"},
      {with("audioFileURL", Json::object({{"relative", "file:///tmp/b.m4a"}})), "audioFileURL"},
      {with("customTemplateId", "C56A4180"), "customTemplateId"},
      {with("duration", "3"), "duration"},
  });
  // One bad record leaves the whole queue unread.
  Json queue = parseJSON(kQueue);
  // The first record stays valid, so the exception comes from the second one alone.
  queue[1].erase("status");
  EXPECT_THROW(decode<std::vector<PendingAudio>>(queue), DecodingError);
}

TEST(PendingAudio, RetryAndAge) {
  auto p = decodeJSONText<std::vector<PendingAudio>>(kQueue)[1];
  struct Case {
    PendingAudioStatus status;
    bool canRetry;
  };
  for (auto c : {Case{PendingAudioStatus::pending, true}, Case{PendingAudioStatus::processing, false},
                 Case{PendingAudioStatus::partialSuccess, true}, Case{PendingAudioStatus::failed, true}}) {
    p.status = c.status;
    // A high count shows that the status alone decides; there is no upper limit on attempts.
    p.retryCount = 99;
    EXPECT_EQ(p.canRetry(), c.canRetry) << rawValue(c.status);
  }
  // Passing the time in keeps the result independent of the clock: 90 seconds after creation gives
  // 90.0.
  EXPECT_DOUBLE_EQ(p.age(p.createdAt + std::chrono::seconds(90)), 90.0);
  EXPECT_FALSE(fromRawValue<PendingAudioStatus>("Failed"));
}
