/*
 * Tests how TranscriptionRecord is read, written, compared and built, along with the raw values
 * and texts of the source and retention enumerations. Two JSON literals are the base: a full
 * record with nested objects, and an early one with only the required keys. Most failure cases are
 * made by changing one key of the early record, so the reported path can be tied to that key.
 * Since the record's own equality sees only the id, contents are compared through their JSON or
 * field by field.
 */
#include "core/models/TranscriptionRecord.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;

namespace {

// A voice edit as the current app writes it, with nested cost, metadata and edit details.
const char* kFullRecord = R"({
  "id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301",
  "rawTranscribedText":"make it more polite",
  "text":"Could you please send me the report?",
  "mode":"formal","provider":"openai","timestamp":787654321.5,"duration":3.4,"translated":true,
  "targetLanguage":"arz",
  "powerModeId":"9B2D1C3E-5F6A-4B7C-8D9E-0F1A2B3C4D5E","powerModeName":"Polisher",
  "contextId":"8F14E45F-CEEA-467F-A0E6-7E3E2F1A2B3C","contextName":"Work","contextIcon":"briefcase.fill",
  "estimatedCost":0.0123,
  "costBreakdown":{"transcriptionCost":0.01,"formattingCost":0.0023,"inputTokens":120,"outputTokens":30},
  "processingMetadata":{"steps":[],"totalProcessingTime":1.5},
  "editContext":{"originalText":"send me the report","instructions":"make it more polite",
                 "parentEntryId":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
  "source":"edit",
  "globalMemoryEnabled":true,"contextMemoryEnabled":true,"powerModeMemoryEnabled":false,
  "usedForGlobalMemory":true,"usedForContextMemory":false,"usedForPowerModeMemory":false
})";

// A record from an early version: the seven keys it always had, nothing else.
const char* kEarlyRecord = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"Hello world","mode":"raw",
  "provider":"deepgram","timestamp":700000000,"duration":2,"translated":false})";

// Parses the base text anew on each call, so cases cannot affect one another. The key is added or
// replaced, and `value` may be of any JSON type, including null.
Json withKey(const char* base, const std::string& key, const Json& value) {
  Json j = parseJSON(base);
  j[key] = value;
  return j;
}

Json withoutKey(const char* base, const std::string& key) {
  Json j = parseJSON(base);
  j.erase(key);
  return j;
}

// Field-by-field comparison: the record's own == looks at the id alone.
void expectSameFields(const TranscriptionRecord& a, const TranscriptionRecord& b) {
  // Covers every field that toJSON writes, so a new field is compared once it is written there.
  // Both records need finite numbers, or toJSON throws before anything is compared.
  EXPECT_EQ(a.toJSON(), b.toJSON());
}

}  // namespace

