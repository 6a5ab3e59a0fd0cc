/*
 * Checks how DeepL services are built, what they send and how they report failures. The factory
 * test compares endpoints without any traffic, while the fixture tests point the service at a
 * local peer and run table-driven cases through it. In the request table the reply stays the same
 * and the body varies; in the error table the call stays the same and the reply varies.
 */
#include "core/services/text/DeepLTranslationService.h"

#include "core/Constants.h"
#include "core/services/text/TextServiceTestSupport.h"

namespace orvale {
namespace {

using testing::Json;
using testing::Reply;

// The ":fx" ending marks a free key, yet the fixture's requests reach the peer because an explicit
// base URL takes precedence over the plan.
constexpr const char* kDeepLKey = "deepl-secret:fx";

struct DeepLTest : testing::TextServiceFixture {
  DeepLTranslationService service{kDeepLKey, client, peer.baseURL()};
  void TearDown() override { expectConsoleFreeOf(kDeepLKey); }
};

TEST(DeepLTranslationServiceMake, RefusalsAndHosts) {
  EXPECT_EQ(DeepLTranslationService::make(AIProviderConfig::make(AIProvider::google, "k")), nullptr);
  EXPECT_EQ(DeepLTranslationService::make(AIProviderConfig::make(AIProvider::deepL, "")), nullptr);
  auto free = DeepLTranslationService::make(AIProviderConfig::make(AIProvider::deepL, "abc:fx"));
  auto pro = DeepLTranslationService::make(AIProviderConfig::make(AIProvider::deepL, "abc"));
  // Both pointers are dereferenced below, so the test must stop here if either is null.
  ASSERT_TRUE(free && pro);
  // The constants hold the full address, so this ties them to the host and path that the service
  // joins itself.
  EXPECT_EQ(free->endpoint(), Constants::API::deepLFree);
  EXPECT_EQ(pro->endpoint(), Constants::API::deepL);
  EXPECT_EQ(pro->providerId(), AIProvider::deepL);
  EXPECT_TRUE(pro->supportsFormality());
  EXPECT_EQ(pro->supportedLanguages(), platform::allCases<Language>());
}

TEST_F(DeepLTest, SendsDeepLCodesAndTheFormality) {
  struct Case {
    std::optional<Language> from;
    Language to;
    std::optional<Formality> formality;
    // The whole body is compared, so a field missing here must also be missing from the request: a
    // case without a source expects no source_lang, and one without a formality no formality.
    Json expected;
  };
  // Neutral still sends a value, "default", whereas nullopt sends no formality field at all.
  std::vector<Case> cases{
      {Language::english, Language::german, Formality::formal,
       Json::parse(R"({"text":["Hello"],"target_lang":"DE","source_lang":"EN","formality":"prefer_more"})")},
      {std::nullopt, Language::japanese, Formality::informal,
       Json::parse(R"({"text":["Hello"],"target_lang":"JA","formality":"prefer_less"})")},
      {Language::egyptianArabic, Language::chinese, Formality::neutral,
       Json::parse(R"({"text":["Hello"],"target_lang":"ZH-HANS","source_lang":"AR","formality":"default"})")},
      // Targets take the regional codes; sources stay plain.
      {Language::portuguese, Language::english, std::nullopt,
       Json::parse(R"({"text":["Hello"],"target_lang":"EN-US","source_lang":"PT"})")},
      {Language::chinese, Language::portuguese, std::nullopt,
       Json::parse(R"({"text":["Hello"],"target_lang":"PT-BR","source_lang":"ZH"})")},
      {std::nullopt, Language::polish, std::nullopt, Json::parse(R"({"text":["Hello"],"target_lang":"PL"})")},
  };
  peer.on("POST", "/v2/translate",
          Reply::json(200, R"({"translations":[{"detected_source_language":"EN","text":"Hallo"}]})"));
  for (auto& c : cases) {
    EXPECT_EQ(testing::runAsync(service.translate("Hello", c.from, c.to, c.formality, std::nullopt)), "Hallo");
    // Taken from the back because the peer keeps the requests of the earlier cases.
    auto request = peer.requests().back();
    EXPECT_EQ(request.header("Authorization"), "DeepL-Auth-Key " + std::string(kDeepLKey));
    EXPECT_EQ(bodyOf(request), c.expected);
  }
}

TEST_F(DeepLTest, ErrorsCarryTheProviderMessage) {
  struct Case {
    Reply reply;
    TranscriptionError expected;
  };
  // A 403 while translating stays a server error with DeepL's own message; only the key check
  // turns it into an invalid key. 456 lies outside the standard HTTP codes and must pass through
  // unchanged. The plain-text 500 has no JSON message, hence nullopt.
  std::vector<Case> cases{
      {Reply::json(403, R"({"message":"Wrong endpoint. Use https://api.deepl.com"})"),
       TranscriptionError::serverError(403, "Wrong endpoint. Use https://api.deepl.com")},
      {Reply::json(456, R"({"message":"Quota exceeded"})"), TranscriptionError::serverError(456, "Quota exceeded")},
      {Reply::json(429, R"({"message":"Too many requests"})"), TranscriptionError::serverError(429, "Too many requests")},
      {Reply::text(500, "Internal error"), TranscriptionError::serverError(500, std::nullopt)},
      {Reply::json(200, R"({"translations":[]})"), TranscriptionError::unexpectedResponse("Failed to parse DeepL response")},
  };
  for (auto& c : cases) {
    peer.on("POST", "/v2/translate", c.reply);
    auto error = failure(service.translate("Hello", Language::german));
    // The message is printed on a mismatch, to tell which case of the table failed.
    EXPECT_EQ(error, c.expected) << error.what();
  }
}

}  // namespace
}  // namespace orvale
