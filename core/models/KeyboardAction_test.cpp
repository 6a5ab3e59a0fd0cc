/*
 * Tests keyboard requests and results, chiefly their JSON form. A sample request is read, written
 * back and damaged one key at a time, to show which input is accepted. The factory tests look at
 * the keys that come out, which reveals fields set by mistake as well as missing ones. The last
 * two tests cover the type and status tables and the result with its success rule.
 */
#include "core/models/KeyboardAction.h"

#include "core/models/ModelTestSupport.h"

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::expectAllRejected;
using orvale::testing::keysOf;

namespace {
// As a requester writes "keyboardCurrentAction".
const char* kRequest = R"({"id":"2C1F7E0A-9B3D-4C5E-8F6A-7B8C9D0E1F2A","type":"aiProcess","timestamp":787000000.5,
  "sourceAppURLScheme":"whatsapp://","sourceAppBundleId":"net.whatsapp.WhatsApp","sourceAppName":"WhatsApp",
  "autoReturnRequested":true,"translateEnabled":true,"targetLanguage":"es","textToProcess":"see you at 5",
  "contextId":"3C1F7E0A-9B3D-4C5E-8F6A-7B8C9D0E1F2A","contextName":"Casual","futureField":[1]})";
}  // namespace

// A request must survive reading and writing with nothing changed but the loss of keys the struct
// does not know.
TEST(KeyboardAction, ReadsARequestAndWritesItBack) {
  auto a = decodeJSONText<KeyboardAction>(kRequest);
  EXPECT_EQ(a.type, KeyboardActionType::aiProcess);
  EXPECT_EQ(a.targetLanguage, Language::spanish);
  EXPECT_EQ(a.sourceAppName, "WhatsApp");
  EXPECT_FALSE(a.formattingMode);
  // Compared as parsed values, so the line breaks in the sample do not matter. The unknown key is
  // taken out first, since reading skips it and nothing can write it back.
  Json expected = parseJSON(kRequest);
  expected.erase("futureField");
  EXPECT_EQ(a.toJSON(), expected);
  // This is also the smallest request that is accepted: just the five required keys. The type is
  // edit, yet originalText may be missing.
  EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(decodeJSONText<KeyboardAction>(
                       R"({"id":"2C1F7E0A-9B3D-4C5E-8F6A-7B8C9D0E1F2A","type":"edit","timestamp":0,"autoReturnRequested":false,"translateEnabled":false})")
                                                 .timestamp),
                   0.0)
      << "0 is 2001-01-01, not 1970";
}

TEST(KeyboardAction, RejectsMissingRequiredKeysAndUnknownRawValues) {
  // Each row alters or removes one key of a request known to be good, so a rejection can come from
  // that key alone. The helpers work on a copy and leave the base intact for the next row.
  Json good = parseJSON(kRequest);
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
  // Enum values must match their stored form exactly: "AIProcess" fails by its case, and "spanish"
  // fails because the stored form is the code "es". A key that may be absent must still be valid
  // when present, as formattingMode, contextId and textToProcess show.
  expectAllRejected<KeyboardAction>({
      {without("translateEnabled"), "translateEnabled"},
      {without("autoReturnRequested"), "autoReturnRequested"},
      {without("timestamp"), "timestamp"},
      {with("type", "AIProcess"), "type"},
      {with("formattingMode", "Formal"), "formattingMode"},
      {with("targetLanguage", "spanish"), "targetLanguage"},
      {with("contextId", "not-a-uuid"), "contextId"},
      {with("textToProcess", 5), "textToProcess"},
  });
}

TEST(KeyboardAction, FactoriesFillOnlyTheirFields) {
  // Taken before the first factory call, so that call's timestamp cannot be earlier.
  auto before = std::chrono::system_clock::now();
  auto tethra = KeyboardAction::enableTethra(std::nullopt, false);
  // The barest request: no source app and no payload. The two bools appear although both are
  // false; an absent optional would leave no key.
  EXPECT_EQ(keysOf(tethra.toJSON()),
            (std::vector<std::string>{"autoReturnRequested", "id", "timestamp", "translateEnabled", "type"}));
  EXPECT_EQ(tethra.toJSON()["type"], "enableTethra");
  EXPECT_GE(tethra.timestamp, before);

  // A source app with a gap: the scheme and name are written, the missing bundle id leaves no key.
  auto edit = KeyboardAction::edit("teh text", std::nullopt, KeyboardAction::SourceApp{"notes://", std::nullopt, "Notes"}, true);
  Json e = edit.toJSON();
  EXPECT_FALSE(e.contains("formattingMode"));
  EXPECT_FALSE(e.contains("targetLanguage"));
  EXPECT_FALSE(e.contains("sourceAppBundleId"));
  EXPECT_EQ(e["translateEnabled"], false);
  EXPECT_EQ(e["sourceAppURLScheme"], "notes://");
  EXPECT_EQ(e["originalText"], "teh text");

  auto ai = KeyboardAction::aiProcess("t", UUID::random(), "Work", UUID::random(), "Summarise", false, std::nullopt,
                                      std::nullopt, false);
  EXPECT_FALSE(ai.formattingMode) << "AI processing never carries a formatting mode";
  EXPECT_EQ(ai.powerModeName, "Summarise");

  auto t = KeyboardAction::transcription(FormattingMode::formal, true, Language::french, std::nullopt, std::nullopt, true);
  EXPECT_EQ(t.toJSON()["formattingMode"], "formal");
  // The language is stored by its raw value, not by its enumerator name.
  EXPECT_EQ(t.toJSON()["targetLanguage"], "fr");
  // Two calls must never share an id, since a result refers to its request through actionId. The
  // empty braces stand for absent optionals.
  EXPECT_NE(t.id, KeyboardAction::transcription(FormattingMode::raw, false, {}, {}, {}, false).id);

  auto p = KeyboardAction::prediction("I think we", std::nullopt, "Work", std::nullopt, false);
  EXPECT_EQ(p.typingContext, "I think we");
  EXPECT_EQ(keysOf(p.toJSON()), (std::vector<std::string>{"activeContextName", "autoReturnRequested", "id", "timestamp",
                                                          "translateEnabled", "type", "typingContext"}));
  // The JSON forms are compared because KeyboardAction declares no equality operator.
  // KeyboardActionResult has one, so its test compares the objects themselves.
  EXPECT_EQ(decode<KeyboardAction>(p.toJSON()).toJSON(), p.toJSON());
}