TEST(TranscriptionRecord, ReadsAFullRecordAndWritesItBack) {
  auto r = decodeJSONText<TranscriptionRecord>(kFullRecord);
  EXPECT_EQ(r.mode, FormattingMode::formal);
  EXPECT_EQ(r.targetLanguage, Language::egyptianArabic);
  EXPECT_EQ(r.source, TranscriptionSource::edit);
  // ASSERT ends the test here, because the next line dereferences the edit context.
  ASSERT_TRUE(r.editContext);
  // The literal holds this id in lower case; reading accepts that, and the printed form is upper
  // case.
  EXPECT_EQ(r.editContext->parentEntryId->uuidString(), "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
  EXPECT_EQ(r.costBreakdown->inputTokens, 120);
  EXPECT_TRUE(r.isEditOperation());
  EXPECT_FALSE(r.hasProcessingDetails()) << "metadata with no steps";
  EXPECT_TRUE(r.usedForGlobalMemory);

  Json out = r.toJSON();
  EXPECT_EQ(out["editContext"]["parentEntryId"], "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
  // Reads the written form again, so a key that is spelled differently by the writer and the
  // reader shows up as a lost or refused field.
  auto back = decode<TranscriptionRecord>(out);
  expectSameFields(back, r);
  Json expected = parseJSON(kFullRecord);  // identifiers are written upper-case
  expected["editContext"]["parentEntryId"] = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
  // Compares the whole document, so a dropped key and an unexpected extra one both fail.
  EXPECT_EQ(out, expected);
}

TEST(TranscriptionRecord, OlderRecordsReadWithDefaults) {
  auto r = decodeJSONText<TranscriptionRecord>(kEarlyRecord);
  EXPECT_EQ(r.rawTranscribedText, "Hello world");
  // Follows from the fallback: the raw text was copied from `text`, so the two cannot differ.
  EXPECT_FALSE(r.hasTransformation());
  EXPECT_EQ(r.source, TranscriptionSource::app);
  EXPECT_FALSE(r.globalMemoryEnabled || r.contextMemoryEnabled || r.powerModeMemoryEnabled ||
               r.usedForGlobalMemory || r.usedForContextMemory || r.usedForPowerModeMemory);
  EXPECT_FALSE(r.targetLanguage);

  // Written back: the seven required keys, rawTranscribedText, source and the six flags.
  Json out = r.toJSON();
  // Seven required keys, the raw text, the source and six flags make 15. Absent optionals add
  // nothing.
  EXPECT_EQ(out.size(), 15u);
  for (const char* key : {"id", "text", "mode", "provider", "timestamp", "duration", "translated",
                          "rawTranscribedText", "source", "globalMemoryEnabled", "contextMemoryEnabled",
                          "powerModeMemoryEnabled", "usedForGlobalMemory", "usedForContextMemory",
                          "usedForPowerModeMemory"})
    EXPECT_TRUE(out.contains(key)) << key;
  // Searching the whole text works because none of this record's strings contains the word "null".
  EXPECT_EQ(dumpJSON(out).find("null"), std::string::npos);

  // Null reads like a missing key; unknown keys are ignored.
  Json nulls = parseJSON(kEarlyRecord);
  // Covers both kinds of tolerant key: those with a default, such as source, and a plain optional,
  // contextName.
  nulls["source"] = nullptr;
  nulls["rawTranscribedText"] = nullptr;
  nulls["contextName"] = nullptr;
  nulls["usedForGlobalMemory"] = nullptr;
  // The nested braces build an object, {"x": 1}, so a whole unknown structure has to be skipped,
  // not just a simple value.
  nulls["addedInAFutureVersion"] = {{"x", 1}};
  auto n = decode<TranscriptionRecord>(nulls);
  EXPECT_EQ(n.source, TranscriptionSource::app);
  EXPECT_EQ(n.rawTranscribedText, "Hello world");
  EXPECT_FALSE(n.contextName);
  // Equal to the record read without these keys, so neither the nulls nor the unknown key left a
  // trace.
  expectSameFields(n, r);
}

// Each case breaks one thing and names the path that the error must report, with dots leading into
// nested objects.
TEST(TranscriptionRecord, UnreadableRecords) {
  struct Case {
    Json json;
    const char* path;
  };
  // Values are not converted or guessed: the string "2" is no number, 1 is no boolean, and "Raw"
  // is not "raw". "openAI" is the enumerator's name, while the stored form is "openai". An
  // optional object may be absent, but once present it needs its own required keys.
  const Case cases[] = {
      {withoutKey(kEarlyRecord, "translated"), "translated"},
      {withoutKey(kEarlyRecord, "id"), "id"},
      {withKey(kEarlyRecord, "duration", "2"), "duration"},
      {withKey(kEarlyRecord, "timestamp", nullptr), "timestamp"},
      {withKey(kEarlyRecord, "id", "not-a-uuid"), "id"},
      {withKey(kEarlyRecord, "mode", "Raw"), "mode"},
      {withKey(kEarlyRecord, "provider", "openAI"), "provider"},
      {withKey(kEarlyRecord, "source", "share"), "source"},
      {withKey(kEarlyRecord, "targetLanguage", "english"), "targetLanguage"},
      {withKey(kEarlyRecord, "globalMemoryEnabled", 1), "globalMemoryEnabled"},
      {withKey(kEarlyRecord, "rawTranscribedText", 5), "rawTranscribedText"},
      {withKey(kEarlyRecord, "costBreakdown", Json{{"transcriptionCost", 0.1}}), "costBreakdown.formattingCost"},
      {withKey(kEarlyRecord, "processingMetadata", Json{{"steps", Json::array()}}), "processingMetadata.totalProcessingTime"},
      {withKey(kEarlyRecord, "editContext", Json{{"originalText", "a"}}), "editContext.instructions"},
      {withKey(kEarlyRecord, "sentencePredictionContext", Json{{"typingContext", "a"}, {"prompt", "p"}}),
       "sentencePredictionContext.predictions"},
  };
  for (const auto& c : cases) {
    try {
      decode<TranscriptionRecord>(c.json);
      // Reached only if decoding returned normally, which means a broken record was accepted.
      ADD_FAILURE() << "accepted " << dumpJSON(c.json);
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.path(), c.path) << e.what();
    }
  }
}

TEST(TranscriptionRecord, NumbersJSONCannotHoldAreRefusedNotWrittenAsNull) {
  auto r = decodeJSONText<TranscriptionRecord>(kEarlyRecord);
  r.duration = std::nan("");
  EXPECT_THROW(r.toJSON(), RecordEncodingError);
  // Made finite again, so that the cost is the only bad number left and the path below can only
  // refer to it.
  r.duration = 1;
  r.costBreakdown = CostBreakdown::make(INFINITY, 0, std::nullopt, std::nullopt, std::nullopt);
  try {
    r.toJSON();
    ADD_FAILURE();
  } catch (const RecordEncodingError& e) {
    // The path leads into the nested object, which shows that the check goes deeper than the
    // record's own fields.
    EXPECT_EQ(e.path(), "costBreakdown.transcriptionCost");
  }
}

TEST(TranscriptionRecord, IdentityIsTheIdAlone) {
  auto a = decodeJSONText<TranscriptionRecord>(kEarlyRecord);
  auto b = a;
  b.text = "Something else";
  EXPECT_EQ(a, b);
  // Equal records must have equal hashes, or unordered containers could hold both; the hash
  // therefore uses the id alone too.
  EXPECT_EQ(std::hash<TranscriptionRecord>{}(a), std::hash<TranscriptionRecord>{}(b));
  auto c = a;
  c.id = UUID::random();
  EXPECT_NE(a, c);
  std::unordered_set<TranscriptionRecord> set{a, b, c};
  // Three records go in and two remain: `b` has the same id as `a` and is dropped despite its
  // different text.
  EXPECT_EQ(set.size(), 2u);
}

TEST(TranscriptionRecord, InitialiserAndComputedMembers) {
  // A fixed moment, so the test does not depend on the clock.
  const auto now = dateFromSecondsSinceReferenceDate(787654321);
  auto r = TranscriptionRecord::make(UUID::random(), std::nullopt, "Hi", FormattingMode::raw, AIProvider::openAI, now,
                                     1.0, false);
  EXPECT_EQ(r.rawTranscribedText, "Hi");
  EXPECT_FALSE(r.formattingWasApplied());
  // The mode stays raw, so the power mode alone has to turn formattingWasApplied() to true.
  r.powerModeId = UUID::random();
  EXPECT_TRUE(r.formattingWasApplied());
  for (auto m : {FormattingMode::email, FormattingMode::formal, FormattingMode::casual}) {
    // Raw and delivered text differ by a capital and a full stop, which is enough to count as a
    // transformation.
    auto f = TranscriptionRecord::make(UUID::random(), "hi", "Hi.", m, AIProvider::openAI, now, 1.0, false);
    EXPECT_TRUE(f.formattingWasApplied());
    EXPECT_TRUE(f.hasTransformation());
  }

  // Canonically equivalent texts are not a transformation: é precomposed and decomposed.
  auto e = TranscriptionRecord::make(UUID::random(), "caf\u00E9", "cafe\u0301", FormattingMode::raw, AIProvider::openAI,
                                     now, 1.0, false);
  EXPECT_FALSE(e.hasTransformation());

  auto p = TranscriptionRecord::make(UUID::random(), std::nullopt, "see you", FormattingMode::raw, AIProvider::openAI,
                                     now, 0, false);
  // Set on the finished record, because passing the source to make would mean spelling out all the
  // optional arguments before it.
  p.source = TranscriptionSource::prediction;
  p.sentencePredictionContext = SentencePredictionContext{"I'll ", "Predict", {"see you", "be there"}, std::nullopt};
  EXPECT_TRUE(p.isPrediction());
  EXPECT_FALSE(p.isKeyboardAI());
  auto back = decode<TranscriptionRecord>(p.toJSON());
  // The contexts are compared directly, as comparing the records would pass on the id alone.
  EXPECT_EQ(back.sentencePredictionContext, p.sentencePredictionContext);
  // An absent optional inside a nested object is left out as well, and not written as null.
  EXPECT_FALSE(p.toJSON()["sentencePredictionContext"].contains("activeContextName"));

  ProcessingMetadata metadata;
  // One default-constructed step is enough, since only the emptiness of the list counts. The full
  // record above shows the other side: metadata with no steps gives false.
  metadata.steps.push_back(ProcessingStepInfo{});
  p.processingMetadata = metadata;
  EXPECT_TRUE(p.hasProcessingDetails());
}

TEST(TranscriptionSource, RawValuesAndTexts) {
  EXPECT_EQ(rawValue(TranscriptionSource::keyboardAI), "keyboardAI");
  EXPECT_EQ(decode<TranscriptionSource>(Json("keyboardAI")), TranscriptionSource::keyboardAI);
  // Raw values are case-sensitive, and an unknown one throws instead of falling back to a default.
  EXPECT_THROW(decode<TranscriptionSource>(Json("keyboardai")), DecodingError);
  EXPECT_EQ(displayName(TranscriptionSource::keyboardAI), "Keyboard AI");
  EXPECT_EQ(icon(TranscriptionSource::tethra), "link");
}

// Each period has three spellings that must not be mixed up: the enumerator sevenDays, the stored
// "7days" and the displayed "7 Days". Only the stored one can be read back.
TEST(DataRetentionPeriod, RawValuesDifferFromNames) {
  using P = DataRetentionPeriod;
  // Pins the order as well as the members, from `never` to the longest period.
  EXPECT_EQ(allCases<P>(), (std::vector<P>{P::never, P::sevenDays, P::thirtyDays, P::ninetyDays}));
  EXPECT_EQ(rawValue(P::sevenDays), "7days");
  // fromRawValue reports an unknown text with an empty result, while decode throws for one.
  EXPECT_FALSE(fromRawValue<P>("7 Days"));
  EXPECT_FALSE(fromRawValue<P>("sevenDays"));
  EXPECT_EQ(displayName(P::never), "Keep Forever");
  EXPECT_EQ(displayName(P::ninetyDays), "90 Days");
  EXPECT_FALSE(days(P::never));
  EXPECT_EQ(days(P::thirtyDays), 30);
}
