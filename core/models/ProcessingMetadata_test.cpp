/*
 * Tests how processing metadata is read, written, queried and formatted. A stored JSON sample is
 * decoded, checked and sent through a round trip, and variants with one fault each must be
 * rejected, paired with the key at fault. The remaining tests build steps in memory with a helper
 * that fixes the start date, so the duration passed in decides the expected time. Edge cases such
 * as empty metadata, negative durations and values that are not numbers are covered as well.
 */
#include "core/models/ProcessingMetadata.h"

#include "core/models/ModelTestSupport.h"

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::expectAllRejected;

namespace {
// As a dictation with formatting stores it inside a history record.
const char* kStored = R"({
  "steps":[
    {"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","stepType":"transcription","provider":"openai","modelName":"whisper-1",
     "startTime":787000000.25,"endTime":787000001.5,"cost":0.006},
    {"id":"7F9619FF-8B86-D011-B42D-00C04FC964FF","stepType":"formatting","provider":"anthropic",
     "modelName":"claude-3-5-haiku","startTime":787000001.5,"endTime":787000002.14,"inputTokens":100,
     "outputTokens":40,"cost":0.0002,"prompt":"Rewrite as an email."}],
  "totalProcessingTime":2.5,"sourceLanguageHint":"en","vocabularyApplied":["gonna → going to"]})";

// Each step gets a random id, so two steps built from the same arguments still differ. Output
// tokens stay unset and the cost is 0.
ProcessingStepInfo stepOf(ProcessingStepType type, double seconds, std::optional<std::int64_t> in = std::nullopt,
                          std::optional<std::string> prompt = std::nullopt) {
  Date start = dateFromSecondsSinceReferenceDate(1000);
  return ProcessingStepInfo{UUID::random(), type, AIProvider::openAI, "m", start,
                            dateFromSecondsSinceReferenceDate(1000 + seconds), in, std::nullopt, 0, prompt};
}
}  // namespace

TEST(ProcessingMetadata, ReadsStoredMetadataAndRoundTrips) {
  auto m = decodeJSONText<ProcessingMetadata>(kStored);
  ASSERT_EQ(m.steps.size(), 2u);
  EXPECT_EQ(m.steps[1].provider, AIProvider::anthropic);
  // The first stored step has no token keys, and that must read as unset, not as 0.
  EXPECT_FALSE(m.steps[0].inputTokens);
  EXPECT_EQ(m.sourceLanguageHint, Language::english);
  EXPECT_FALSE(m.memorySourcesUsed);
  // The dates differ by 0.64 s, but a double cannot hold 787000002.14 exactly, so truncating the
  // difference in seconds could give 639. Expecting 640 pins the calculation on clock ticks.
  EXPECT_EQ(m.steps[1].responseTimeMs(), 640);
  EXPECT_EQ(decode<ProcessingMetadata>(m.toJSON()), m);

  // This step has no optional values, so a key written as null would show up as an extra entry.
  // The expected keys are in alphabetical order, not in the order toJSON sets them.
  Json step = m.steps[0].toJSON();
  EXPECT_EQ(orvale::testing::keysOf(step),
            (std::vector<std::string>{"cost", "endTime", "id", "modelName", "provider", "startTime", "stepType"}));
  EXPECT_EQ(orvale::testing::keysOf(ProcessingMetadata{}.toJSON()),
            (std::vector<std::string>{"steps", "totalProcessingTime"}));
}

TEST(ProcessingMetadata, RejectsMissingRequiredKeysAndUnknownRawValues) {
  // Holds the keys that are valid in every row; each row adds the rest with one thing wrong or
  // missing. Raw values are case-sensitive, so "Transcription" and "OpenAI" must fail.
  const std::string base = R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","modelName":"m","startTime":1,"endTime":2)";
  expectAllRejected<ProcessingStepInfo>({
      {"{" + base + R"(,"stepType":"transcription","provider":"openai"})", "cost"},
      {"{" + base + R"(,"stepType":"Transcription","provider":"openai","cost":0})", "stepType"},
      {"{" + base + R"(,"stepType":"rag","provider":"openai","cost":0})", "stepType"},
      {"{" + base + R"(,"stepType":"formatting","provider":"OpenAI","cost":0})", "provider"},
      {"{" + base + R"(,"stepType":"formatting","provider":"openai","cost":"0"})", "cost"},
      {"{" + base + R"(,"stepType":"formatting","provider":"openai","cost":0,"inputTokens":1.5})", "inputTokens"},
  });
  // The language is stored as "en", so the enumerator's name "english" is refused. The last row
  // expects the path to lead into the list, down to the id of the first step.
  expectAllRejected<ProcessingMetadata>({
      {R"({"totalProcessingTime":1})", "steps"},
      {R"({"steps":[]})", "totalProcessingTime"},
      {R"({"steps":[],"totalProcessingTime":1,"sourceLanguageHint":"english"})", "sourceLanguageHint"},
      {R"({"steps":[],"totalProcessingTime":1,"webhooksExecuted":"hook"})", "webhooksExecuted"},
      {R"({"steps":[{"id":"x"}],"totalProcessingTime":1})", "steps[0].id"},
  });
  // An explicit null for an optional key is accepted and means the same as leaving the key out.
  auto nulls = decodeJSONText<ProcessingMetadata>(R"({"steps":[],"totalProcessingTime":1,"vocabularyApplied":null})");
  EXPECT_FALSE(nulls.vocabularyApplied);
}

