/*
 * Checks the Google translator from construction to error handling, with a scripted peer in place
 * of the provider. The first test covers what make refuses and what a built service reports,
 * without sending a request. The others register a reply, run translate to its end and compare the
 * result, the recorded request or the error. The key must stay out of the console in the fixture
 * tests.
 */
#include "core/services/text/GoogleTranslationService.h"

#include "core/Constants.h"
#include "core/services/text/TextServiceTestSupport.h"

namespace orvale {
namespace {

using testing::Json;
using testing::Reply;

constexpr const char* kGoogleTranslateKey = "AIza-translate-secret";

struct GoogleTranslateTest : testing::TextServiceFixture {
  GoogleTranslationService service{kGoogleTranslateKey, client, peer.baseURL()};
  void TearDown() override { expectConsoleFreeOf(kGoogleTranslateKey); }
};

TEST(GoogleTranslationServiceMake, RefusesOtherProvidersAndEmptyKeys) {
  EXPECT_EQ(GoogleTranslationService::make(AIProviderConfig::make(AIProvider::openAI, "k")), nullptr);
  EXPECT_EQ(GoogleTranslationService::make(AIProviderConfig::make(AIProvider::google, "")), nullptr);
  auto service = GoogleTranslationService::make(AIProviderConfig::make(AIProvider::google, "k"));
  ASSERT_NE(service, nullptr);
  // Ties the default base address and path in the class to the shared constant, so changing one
  // without the other fails here.
  EXPECT_EQ(service->endpoint(), Constants::API::googleTranslation);
  EXPECT_EQ(service->providerId(), AIProvider::google);
  EXPECT_FALSE(service->supportsFormality());
}

TEST_F(GoogleTranslateTest, SendsGoogleCodesWithTheKeyInTheHeader) {
  peer.on("POST", "/language/translate/v2",
          Reply::json(200, R"({"data":{"translations":[{"translatedText":"Hola & adiós","detectedSourceLanguage":"en"}]}})"));
  // Formal is passed although the service does not support formality: the call must still succeed,
  // and the exact body comparison below shows that nothing about it is sent. The "&" in the reply
  // must come back unchanged.
  EXPECT_EQ(testing::runAsync(service.translate("Hello & bye", Language::english, Language::spanish,
                                                Formality::formal, std::nullopt)),
            "Hola & adiós");
  auto request = onlyRequest();
  EXPECT_EQ(request.header("x-goog-api-key"), kGoogleTranslateKey);
  EXPECT_EQ(request.target.find(kGoogleTranslateKey), std::string::npos);
  EXPECT_EQ(bodyOf(request),
            Json::parse(R"({"q":"Hello & bye","target":"es","source":"en","format":"text"})"));

  // The short overload gives no source language, so the body must have no "source" field. Egyptian
  // Arabic is sent as plain "ar".
  testing::runAsync(service.translate("Hello", Language::egyptianArabic));
  // The peer still holds the first request, so the second is read from the end of its list.
  EXPECT_EQ(bodyOf(peer.requests().back()), Json::parse(R"({"q":"Hello","target":"ar","format":"text"})"));
}

TEST_F(GoogleTranslateTest, ErrorsCarryTheProviderMessage) {
  struct Case {
    Reply reply;
    TranscriptionError expected;
  };
  // The 403 message speaks of the key, but without an API_KEY_INVALID reason it stays a server
  // error; the reason decides, not the wording. "oops" is not JSON, so the 500 carries no message.
  // A 200 without a translation is a parse failure, not an empty result.
  std::vector<Case> cases{
      {Reply::json(403, R"({"error":{"code":403,"message":"The request is missing a valid API key.","errors":[{"reason":"forbidden"}],"status":"PERMISSION_DENIED"}})"),
       TranscriptionError::serverError(403, "The request is missing a valid API key.")},
      {Reply::json(429, R"({"error":{"code":429,"message":"Quota exceeded"}})"),
       TranscriptionError::serverError(429, "Quota exceeded")},
      {Reply::text(500, "oops"), TranscriptionError::serverError(500, std::nullopt)},
      // The service's answer to an unknown key: a 400 whose details name the reason.
      {Reply::json(400, R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key.",
          "errors":[{"message":"API key not valid. Please pass a valid API key.","domain":"global","reason":"badRequest"}],
          "status":"INVALID_ARGUMENT","details":[{"@type":"type.googleapis.com/google.rpc.ErrorInfo",
          "reason":"API_KEY_INVALID","domain":"googleapis.com","metadata":{"service":"translate.googleapis.com"}}]}})"),
       TranscriptionError(TranscriptionError::Kind::apiKeyInvalid)},
      {Reply::json(200, R"({"data":{}})"), TranscriptionError::unexpectedResponse("Failed to parse Google response")},
  };
  for (auto& c : cases) {
    // Each round registers the same path again, so the next call meets this case's reply.
    peer.on("POST", "/language/translate/v2", c.reply);
    auto error = failure(service.translate("Hello", Language::german));
    EXPECT_EQ(error, c.expected) << error.what();
  }
}

}  // namespace
}  // namespace orvale
