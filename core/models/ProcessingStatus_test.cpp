/*
 * Checks a processing status through its whole life: built as idle, marked completed with a text,
 * cleared after insertion, and written to and read back from JSON or stored bytes. Decoding JSON
 * text directly is strict and throws DecodingError, whereas fromStoredData turns absent or
 * unreadable data into idle. The steps return new values, so a test can compare the status before
 * and after a step. Retry progress is checked apart from this path.
 */
#include "core/models/ProcessingStatus.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;

// Step names are matched with their case: "complete" decodes in the next test, while "Complete"
// throws here.
TEST(ProcessingStatus, IdleAndItsJSON) {
  EXPECT_EQ(ProcessingStatus::idle().toJSON(),
            parseJSON(R"({"isProcessing":false,"currentStep":"idle","retryAttempt":0,"maxRetries":3,"pendingAutoInsert":false})"));
  EXPECT_EQ(displayName(ProcessingStep::idle), "Ready");
  EXPECT_EQ(icon(ProcessingStep::retrying), "arrow.clockwise");
  EXPECT_THROW(decode<ProcessingStep>(Json("Complete")), DecodingError);
}

TEST(ProcessingStatus, ReadsWhatTheAppAndTheKeyboardWrite) {
  // The app's write after a dictation.
  auto app = decodeJSONText<ProcessingStatus>(
      R"({"isProcessing":false,"currentStep":"complete","retryAttempt":1,"maxRetries":3,"errorMessage":"Network timeout",
          "pendingAutoInsert":true,"lastCompletedText":"Hello there.","lastUpdateAt":787654321.5})");
  EXPECT_TRUE(app.hasTextToInsert());
  EXPECT_EQ(app.errorMessage, "Network timeout");
  EXPECT_EQ(decode<ProcessingStatus>(app.toJSON()), app);

  // The keyboard's write: no lastUpdateAt, its own extra key.
  auto keyboard = decodeJSONText<ProcessingStatus>(
      R"({"isProcessing":false,"currentStep":"complete","retryAttempt":0,"maxRetries":3,"pendingAutoInsert":false,
          "streamingTranscript":"Hello th"})");
  // An absent optional key leaves its field empty, and a key the type does not know is ignored
  // instead of failing the decode.
  EXPECT_FALSE(keyboard.lastUpdateAt);
  EXPECT_FALSE(keyboard.hasTextToInsert());

  // Each text departs from the idle JSON in one place: an unknown step, a missing required flag, a
  // string for a boolean, and a fraction for an integer.
  for (const char* bad : {
           R"({"isProcessing":false,"currentStep":"processing","retryAttempt":0,"maxRetries":3,"pendingAutoInsert":false})",
           R"({"isProcessing":false,"currentStep":"idle","retryAttempt":0,"maxRetries":3})",
           R"({"isProcessing":"no","currentStep":"idle","retryAttempt":0,"maxRetries":3,"pendingAutoInsert":false})",
           R"({"isProcessing":false,"currentStep":"idle","retryAttempt":0.5,"maxRetries":3,"pendingAutoInsert":false})",
       })
    EXPECT_THROW(decodeJSONText<ProcessingStatus>(bad), DecodingError) << bad;
}

TEST(ProcessingStatus, StoredDataThatCannotBeReadIsIdle) {
  EXPECT_EQ(ProcessingStatus::fromStoredData(std::nullopt), ProcessingStatus::idle());
  EXPECT_EQ(ProcessingStatus::fromStoredData(bytesFromString("{not json")), ProcessingStatus::idle());
  // This is well-formed JSON with an unknown step. No field is salvaged: isProcessing is true in
  // the text, yet the result is plain idle.
  EXPECT_EQ(ProcessingStatus::fromStoredData(bytesFromString(
                R"({"isProcessing":true,"currentStep":"processing","retryAttempt":0,"maxRetries":3,"pendingAutoInsert":false})")),
            ProcessingStatus::idle());
  auto s = ProcessingStatus::idle().completed("x", dateFromSecondsSinceReferenceDate(10));
  EXPECT_EQ(ProcessingStatus::fromStoredData(s.toStoredData()), s);
}

TEST(ProcessingStatus, HandOverOfTheWaitingText) {
  auto before = ProcessingStatus::idle();
  before.retryAttempt = 2;
  before.errorMessage = "Retrying after timeout";
  before.isProcessing = true;
  const Date now = dateFromSecondsSinceReferenceDate(787654321);

  // Completing ends the processing state but carries the retry count and error message over from
  // the earlier status.
  auto done = before.completed("Final text.", now);
  EXPECT_FALSE(done.isProcessing);
  EXPECT_EQ(done.currentStep, ProcessingStep::complete);
  EXPECT_TRUE(done.hasTextToInsert());
  EXPECT_EQ(done.lastUpdateAt, now);
  EXPECT_EQ(done.retryAttempt, 2);
  EXPECT_EQ(done.errorMessage, "Retrying after timeout");

  // Insertion removes the flag and the text together, and leaves the step and the time of the last
  // update alone.
  auto inserted = done.afterInsertion();
  EXPECT_FALSE(inserted.pendingAutoInsert);
  EXPECT_FALSE(inserted.lastCompletedText);
  EXPECT_EQ(inserted.currentStep, ProcessingStep::complete);
  EXPECT_EQ(inserted.lastUpdateAt, now);

  // An empty text still raises the pending flag, so the flag alone does not mean that there is
  // something to insert.
  auto emptyText = ProcessingStatus::idle().completed("", now);
  EXPECT_TRUE(emptyText.pendingAutoInsert);
  EXPECT_FALSE(emptyText.hasTextToInsert());

  auto later = done;
  later.lastUpdateAt = dateFromSecondsSinceReferenceDate(787654322);
  EXPECT_NE(later, done);
}

// A limit of zero or below gives 0 instead of a division. The ratio is not capped: attempt 5 of 4
// gives 1.25.
TEST(ProcessingStatus, RetryProgress) {
  ProcessingStatus s;
  s.retryAttempt = 5;
  s.maxRetries = 0;
  EXPECT_EQ(s.retryProgress(), 0);
  s.maxRetries = -1;
  EXPECT_EQ(s.retryProgress(), 0);
  s.maxRetries = 4;
  EXPECT_DOUBLE_EQ(s.retryProgress(), 1.25);
  s.retryAttempt = 1;
  s.maxRetries = 3;
  EXPECT_DOUBLE_EQ(s.retryProgress(), 1.0 / 3);
}