TEST(ProcessingMetadata, StepLookupsPromptsAndTotals) {
  ProcessingMetadata none;
  for (auto t : allCases<ProcessingStepType>()) EXPECT_FALSE(none.step(t));
  EXPECT_TRUE(none.allPrompts().empty());
  EXPECT_EQ(none.totalInputTokens(), 0);
  EXPECT_EQ(none.totalOutputTokens(), 0);

  ProcessingMetadata m;
  // Two formatting steps surround one without tokens or prompt. This shows that the lookup takes
  // the first match, that the sum is 100 + 0 + 50 = 150, and that an empty prompt is listed while
  // an unset one is not.
  m.steps = {stepOf(ProcessingStepType::formatting, 1, 100, "first"), stepOf(ProcessingStepType::transcription, 1),
             stepOf(ProcessingStepType::formatting, 2, 50, "")};
  // The steps last 1 + 1 + 2 = 4 s, so a total of 2500 ms can only come from this field.
  m.totalProcessingTime = 2.5;
  EXPECT_EQ(m.step(ProcessingStepType::formatting)->prompt, "first");
  EXPECT_FALSE(m.step(ProcessingStepType::ragQuery));
  EXPECT_EQ(m.totalInputTokens(), 150);
  EXPECT_EQ(m.totalResponseTimeMs(), 2500) << "not the sum of the steps";
  EXPECT_EQ(m.allPrompts(), (std::vector<ProcessingMetadata::StepPrompt>{{ProcessingStepType::formatting, "first"},
                                                                          {ProcessingStepType::formatting, ""}}));
}

TEST(ProcessingStepInfo, ResponseTimeTexts) {
  struct Case {
    double seconds;
    std::int64_t ms;
    const char* text;
  };
  // The rows sit on both sides of the switch from milliseconds to seconds at 1000, and 1.234 s
  // shows the rounding to one decimal.
  const Case cases[] = {{0.640, 640, "640ms"}, {0.999, 999, "999ms"}, {1.0, 1000, "1.0s"},
                        {1.5, 1500, "1.5s"},   {1.234, 1234, "1.2s"}, {-0.25, -250, "-250ms"}};
  for (const auto& c : cases) {
    auto s = stepOf(ProcessingStepType::transcription, c.seconds);
    EXPECT_EQ(s.responseTimeMs(), c.ms) << c.seconds;
    EXPECT_EQ(s.responseTimeFormatted(), c.text);
  }
  ProcessingMetadata odd;
  odd.totalProcessingTime = std::nan("");
  EXPECT_EQ(odd.totalResponseTimeMs(), 0);
  // Times 1000 this is still finite but far above the 64-bit range, so the result must be clamped
  // and stay positive.
  odd.totalProcessingTime = 1e300;
  EXPECT_GT(odd.totalResponseTimeMs(), 0);
}

TEST(ProcessingStepType, DisplayData) {
  // A seventh case listed for the enum fails here; the display table then needs a row for it too.
  EXPECT_EQ(allCases<ProcessingStepType>().size(), 6u);
  EXPECT_EQ(rawValue(ProcessingStepType::powerMode), "powerMode");
  EXPECT_EQ(displayName(ProcessingStepType::ragQuery), "Knowledge Query");
  EXPECT_EQ(icon(ProcessingStepType::webhookContext), "arrow.triangle.2.circlepath");
  EXPECT_EQ(color(ProcessingStepType::translation), NamedColor::teal);
  EXPECT_FALSE(fromRawValue<ProcessingStepType>("PowerMode"));
}
