// Every client's key check against its service's fake: an accepted key, a refused one (the
// service's own status and body), an unreachable service, and the keys nothing is sent for.

#include "core/services/speech/AssemblyAITranscriptionService.h"
#include "core/services/speech/DeepgramTranscriptionService.h"
#include "core/services/speech/ElevenLabsTranscriptionService.h"
#include "core/services/speech/GoogleSTTService.h"
#include "core/services/speech/OpenAITranscriptionService.h"
#include "core/services/text/AnthropicService.h"
#include "core/services/text/AzureTranslatorService.h"
#include "core/services/text/DeepLTranslationService.h"
#include "core/services/text/TextServiceTestSupport.h"
#include "tests/support/ProviderPeers.h"

#include <functional>

namespace orvale {
namespace {

using testing::Reply;
using KeyCheckKind = TranscriptionError::Kind;
namespace peers = testing::providers;

// The key the fakes accept. TearDown searches the console output for it, so it must be a string
// that does not turn up there by chance.
constexpr const char* kKeyCheckGoodKey = "good-secret-key-1234";

// One client's check, made against a base URL.
struct KeyCheckCase {
  std::string name;
  // The route on the fake peer: the handler is registered for it, and the request that arrives is
  // checked against the path.
  std::string method, path;
  // Makes the handler when the case is run, just before it is registered on the peer.
  std::function<testing::Handler()> handler;
  // Builds a client on the base URL and awaits its check. Accepting the key means returning
  // normally; a refusal leaves as an exception.
  std::function<asio::awaitable<void>(HTTPClient&, std::string base, std::string key)> check;
};

std::vector<KeyCheckCase> keyCheckCases() {
  return {
      {"OpenAI", "GET", "/v1/models", [] { return peers::openAIModels(kKeyCheckGoodKey, {"whisper-1"}); },
       [](HTTPClient& c, std::string base, std::string key) -> asio::awaitable<void> {
         // A local of the coroutine, so the service lives in its frame until the awaited check has
         // finished. The key under check is an argument, apart from the one the constructor takes.
         OpenAITranscriptionService s("", "whisper-1", c, base);
         co_await s.checkAPIKey(key);
       }},
      {"Deepgram", "GET", "/v1/projects", [] { return peers::deepgramProjects(kKeyCheckGoodKey); },
       [](HTTPClient& c, std::string base, std::string key) -> asio::awaitable<void> {
         DeepgramTranscriptionService s("", "nova-2", c, base);
         co_await s.checkAPIKey(key);
       }},
      {"ElevenLabs", "GET", "/v1/user", [] { return peers::elevenLabsUser(kKeyCheckGoodKey); },
       [](HTTPClient& c, std::string base, std::string key) -> asio::awaitable<void> {
         ElevenLabsTranscriptionService s("", "scribe_v1", c, base);
         co_await s.checkAPIKey(key);
       }},
      {"AssemblyAI", "GET", "/v2/transcript", [] { return peers::assemblyAITranscripts(kKeyCheckGoodKey); },
       [](HTTPClient& c, std::string base, std::string key) -> asio::awaitable<void> {
         AssemblyAITranscriptionService s("", "best", c, base);
         co_await s.checkAPIKey(key);
       }},
      {"Anthropic", "GET", "/v1/models", [] { return peers::anthropicModels(kKeyCheckGoodKey); },
       [](HTTPClient& c, std::string base, std::string key) -> asio::awaitable<void> {
         AnthropicService s("", "claude-sonnet-4-20250514", c, base);
         co_await s.checkAPIKey(key);
       }},
      {"DeepL", "GET", "/v2/usage", [] { return peers::deepLUsage(kKeyCheckGoodKey); },
       [](HTTPClient& c, std::string base, std::string key) -> asio::awaitable<void> {
         DeepLTranslationService s("", c, base);
         co_await s.checkAPIKey(key);
       }},
      {"Azure", "POST", "/detect", [] { return peers::azureDetect(kKeyCheckGoodKey, "westeurope"); },
       [](HTTPClient& c, std::string base, std::string key) -> asio::awaitable<void> {
         // The region has to be the one the fake was given; with another, even the good key is
         // refused, as wrongRegion shows further down.
         AzureTranslatorService s("", "westeurope", c, base);
         co_await s.checkAPIKey(key);
       }},
  };
}

struct KeyCheckTest : testing::TextServiceFixture {
  // Turns the exception into a value the tests can compare: nullopt when the key was accepted,
  // otherwise the error. An exception of another type is not caught here and fails the test.
  std::optional<TranscriptionError> outcome(const KeyCheckCase& c, const std::string& base, const std::string& key) {
    try {
      testing::runAsync(c.check(client, base, key));
    } catch (const TranscriptionError& e) {
      return e;
    }
    return std::nullopt;
  }
  // Runs after each test of this fixture, so a key that reached the console on any path taken,
  // error messages included, fails that test.
  void TearDown() override {
    expectConsoleFreeOf(kKeyCheckGoodKey);
    expectConsoleFreeOf("wrong-key");
  }
};

// Puts each client through the same steps. Their order matters: the replies registered later take
// over the route from the accepting handler, so the checks that need it come first.
TEST_F(KeyCheckTest, AcceptedRefusedUnreachableAndUnsent) {
  for (auto& c : keyCheckCases()) {
    SCOPED_TRACE(c.name);
    peer.on(c.method, c.path, c.handler());
    // The cases share one peer and its count keeps growing, so each step compares with a snapshot
    // and not with a fixed number.
    const auto before = peer.requestCount();

    EXPECT_FALSE(outcome(c, peer.baseURL(), kKeyCheckGoodKey).has_value());
    // Exactly one request for an accepted key. It is an ASSERT because back() on the next line
    // needs a request to exist.
    ASSERT_EQ(peer.requestCount(), before + 1);
    // path leaves out the query: the Anthropic check asks for /v1/models?limit=1000 and still
    // matches /v1/models here.
    EXPECT_EQ(peer.requests().back().path, c.path);

    auto refused = outcome(c, peer.baseURL(), "wrong-key");
    // An ASSERT, since the next line reads through the optional.
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind(), KeyCheckKind::apiKeyInvalid) << refused->what();

    // Nothing is sent for an empty key or one a header cannot carry.
    const auto sent = peer.requestCount();
    auto empty = outcome(c, peer.baseURL(), "");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->kind(), KeyCheckKind::apiKeyMissing);
    // The line break would end the header and begin another one. The client turns such a key down
    // itself, and the kind is networkError, not apiKeyInvalid, as the service was never asked.
    auto broken = outcome(c, peer.baseURL(), "good\r\nX-Injected: 1");
    ASSERT_TRUE(broken.has_value());
    EXPECT_EQ(broken->kind(), KeyCheckKind::networkError);
    // The count has not moved since the snapshot, so both failures came before a request went out.
    EXPECT_EQ(peer.requestCount(), sent);

