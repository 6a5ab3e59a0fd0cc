/*
 * Checks the estimate at three levels: the token formulas alone, the price of each step under
 * different providers, and the choice of the transcription model. The pricing tests load a small
 * catalogue under the default model names, so that the expected sums can be worked out from the
 * rates written here. The estimate is changed in place between checks, which means a field that is
 * not set again carries over to the next one.
 */
#include "app/dictation/StreamingCostEstimate.h"

#include "app/dictation/CatalogueTestSupport.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

std::string chars(std::size_t n) { return std::string(n, 'a'); }

TEST(StreamingCostEstimate, TokensFollowTheCharacterCountWithTheirFloors) {
  struct Case {
    std::size_t n;
    std::int64_t in, out;
  };
  // 199 sits just below the input floor: 199 / 4 is 49, so input is 50 while output is 49 + 50 =
  // 99.
  for (const Case& c : {Case{0, 50, 75}, Case{10, 50, 75}, Case{199, 50, 99}, Case{400, 100, 150}, Case{1001, 250, 300}}) {
    EXPECT_EQ(StreamingCostEstimate::inputTokens(c.n), c.in) << c.n;
    EXPECT_EQ(StreamingCostEstimate::outputTokens(c.n), c.out) << c.n;
  }
  // Characters are user-perceived: one flag is one character, not eight bytes.
  testing::CatalogueHome catalogue;
  StreamingCostEstimate e;
  // 101 letters and one flag make 102 characters, and 102 / 4 is 25.
  e.text = std::string(404 / 4, 'a') + "\U0001F1EA\U0001F1F8";
  const auto b = e.breakdown(*catalogue.manager);
  EXPECT_EQ(b.inputTokens, 50);
  // This is the figure that tells characters from bytes: 109 bytes would give 27 + 50 = 77, while
  // the input floor hides the difference.
  EXPECT_EQ(b.outputTokens, 75);
}

