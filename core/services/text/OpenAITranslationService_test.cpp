/*
 * Checks the translation service in three ways: what make accepts, the exact wording of the system
 * prompt, and full calls against a scripted HTTP peer. The first two need no peer. The calls use a
 * fixture that points the service at the peer and searches the console for the key after each
 * test.
 */
#include "core/services/text/OpenAITranslationService.h"

#include "core/services/text/TextServiceTestSupport.h"

namespace orvale {
namespace {

using testing::Json;
using testing::Reply;

// Distinct enough to be searched for in the console output.
constexpr const char* kTranslationKey = "sk-translate-secret";

// The reply holds little beyond what replyText reads, the first choice's message content; it
// states no usage.
std::string translationCompletion(const std::string& content) {
  return Json{{"choices", Json::array({Json{{"index", 0},
                                            {"message", Json{{"role", "assistant"}, {"content", content}}},
                                            {"finish_reason", "stop"}}})}}
      .dump();
}

struct OpenAITranslationTest : testing::TextServiceFixture {
  OpenAITranslationService service{kTranslationKey, "gpt-4o-mini", client, peer.baseURL()};
  void TearDown() override { expectConsoleFreeOf(kTranslationKey); }
};

// The translation model is the one taken from the configuration here, not the formatting model.
TEST(OpenAITranslationServiceMake, RefusalsAndModel) {
  EXPECT_EQ(OpenAITranslationService::make(AIProviderConfig::make(AIProvider::deepL, "k")), nullptr);
  EXPECT_EQ(OpenAITranslationService::make(AIProviderConfig::make(AIProvider::openAI, "")), nullptr);
  auto config = AIProviderConfig::make(AIProvider::openAI, "k");
  config.translationModel = "gpt-4.1-mini";
  auto service = OpenAITranslationService::make(config);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->model(), "gpt-4.1-mini");
  EXPECT_TRUE(service->supportsFormality());
  // Pins the size of the Language enumeration, so adding or removing a language means changing
  // this number.
  EXPECT_EQ(service->supportedLanguages().size(), 13u);
}

// The own prompt is compared word for word, so any change to its wording has to be made here too.
TEST(OpenAITranslationServicePrompt, OwnPromptWithoutContextTranslationPromptWithIt) {
  EXPECT_EQ(OpenAITranslationService::systemPrompt(Language::english, Language::french, std::nullopt, std::nullopt),
            "You are a professional translator. Translate the user's text from English to French. Keep the "
            "meaning, tone and formatting. Reply with the translation only, without explanations.");
  // Two cases in one: the missing source leaves out the "from" part, and an empty context still
  // gets the service's own prompt.
  EXPECT_EQ(OpenAITranslationService::systemPrompt(std::nullopt, Language::german, Formality::formal,
                                                   PromptContext::empty()),
            "You are a professional translator. Translate the user's text to German. Keep the meaning, tone and "
            "formatting. Reply with the translation only, without explanations.\nUse a formal register.");
  // A single vocabulary word makes the context count as having content, which switches to its
  // translation prompt. The formality sentence is added after that prompt as well.
  PromptContext context;
  context.vocabularyWords = {"Orvale"};
  EXPECT_EQ(OpenAITranslationService::systemPrompt(std::nullopt, Language::german, Formality::informal, context),
            context.buildTranslationPrompt(Language::german, std::nullopt) + "\nUse an informal, casual register.");
  // Neutral adds no sentence, so the result is the context's prompt unchanged.
  EXPECT_EQ(OpenAITranslationService::systemPrompt(std::nullopt, Language::german, Formality::neutral, context),
            context.buildTranslationPrompt(Language::german, std::nullopt));
}

TEST_F(OpenAITranslationTest, SendsThePromptAndTheTextAndReadsTheReply) {
  peer.on("POST", "/v1/chat/completions", Reply::json(200, translationCompletion("Bonjour")));
  EXPECT_EQ(testing::runAsync(service.translate("Hello", Language::english, Language::french, Formality::formal,
                                                std::nullopt)),
            "Bonjour");
  auto request = onlyRequest();
  EXPECT_EQ(request.header("Authorization"), "Bearer " + std::string(kTranslationKey));
  auto body = bodyOf(request);
  EXPECT_EQ(body["model"], "gpt-4o-mini");
  // Built with the same arguments as the call, so this checks that translate passes them on; the
  // wording itself is tested above.
  EXPECT_EQ(body["messages"][0]["content"],
            OpenAITranslationService::systemPrompt(Language::english, Language::french, Formality::formal, std::nullopt));
  EXPECT_EQ(body["messages"][1], Json::parse(R"({"role":"user","content":"Hello"})"));
}

// Uses the shorter translate overload inherited from the provider base, so the error is also shown
// to come through that route with its status and message.
TEST_F(OpenAITranslationTest, ErrorsCarryTheProviderMessage) {
  peer.on("POST", "/v1/chat/completions",
          Reply::json(401, R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error"}})"));
  EXPECT_EQ(failure(service.translate("Hello", Language::french)),
            TranscriptionError::serverError(401, "Incorrect API key provided."));
}

}  // namespace
}  // namespace orvale