TEST(KeyboardAction, TypeAndStatusTables) {
  struct Case {
    KeyboardActionType t;
    const char* name;
    const char* processing;
    const char* completed;
    const char* icon;
    bool tethra;
  };
  const Case cases[] = {
      {KeyboardActionType::transcription, "Recording", "Transcribing...", "Transcription complete", "waveform", true},
      {KeyboardActionType::edit, "Editing", "Editing text...", "Edit complete", "pencil", true},
      {KeyboardActionType::aiProcess, "Processing", "Processing with AI...", "Processing complete", "sparkles", true},
      {KeyboardActionType::prediction, "Predicting", "Generating predictions...", "Predictions ready", "text.bubble", true},
      {KeyboardActionType::enableTethra, "Enabling Tethra", "Starting Tethra...", "Tethra active", "link", false},
  };
  // Fails when a type is added without a row here, so a new type cannot slip through unchecked.
  ASSERT_EQ(allCases<KeyboardActionType>().size(), std::size(cases));
  for (const auto& c : cases) {
    EXPECT_EQ(displayName(c.t), c.name);
    EXPECT_EQ(processingMessage(c.t), c.processing);
    EXPECT_EQ(completedMessage(c.t), c.completed);
    EXPECT_EQ(icon(c.t), c.icon);
    EXPECT_EQ(requiresTethra(c.t), c.tethra);
    EXPECT_TRUE(supportsAutoReturn(c.t));
  }
  using S = KeyboardActionStatus;
  for (auto s : allCases<S>()) {
    // The active states are listed again by hand instead of being taken from isActive, so a status
    // moved to the wrong group shows up as a difference.
    bool active = s == S::pending || s == S::starting || s == S::recording || s == S::processing || s == S::streaming;
    EXPECT_EQ(isActive(s), active) << rawValue(s);
    EXPECT_EQ(shouldShowOverlay(s), active && s != S::pending) << rawValue(s);
  }
  EXPECT_FALSE(fromRawValue<S>("Complete"));
}

// Covers a result as stored, its round trip and the two conditions of isSuccess.
TEST(KeyboardActionResult, RoundTripSuccessAndRejection) {
  // As the app writes "keyboardActionResult" after an AI processing request.
  auto r = decodeJSONText<KeyboardActionResult>(R"({"actionId":"2C1F7E0A-9B3D-4C5E-8F6A-7B8C9D0E1F2A","type":"aiProcess",
    "status":"complete","timestamp":787000003.25,"resultText":"Nos vemos a las 5","duration":2.75})");
  EXPECT_TRUE(r.isSuccess());
  EXPECT_EQ(keysOf(r.toJSON()),
            (std::vector<std::string>{"actionId", "duration", "resultText", "status", "timestamp", "type"}));
  EXPECT_EQ(decode<KeyboardActionResult>(r.toJSON()), r);
  // The status is still complete, so the message alone turns success off. It is then cleared so
  // that the next check depends on the status alone.
  r.errorMessage = "partial";
  EXPECT_FALSE(r.isSuccess());
  r.errorMessage.reset();
  r.status = KeyboardActionStatus::error;
  EXPECT_FALSE(r.isSuccess());
  // An error result may carry predictions as well: the struct does not tie its payload to the
  // status, and all of it is kept.
  r.predictions = std::vector<std::string>{"a", "b"};
  EXPECT_EQ(decode<KeyboardActionResult>(r.toJSON()), r);

  const std::string id = R"("actionId":"2C1F7E0A-9B3D-4C5E-8F6A-7B8C9D0E1F2A")";
  // The first and last rows leave out a required key, the second has an unknown status, and the
  // third gives a plain string where a list is expected.
  expectAllRejected<KeyboardActionResult>({
      {"{" + id + R"(,"type":"aiProcess","timestamp":1})", "status"},
      {"{" + id + R"(,"type":"aiProcess","status":"done","timestamp":1})", "status"},
      {"{" + id + R"(,"type":"aiProcess","status":"complete","timestamp":1,"predictions":"a"})", "predictions"},
      {R"({"type":"aiProcess","status":"complete","timestamp":1})", "actionId"},
  });
}
