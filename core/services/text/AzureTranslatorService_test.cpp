/*
 * Exercises Azure translation against a local peer: a test registers a reply for POST /translate,
 * runs the call to its end, then inspects the recorded request or the error that came back. The
 * factory test needs no peer, as it only builds services and compares their settings and URL.
 * Requests accumulate in the peer during a test, so once a second one has gone out the newest is
 * read from the back of the list.
 */
#include "core/services/text/AzureTranslatorService.h"

#include "core/Constants.h"
#include "core/services/text/TextServiceTestSupport.h"

namespace orvale {
namespace {

using testing::Json;
using testing::Reply;

constexpr const char* kAzureKey = "azure-secret";

struct AzureTest : testing::TextServiceFixture {
  // The client and the peer come from the base fixture, which is constructed first, so both exist
  // when this member takes them.
  AzureTranslatorService service{kAzureKey, "westeurope", client, peer.baseURL()};
  // Runs after every test on this fixture, the failing-reply ones included, so a key that leaks
  // only through error logging is caught too.
  void TearDown() override { expectConsoleFreeOf(kAzureKey); }
};

// The region stays optional here because an absent region and an empty one are separate inputs to
// the factory.
AIProviderConfig azure(std::string key, std::optional<std::string> region) {
  auto c = AIProviderConfig::make(AIProvider::azure, std::move(key));
  c.azureRegion = std::move(region);
  return c;
}

TEST(AzureTranslatorServiceMake, NeedsAKeyAndARegionOnlyForARegionalResource) {
  // A global resource has no region.
  for (std::optional<std::string> region : {std::optional<std::string>(), std::optional<std::string>("")}) {
    // Both the absent and the empty region must give a usable service whose region() is the empty
    // string.
    auto global = AzureTranslatorService::make(azure("k", region));
    // ASSERT leaves the test here on null, since the next lines dereference the pointer.
    ASSERT_NE(global, nullptr);
    EXPECT_TRUE(global->isConfigured());
    EXPECT_EQ(global->region(), "");
  }
  EXPECT_EQ(AzureTranslatorService::make(azure("", "eastus")), nullptr);
  // Key and region are valid, so the provider alone can cause the refusal.
  auto other = azure("k", "eastus");
  other.provider = AIProvider::deepL;
  EXPECT_EQ(AzureTranslatorService::make(other), nullptr);
  auto service = AzureTranslatorService::make(azure("k", "eastus"));
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->region(), "eastus");
  EXPECT_EQ(service->providerId(), AIProvider::azure);
  EXPECT_FALSE(service->supportsFormality());
  // With no source language the query holds no "from" item, only the version and the target.
  EXPECT_EQ(service->endpoint(std::nullopt, Language::french),
            std::string(Constants::API::azureTranslator) + "?api-version=3.0&to=fr");
}

TEST_F(AzureTest, SendsKeyRegionAndAzureCodes) {
  peer.on("POST", "/translate",
          Reply::json(200, R"([{"detectedLanguage":{"language":"en","score":1.0},"translations":[{"text":"Bonjour","to":"fr"}]}])"));
  // The reply claims English was detected although Arabic was requested; only the translation's
  // text reaches the result.
  EXPECT_EQ(testing::runAsync(service.translate("Hello", Language::egyptianArabic, Language::french)), "Bonjour");
  auto request = onlyRequest();
  EXPECT_EQ(request.header("Ocp-Apim-Subscription-Key"), kAzureKey);
  EXPECT_EQ(request.header("Ocp-Apim-Subscription-Region"), "westeurope");
  EXPECT_EQ(request.queryItem("api-version"), "3.0");
  EXPECT_EQ(request.queryItem("to"), "fr");
  EXPECT_EQ(request.queryItem("from"), "ar");
  EXPECT_EQ(bodyOf(request), Json::parse(R"([{"Text":"Hello"}])"));

  // Chinese goes by its script code.
  testing::runAsync(service.translate("Hello", Language::chinese));
  EXPECT_EQ(peer.requests().back().queryItem("to"), "zh-Hans");
  EXPECT_FALSE(peer.requests().back().queryItem("from"));
  testing::runAsync(service.translate("你好", Language::chinese, Language::english));
  EXPECT_EQ(peer.requests().back().queryItem("from"), "zh-Hans");

  // A global resource sends no region header at all.
  AzureTranslatorService global{kAzureKey, "", client, peer.baseURL()};
  testing::runAsync(global.translate("Hello", Language::french));
  // nullopt means the header is absent, which differs from a header with an empty value.
  EXPECT_EQ(peer.requests().back().header("Ocp-Apim-Subscription-Region"), std::nullopt);
  EXPECT_EQ(peer.requests().back().header("Ocp-Apim-Subscription-Key"), kAzureKey);
}

TEST_F(AzureTest, ErrorsCarryTheProviderMessage) {
  struct Case {
    Reply reply;
    TranscriptionError expected;
  };
  // The first two cases take the message out of Azure's error object. The HTML page has none to
  // offer, so only the status survives, and the empty array is a successful status without a
  // translation to read.
  std::vector<Case> cases{
      {Reply::json(401, R"({"error":{"code":401000,"message":"The request is not authorized because credentials are missing or invalid."}})"),
       TranscriptionError::serverError(401, "The request is not authorized because credentials are missing or invalid.")},
      {Reply::json(429, R"({"error":{"code":429000,"message":"The server rejected the request because the client has exceeded request limits."}})"),
       TranscriptionError::serverError(429, "The server rejected the request because the client has exceeded request limits.")},
      {Reply::html(500, "<h1>oops</h1>"), TranscriptionError::serverError(500, std::nullopt)},
      {Reply::json(200, R"([])"), TranscriptionError::unexpectedResponse("Failed to parse Azure response")},
  };
  for (auto& c : cases) {
    // The same route is registered anew on each pass, so the newest reply has to be the one
    // served.
    peer.on("POST", "/translate", c.reply);
    auto error = failure(service.translate("Hello", Language::german));
    EXPECT_EQ(error, c.expected) << error.what();
  }
}

TEST_F(AzureTest, ARegionThatCouldStartAHeaderIsRefusedBeforeSending) {
  // The region is sent as a header value, where the CR LF would end that header and turn the rest
  // into a second one.
  AzureTranslatorService bad{kAzureKey, "eastus\r\nX-Evil: 1", client, peer.baseURL()};
  auto error = failure(bad.translate("Hello", Language::german));
  EXPECT_EQ(error, TranscriptionError::networkError("Invalid request header"));
  // The error alone could also arise after sending; the zero count shows that nothing left the
  // client.
  EXPECT_EQ(peer.requestCount(), 0u);
}

}  // namespace
}  // namespace orvale