    // A service that cuts the connection is a transport error, not a refused key.
    peer.on(c.method, c.path, Reply::resetConnection());
    // The good key again, so the failure can only come from the connection.
    auto cut = outcome(c, peer.baseURL(), kKeyCheckGoodKey);
    ASSERT_TRUE(cut.has_value());
    EXPECT_NE(cut->kind(), KeyCheckKind::apiKeyInvalid);
    // Either transport kind will do; the test does not fix which one a reset becomes.
    EXPECT_TRUE(cut->kind() == KeyCheckKind::networkError || cut->kind() == KeyCheckKind::networkUnavailable) << cut->what();

    // Any other refusal carries the service's own message.
    peer.on(c.method, c.path, Reply::json(500, R"({"error":{"message":"Overloaded right now"}})"));
    auto failed = outcome(c, peer.baseURL(), kKeyCheckGoodKey);
    ASSERT_TRUE(failed.has_value());
    // The key is good here as well, so the status alone decides: 500 becomes serverError and is
    // kept in statusCode().
    EXPECT_EQ(failed->kind(), KeyCheckKind::serverError);
    EXPECT_EQ(failed->statusCode(), 500);
  }
}

TEST_F(KeyCheckTest, ValidateIsTheBoolForm) {
  peer.on("GET", "/v1/projects", peers::deepgramProjects(kKeyCheckGoodKey));
  DeepgramTranscriptionService deepgram("", "nova-2", client, peer.baseURL());
  EXPECT_TRUE(testing::runAsync(deepgram.validateAPIKey(kKeyCheckGoodKey)));
  // checkAPIKey would throw for this key; validateAPIKey answers false, so runAsync returns
  // normally.
  EXPECT_FALSE(testing::runAsync(deepgram.validateAPIKey("wrong-key")));
  EXPECT_FALSE(testing::runAsync(deepgram.validateAPIKey("")));
  peer.on("GET", "/v2/usage", peers::deepLUsage(kKeyCheckGoodKey));
  DeepLTranslationService deepL("", client, peer.baseURL());
  EXPECT_TRUE(testing::runAsync(deepL.validateAPIKey(kKeyCheckGoodKey)));
  EXPECT_FALSE(testing::runAsync(deepL.validateAPIKey("wrong-key")));
}