TEST(StreamingCostEstimate, PricesEachStepFromTheCatalogueOrTheFallbackRates) {
  testing::CatalogueHome catalogue;
  // Priced under each provider's default models, as the estimate names them.
  catalogue.load(R"({
    "openai":{"displayName":"OpenAI","status":"operational","pricing":{
      ")" + *defaultSTTModel(AIProvider::openAI) + R"(":{"unit":"minute","cost":0.006},
      ")" + *defaultLLMModel(AIProvider::openAI) + R"(":{"inputPerMToken":1.0,"outputPerMToken":2.0}}},
    "anthropic":{"displayName":"Anthropic","status":"operational","pricing":{
      ")" + *defaultLLMModel(AIProvider::anthropic) + R"(":{"inputPerMToken":3.0}}},
    "deepl":{"displayName":"DeepL","status":"operational","pricing":{
      ")" + *defaultLLMModel(AIProvider::deepL) + R"(":{"unit":"character","cost":0.00003}}}})");
  const auto& m = *catalogue.manager;

  StreamingCostEstimate e;
  e.text = chars(400);  // 100 input, 150 output tokens
  e.durationSeconds = 90;
  e.transcriptionProvider = AIProvider::openAI;

  // Raw mode (nothing formatted), translation off: only the transcription, for the time recorded.
  auto b = e.breakdown(m);
  // 90 seconds are 1.5 minutes at the catalogue's price per minute.
  EXPECT_DOUBLE_EQ(b.transcriptionCost, 1.5 * 0.006);
  EXPECT_EQ(b.formattingCost, 0);
  EXPECT_FALSE(b.translationCost);
  // 400 letters without a space are a single word.
  EXPECT_EQ(b.wordCount, 1);
  EXPECT_FALSE(b.powerModeCost || b.ragCost || b.predictionCost);

  struct Case {
    const char* what;
    std::optional<AIProvider> formatter;
    bool translate;
    AIProvider translator;
    double formatting;
    std::optional<double> translation;
  };
  // 100 input tokens at 1.0 and 150 output tokens at 2.0 per million: 0.0001 + 0.0003 = 0.0004.
  const double openAITokens = 100 * 1.0 / 1e6 + 150 * 2.0 / 1e6;
  // Google and Azure have no entry in the catalogue loaded above, so their rows reach the fixed
  // rates. An empty expected translation means that no price was set, which is different from a
  // price of zero.
  const Case cases[] = {
      {"catalogue token prices", AIProvider::openAI, false, AIProvider::openAI, openAITokens, std::nullopt},
      {"an entry without its output price costs nothing", AIProvider::anthropic, false, AIProvider::openAI, 0, std::nullopt},
      {"Google's fallback rates", AIProvider::google, false, AIProvider::openAI, 100 * 0.075 / 1e6 + 150 * 0.30 / 1e6,
       std::nullopt},
      {"a provider without a language model", AIProvider::deepgram, false, AIProvider::openAI, 0, std::nullopt},
      {"DeepL bills by character", std::nullopt, true, AIProvider::deepL, 0, 400 * 0.00003},
      {"Azure's fallback rate per character", std::nullopt, true, AIProvider::azure, 0, 400 * 0.00001},
      {"a language model translates by token", std::nullopt, true, AIProvider::openAI, 0, openAITokens},
      {"a translator without a language model", std::nullopt, true, AIProvider::deepgram, 0, std::nullopt},
      {"on-device engines are free", AIProvider::local, true, AIProvider::local, 0, std::nullopt},
  };
  // The estimate is shared by all rows, so each row sets all three fields; text, duration and
  // transcription provider stay as they were.
  for (const Case& c : cases) {
    e.formattingProvider = c.formatter;
    e.translationEnabled = c.translate;
    e.translationProvider = c.translator;
    b = e.breakdown(m);
    EXPECT_DOUBLE_EQ(b.formattingCost, c.formatting) << c.what;
    EXPECT_EQ(b.translationCost.has_value(), c.translation.has_value()) << c.what;
    // The presence check above does not stop the test, so both values are tested before they are
    // dereferenced.
    if (b.translationCost && c.translation) {
      EXPECT_DOUBLE_EQ(*b.translationCost, *c.translation) << c.what;
    }
    // A missing translation price counts as zero in the total.
    EXPECT_DOUBLE_EQ(b.total(), b.transcriptionCost + b.formattingCost + b.translationCost.value_or(0)) << c.what;
  }
}

TEST(StreamingCostEstimate, TheTranscriptionModelFallsBackToTheDefaultThenStreaming) {
  testing::CatalogueHome catalogue;
  // Each model of a provider has its own price per minute, so over 60 seconds the cost itself
  // shows which model was chosen.
  catalogue.load(R"({
    "deepgram":{"displayName":"Deepgram","status":"operational","pricing":{
      ")" + *defaultSTTModel(AIProvider::deepgram) + R"(":{"unit":"minute","cost":0.01},"older":{"unit":"minute","cost":0.02},
      "streaming":{"unit":"minute","cost":0.5}}},
    "local":{"displayName":"Local","status":"operational","pricing":{"streaming":{"unit":"minute","cost":0.5}}}})");
  StreamingCostEstimate e;
  e.text = "two words";
  e.durationSeconds = 60;
  e.transcriptionProvider = AIProvider::deepgram;
  EXPECT_DOUBLE_EQ(e.breakdown(*catalogue.manager).transcriptionCost, 0.01);  // its default model
  e.transcriptionModel = "older";
  EXPECT_DOUBLE_EQ(e.breakdown(*catalogue.manager).transcriptionCost, 0.02);
  e.transcriptionModel.reset();
  e.transcriptionProvider = AIProvider::local;  // no default model
  EXPECT_DOUBLE_EQ(e.breakdown(*catalogue.manager).transcriptionCost, 0.5);
  EXPECT_EQ(e.breakdown(*catalogue.manager).wordCount, 2);
  e.text = "a  b\nc";  // split on single spaces only, empty pieces dropped
  // The double space yields an empty piece and the newline does not split, which leaves "a" and
  // "b\nc".
  EXPECT_EQ(e.breakdown(*catalogue.manager).wordCount, 2);
}

}  // namespace
}  // namespace orvale