TEST_F(KeyCheckTest, RequestsCarryEachServicesAuthentication) {
  peer.on("GET", "/v1/models", peers::anthropicModels(kKeyCheckGoodKey));
  AnthropicService anthropic("", "m", client, peer.baseURL());
  testing::runAsync(anthropic.checkAPIKey(kKeyCheckGoodKey));
  // A copy, assigned again in the Azure loop below.
  auto r = peer.requests().back();
  // target is the path with its query, which is where the limit parameter shows.
  EXPECT_EQ(r.target, "/v1/models?limit=1000");
  EXPECT_EQ(r.header("anthropic-version"), std::string(AnthropicService::kAPIVersion));

  peer.on("GET", "/v2/usage", peers::deepLUsage(kKeyCheckGoodKey));
  DeepLTranslationService deepL("", client, peer.baseURL());
  testing::runAsync(deepL.checkAPIKey(kKeyCheckGoodKey));
  EXPECT_EQ(peer.requests().back().header("Authorization"), "DeepL-Auth-Key " + std::string(kKeyCheckGoodKey));
  EXPECT_EQ(peer.requests().back().query, "");

  // A global resource sends no region; a regional one must.
  peer.on("POST", "/detect", peers::azureDetect(kKeyCheckGoodKey, ""));
  for (const char* region : {"", "global"}) {
    AzureTranslatorService global("", region, client, peer.baseURL());
    testing::runAsync(global.checkAPIKey(kKeyCheckGoodKey));
    r = peer.requests().back();
    // Tests that the header is absent, which is not the same as present with an empty value.
    EXPECT_FALSE(r.header("Ocp-Apim-Subscription-Region").has_value()) << region;
    EXPECT_EQ(r.target, "/detect?api-version=3.0");
    // Both sides are parsed first, so spacing in the body does not matter.
    EXPECT_EQ(testing::Json::parse(r.body), testing::Json::parse(R"([{"Text":"a"}])"));
  }
  peer.on("POST", "/detect", peers::azureDetect(kKeyCheckGoodKey, "westeurope"));
  // The key is the good one and the fake wants westeurope, so eastus alone makes the check fail,
  // and validateAPIKey reports that as false.
  AzureTranslatorService wrongRegion("", "eastus", client, peer.baseURL());
  EXPECT_FALSE(testing::runAsync(wrongRegion.validateAPIKey(kKeyCheckGoodKey)));
}

// Needs no fake service, since it only asks which base URL a key leads to and sends nothing.
TEST(DeepLKeyHost, TheCheckedKeyChoosesTheHost) {
  URLSession session;
  HTTPClient client(session, platform::Clock::system(), [](const std::string&) {});
  DeepLTranslationService service("pro-key", client);
  // The key passed in decides, not the constructor's: "abc:fx" ends in :fx and gets the free host,
  // while "abc" gets the pro host.
  EXPECT_EQ(service.baseURL("abc:fx"), DeepLTranslationService::kFreeBaseURL);
  EXPECT_EQ(service.baseURL("abc"), DeepLTranslationService::kProBaseURL);
  DeepLTranslationService pointed("pro-key", client, std::string("http://127.0.0.1:9"));
  // A base URL given to the constructor wins over the key's ending, which is what lets the other
  // tests point the client at the fake.
  EXPECT_EQ(pointed.baseURL("abc:fx"), "http://127.0.0.1:9");
}

TEST_F(KeyCheckTest, GoogleSpeechNeedsAPlainProjectBeforeSending) {
  // The fake reads the key from the X-Goog-Api-Key header and answers any other value with the
  // invalid-key reply.
  peer.on("GET", "/v2/projects/my-project/locations/global/recognizers", [](const testing::RecordedRequest& r) {
    return r.header("X-Goog-Api-Key") == std::string(kKeyCheckGoodKey) ? Reply::json(200, R"({"recognizers":[]})")
                                                                 : peers::googleInvalidKey();
  });
  GoogleSTTService good(kKeyCheckGoodKey, "my-project", "default", client, peer.baseURL());
  testing::runAsync(good.checkAPIKey(kKeyCheckGoodKey));
  try {
    testing::runAsync(good.checkAPIKey("wrong-key"));
    // Reached only when the check returns without throwing; without it, an accepted wrong key
    // would go unnoticed.
    ADD_FAILURE() << "a refused key passed";
  } catch (const TranscriptionError& e) {
    EXPECT_EQ(e.kind(), KeyCheckKind::apiKeyInvalid);
  }
  const auto sent = peer.requestCount();
  // The project is part of the request path, where "../other" would lead out of its place under
  // projects. The check fails for this name even with the good key, and the unchanged count shows
  // that nothing was sent.
  GoogleSTTService crooked(kKeyCheckGoodKey, "../other", "default", client, peer.baseURL());
  EXPECT_FALSE(testing::runAsync(crooked.validateAPIKey(kKeyCheckGoodKey)));
  EXPECT_EQ(peer.requestCount(), sent);
}

}  // namespace
}  // namespace orvale
