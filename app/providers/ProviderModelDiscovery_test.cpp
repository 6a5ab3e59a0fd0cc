/*
 * Checks the provider editor's network operations against a local peer, and the pure rules beside
 * them without any network. A network test registers answers on the peer, runs one of the
 * discovery object's coroutines to its end, then compares the result and the requests the peer
 * recorded. Expected failures mostly go through a helper that turns the exception into a text and
 * a code. Tables of cases trace each row's name, so a failed check shows its row.
 */
#include "app/providers/ProviderModelDiscovery.h"

#include "app/screens/providers/ProviderEditorTestSupport.h"
#include "core/models/TranscriptionError.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace orvale {
namespace {

using testing::Reply;
namespace peers = testing::providers;
using DiscoveryKind = TranscriptionError::Kind;

constexpr const char* kDiscoveryKey = "sk-discovery-secret-9876";

// Members are built in the order written, and both discovery and peer are taken from home. Moving
// home below them would use an object that is not yet constructed.
struct DiscoveryTest : ::testing::Test {
  testing::ProviderPeerHome home;
  std::shared_ptr<ProviderModelDiscovery> discovery = home.discovery();
  testing::FakePeer& peer = home.peer;

  // The failure of a call, as the text the editor shows and the error's code.
  struct Failure {
    std::string text;
    std::int64_t code = 0;
  };
  // Runs the operation to its end and gives its failure, or nullopt when it succeeded.
  // DiscoveryError must be caught before its base std::exception; the other way round a 401 would
  // come back as -1.
  template <class T>
  std::optional<Failure> failureOf(boost::asio::awaitable<T> op) {
    try {
      testing::runAsync(std::move(op));
    } catch (const DiscoveryError& e) {
      return Failure{e.message(), e.code()};
    } catch (const std::exception& e) {
      return Failure{e.what(), -1};
    }
    return std::nullopt;
  }
  // Runs after each test of the fixture, so the failing calls are held to this rule as well.
  void TearDown() override { EXPECT_FALSE(home.consoleHolds(kDiscoveryKey)); }
};

// ---- self-hosted servers ----

TEST_F(DiscoveryTest, ConnectionTestRequests) {
  peer.on("GET", "/api/tags", peers::ollamaTags({"llama3.2:latest", "Whisper-large:v3"}));
  // An address ending in a slash leads to this route, and its own answer "doubled" proves that the
  // slash was neither dropped nor merged.
  peer.on("GET", "//api/tags", peers::ollamaTags({"doubled"}));
  peer.on("GET", "/v1/models", peers::lmStudioModels({"qwen2.5-7b-instruct"}));
  struct Case {
    std::string name;
    LocalServerRequest request;
    std::vector<std::string> names;
    std::string target;
    std::optional<std::string> authorization;
  };
  const std::string base = peer.baseURL();
  // A request lists type, address, token switch, token and timeout. The header goes out when the
  // switch is on and the token is not empty: "tok-1\n" is trimmed and sent as "Bearer tok-1",
  // while a token typed with the switch off stays out.
  std::vector<Case> cases{
      {"trimmed spaces and tabs", {LocalProviderType::ollama, " \t" + base + "  ", false, "", 10},
       {"llama3.2:latest", "Whisper-large:v3"}, "/api/tags", std::nullopt},
      {"a trailing slash stays", {LocalProviderType::ollama, base + "/", false, "", 10}, {"doubled"}, "//api/tags", std::nullopt},
      {"OpenAI-shaped listing", {LocalProviderType::lmStudio, base, false, "", 10}, {"qwen2.5-7b-instruct"}, "/v1/models", std::nullopt},
      {"token sent", {LocalProviderType::openAICompatible, base, true, "tok-1", 10}, {"qwen2.5-7b-instruct"}, "/v1/models",
       "Bearer tok-1"},
      {"token pasted with a line break", {LocalProviderType::openAICompatible, base, true, "tok-1\n", 10},
       {"qwen2.5-7b-instruct"}, "/v1/models", "Bearer tok-1"},
      {"switched on but empty", {LocalProviderType::ollama, base, true, "", 10}, {"llama3.2:latest", "Whisper-large:v3"},
       "/api/tags", std::nullopt},
      {"typed but switched off", {LocalProviderType::ollama, base, false, "tok-1", 10}, {"llama3.2:latest", "Whisper-large:v3"},
       "/api/tags", std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto names = testing::runAsync(discovery->localServerModels(c.request));
    EXPECT_EQ(names, c.names);
    auto sent = peer.requests().back();
    EXPECT_EQ(sent.target, c.target);
    EXPECT_EQ(sent.header("Authorization"), c.authorization);
  }
}

TEST_F(DiscoveryTest, ConnectionTestFailures) {
  const std::string base = peer.baseURL();
  peer.on("GET", "/api/tags", Reply::json(401, R"({"error":"unauthorized"})"));
  peer.on("GET", "/v1/models", Reply::empty(204));
  // The two shapes are swapped: the Ollama path answers with "data", the other with "models". Both
  // are valid JSON with status 200, so the failure has to come from reading the list.
  peer.on("GET", "/bad/api/tags", Reply::json(200, R"({"data":[{"id":"x"}]})"));
  peer.on("GET", "/bad/v1/models", Reply::json(200, R"({"models":[{"name":"x"}]})"));
  struct Case {
    std::string name;
    LocalServerRequest request;
    std::string text;
    std::int64_t code;
    bool sends;
  };
  // Codes 1, 2 and 5 mark input refused before sending, 4 an unreadable list, and the rest are the
  // server's status. The break in "to\nken" is inside the token, so trimming cannot remove it as
  // it does a trailing one.
  std::vector<Case> cases{
      {"only spaces", {LocalProviderType::ollama, "   \t", false, "", 10}, "Server URL is empty", 1, false},
      {"no scheme", {LocalProviderType::ollama, "127.0.0.1:11434", false, "", 10}, "Invalid URL", 2, false},
      {"a line break inside", {LocalProviderType::ollama, base + "\n/x", false, "", 10}, "Invalid URL", 2, false},
      {"401 without a token", {LocalProviderType::ollama, base, false, "", 10},
       "The server requires a token (401). Turn on Use API Token and enter it.", 401, true},
      {"401 with a token", {LocalProviderType::ollama, base, true, "tok", 10},
       "The server refused the token (401). Check the token and test again.", 401, true},
      {"204 is no listing", {LocalProviderType::lmStudio, base, false, "", 10}, "Server returned 204", 204, true},
      {"Ollama without models", {LocalProviderType::ollama, base + "/bad", false, "", 10},
       "The server's model list could not be read: \"models\" is missing", 4, true},
      {"OpenAI-shaped without data", {LocalProviderType::openAICompatible, base + "/bad", false, "", 10},
       "The server's model list could not be read: \"data\" is missing", 4, true},
      {"a token that cannot be sent", {LocalProviderType::ollama, base, true, "to\nken", 10}, "The token contains a line break", 5,
       false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = peer.requestCount();
    auto failure = failureOf(discovery->localServerModels(c.request));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->text, c.text);
    EXPECT_EQ(failure->code, c.code);
    EXPECT_EQ(peer.requestCount(), before + (c.sends ? 1 : 0));
  }
  // A server that is not there is a transport error with its own text.
  peer.on("GET", "/gone/api/tags", Reply::resetConnection());
  // The reset surfaces as the HTTP client's own exception and not as a DiscoveryError, hence -1
  // from failureOf. Its wording is left open.
  auto gone = failureOf(discovery->localServerModels({LocalProviderType::ollama, base + "/gone", false, "", 10}));
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ(gone->code, -1);
  EXPECT_FALSE(gone->text.empty());
}

TEST(ProviderModelDiscoveryRules, FillRule) {
  struct Case {
    std::string name;
    ModelChoices before;
    std::vector<std::string> names;
    ModelChoices after;
  };
  // The choices are transcription, translation and power mode, in that order. When no name fits,
  // the first one is taken, even a whisper model for translation. A choice already made stays
  // although the server does not list it, as "mine" shows.
  std::vector<Case> cases{
      {"whisper second, any case", {}, {"llama3", "WHISPER-large"}, {"WHISPER-large", "llama3", "llama3"}},
      {"every name whisper", {}, {"whisper-a", "whisper-b"}, {"whisper-a", "whisper-a", "whisper-a"}},
      {"no whisper", {}, {"mistral", "llama3"}, {"mistral", "mistral", "mistral"}},
      {"chosen models stay", {"mine", "", "theirs"}, {"whisper-a", "llama3"}, {"mine", "llama3", "theirs"}},
      {"no names fill nothing", {}, {}, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto choices = c.before;
    ProviderModelDiscovery::fillEmptyChoices(choices, c.names);
    EXPECT_EQ(choices, c.after);
  }
}

TEST(ProviderModelDiscoveryRules, SecretsAndCleartext) {
  EXPECT_EQ(ProviderModelDiscovery::trimmedSecret(" \tsk-1\r\n"), "sk-1");
  EXPECT_FALSE(ProviderModelDiscovery::hasLineBreak("sk-1"));
  EXPECT_TRUE(ProviderModelDiscovery::hasLineBreak("sk\r1"));
  // The literal is split because "\01" would be read as a single octal escape. The length is given
  // because a string made from a plain char pointer would end at the NUL.
  EXPECT_TRUE(ProviderModelDiscovery::hasLineBreak(std::string("sk\0" "1", 4)));
  // Only the leading space goes. The line break is not trimmed and so keeps the space before it,
  // which leaves the break in place for the URL check to refuse.
  EXPECT_EQ(ProviderModelDiscovery::trimmedServerURL(" http://h:1 \n"), "http://h:1 \n");
  for (const char* url : {"http://192.168.1.5:11434", "HTTP://gpu-box.lan:1234", "http://user@10.0.0.2"})
    EXPECT_TRUE(ProviderModelDiscovery::sendsInTheClear(url)) << url;
  // Loopback addresses need no warning even over plain http, and text that is no URL gives false
  // instead of an exception.
  for (const char* url : {"https://192.168.1.5:11434", "http://127.0.0.1:11434", "http://localhost:1234", "http://[::1]:8080",
                          "  http://127.0.0.1:1", "not a url"})
    EXPECT_FALSE(ProviderModelDiscovery::sendsInTheClear(url)) << url;
}

// ---- cloud listings ----

// Only what the account listed, and for chat only what a chat request can use.
TEST(ProviderModelDiscoveryRules, OpenAIOrdering) {
  // "gpt-4o-transcribe" has a language prefix but counts as speech alone, since a chat request
  // cannot use it. "Whisper-X" lands in neither list because matching heeds case. The image, tts,
  // realtime and "o1-pro" ids pass the prefix test and are dropped by the chat test.
  auto split = ProviderModelDiscovery::splitOpenAIModels(
      {"whisper-1", "gpt-4o", "o1-mini", "chatgpt-4o-latest", "o3", "o4-mini", "Whisper-X", "dall-e-3", "gpt-4o-transcribe",
       "gpt-3.5-turbo", "gpt-image-1", "gpt-4o-mini-tts", "gpt-4o-realtime-preview", "o1-pro"});
  EXPECT_EQ(split.speech, (std::vector<std::string>{"gpt-4o-transcribe", "whisper-1"}));
  EXPECT_EQ(split.language, (std::vector<std::string>{"o4-mini", "o3", "o1-mini", "gpt-4o", "gpt-3.5-turbo", "chatgpt-4o-latest"}));

  auto both = ProviderModelDiscovery::splitOpenAIModels({"whisper-1", "gpt-4o-transcribe", "gpt-4o-mini-transcribe"});
  EXPECT_EQ(both.speech, (std::vector<std::string>{"gpt-4o-mini-transcribe", "gpt-4o-transcribe", "whisper-1"}));
  EXPECT_TRUE(both.language.empty());
  auto none = ProviderModelDiscovery::splitOpenAIModels({});
  EXPECT_TRUE(none.speech.empty()) << "no model the account did not list is added";

  EXPECT_EQ(ProviderModelDiscovery::geminiLanguageModels(
                {"models/gemini-2.5-flash", "models/embedding-001", "models/gemma-3", "models/gemini-embedding-001"}),
            std::vector<std::string>{"gemini-2.5-flash"});
}

TEST_F(DiscoveryTest, OpenAIListing) {
  peer.on("GET", "/v1/models", peers::openAIModels(kDiscoveryKey, {"gpt-4o", "whisper-1", "gpt-4o-transcribe"}));
  auto models = testing::runAsync(discovery->fetchModels(AIProvider::openAI, kDiscoveryKey, ""));
  EXPECT_EQ(models.speech, (std::vector<std::string>{"gpt-4o-transcribe", "whisper-1"}));
  EXPECT_EQ(models.language, std::vector<std::string>{"gpt-4o"});
  EXPECT_EQ(peer.requests().back().header("Authorization"), std::string("Bearer ") + kDiscoveryKey);

  // A refused key is named as such, with the status as code; any other answer is a failed fetch.
  auto refused = failureOf(discovery->fetchModels(AIProvider::openAI, "sk-wrong-key-0000", ""));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->text, "Invalid API key. Please check and try again.");
  EXPECT_EQ(refused->code, 401);
  struct Case {
    int status;
    std::string text;
    int code;
  };
  // 429 and 500 share code 1, so a rate limit or an outage is not reported as a bad key.
  for (const auto& c : std::vector<Case>{{401, "Invalid API key. Please check and try again.", 401},
                                         {403, "Invalid API key. Please check and try again.", 403},
                                         {429, "Failed to fetch models", 1},
                                         {500, "Failed to fetch models", 1}}) {
    SCOPED_TRACE(c.status);
    peer.on("GET", "/v1/models", Reply::json(c.status, R"({"error":{"message":"no"}})"));
    auto failed = failureOf(discovery->fetchModels(AIProvider::openAI, kDiscoveryKey, ""));
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->text, c.text);
    EXPECT_EQ(failed->code, c.code);
  }
}

TEST_F(DiscoveryTest, GeminiPagesWithTheKeyInAHeader) {
  std::vector<std::string> names;
  // Odd numbers get the gemini prefix, so 1250 of the 2500 names pass the filter, from 1 to 2499.
  for (int i = 0; i < 2500; ++i) names.push_back("models/" + std::string(i % 2 ? "gemini-" : "text-") + std::to_string(i));
  peer.on("GET", "/v1/models", peers::geminiModels(kDiscoveryKey, names));
  auto models = testing::runAsync(discovery->fetchModels(AIProvider::google, kDiscoveryKey, ""));
  EXPECT_TRUE(models.speech.empty());
  ASSERT_EQ(models.language.size(), 1250u);
  EXPECT_EQ(models.language.front(), "gemini-1");
  EXPECT_EQ(models.language.back(), "gemini-2499");
  auto requests = peer.requests();
  // 2500 names at 1000 a page make pages of 1000, 1000 and 500.
  ASSERT_EQ(requests.size(), 3u);
  for (auto& r : requests) {
    EXPECT_EQ(r.target.find(kDiscoveryKey), std::string::npos) << r.target;
    EXPECT_EQ(r.queryItem("pageSize"), "1000");
    EXPECT_EQ(r.header("x-goog-api-key"), kDiscoveryKey);
  }
  EXPECT_FALSE(requests[0].queryItem("pageToken").has_value());
  EXPECT_EQ(requests[2].queryItem("pageToken"), "page-2000");

  // Gemini refuses a made-up key with 400 and API_KEY_INVALID: a refused key all the same.
  auto refused = failureOf(discovery->fetchModels(AIProvider::google, "AIza-wrong", ""));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->text, "Invalid API key. Please check and try again.");
  EXPECT_EQ(refused->code, 403);
  // This 400 lacks API_KEY_INVALID. The status alone must not count as a refusal, or a bad page
  // token would be blamed on the key.
  peer.on("GET", "/v1/models", Reply::json(400, R"({"error":{"code":400,"message":"bad page token"}})"));
  auto other = failureOf(discovery->fetchModels(AIProvider::google, kDiscoveryKey, ""));
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->text, "Failed to fetch models");
}

TEST(ProviderModelDiscoveryRules, WhatCountsAsARefusedKey) {
  struct Case {
    std::string name;
    // Throws rather than holding the exception, because a table of std::exception values would
    // slice off the type that isKeyRejection has to tell apart.
    std::function<void()> raise;
    bool refused;
  };
  // The domain counts as well as the code: a 401 from "LocalProvider" says nothing about a cloud
  // key. Key checks signal a refusal by their kind instead of a number. An unreachable service
  // gives false, so a good key is not called wrong while offline.
  std::vector<Case> cases{
      {"a listing's 401", [] { throw DiscoveryError("OpenAI", 401, "x"); }, true},
      {"a listing's 403", [] { throw DiscoveryError("Google", 403, "x"); }, true},
      {"a listing that failed otherwise", [] { throw DiscoveryError("OpenAI", 1, "x"); }, false},
      {"a self-hosted server's 401", [] { throw DiscoveryError("LocalProvider", 401, "x"); }, false},
      {"a key check's refusal", [] { throw TranscriptionError(TranscriptionError::Kind::apiKeyInvalid); }, true},
      {"a key check that could not reach the service", [] { throw TranscriptionError::networkError("down"); }, false},
      {"anything else", [] { throw std::runtime_error("x"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      ADD_FAILURE() << "nothing was thrown";
    } catch (const std::exception& e) {
      EXPECT_EQ(ProviderModelDiscovery::isKeyRejection(e), c.refused);
    }
  }
}

TEST_F(DiscoveryTest, GeminiStopsAfterTenPages) {
  // 12000 names would take twelve pages, two more than kGeminiMaxPages. Reading ends after ten
  // with 10000 names and no error. The names are all equal, so the count also shows that
  // duplicates are kept.
  std::vector<std::string> names(12000, "models/gemini-x");
  peer.on("GET", "/v1/models", peers::geminiModels(kDiscoveryKey, names));
  auto models = testing::runAsync(discovery->fetchModels(AIProvider::google, kDiscoveryKey, ""));
  EXPECT_EQ(models.language.size(), 10000u);
  EXPECT_EQ(peer.requestCount(), 10u);
}

// ---- the key checks of providers with built-in lists ----

// Anthropic's models are the account's, read page by page from its listing.
TEST_F(DiscoveryTest, AnthropicOffersTheAccountsListedModels) {
  std::vector<std::string> ids;
  for (int i = 0; i < 1500; ++i) ids.push_back("claude-model-" + std::to_string(i));
  peer.on("GET", "/v1/models", peers::anthropicModels(kDiscoveryKey, ids));
  auto models = testing::runAsync(discovery->fetchModels(AIProvider::anthropic, kDiscoveryKey, ""));
  EXPECT_TRUE(models.speech.empty());
  EXPECT_EQ(models.language, ids);
  ASSERT_EQ(peer.requestCount(), 2u);
  // The first page holds ids 0 to 999, and its last id becomes the cursor of the second request,
  // which brings the other 500.
  EXPECT_EQ(peer.requests()[0].target, "/v1/models?limit=1000");
  EXPECT_EQ(peer.requests()[1].target, "/v1/models?limit=1000&after_id=claude-model-999");
  EXPECT_TRUE(ProviderModelDiscovery::listsModels(AIProvider::anthropic));
  EXPECT_FALSE(ProviderModelDiscovery::listsModels(AIProvider::deepgram));
}

TEST_F(DiscoveryTest, BuiltInListsOnlyAfterTheKeyIsAccepted) {
  peer.on("GET", "/v1/models", peers::anthropicModels(kDiscoveryKey));
  peer.on("GET", "/v2/usage", peers::deepLUsage(kDiscoveryKey));
  peer.on("POST", "/detect", peers::azureDetect(kDiscoveryKey, "westeurope"));
  peer.on("GET", "/v1/user", peers::elevenLabsUser(kDiscoveryKey));
  peer.on("GET", "/v1/projects", peers::deepgramProjects(kDiscoveryKey));
  peer.on("GET", "/v2/transcript", peers::assemblyAITranscripts(kDiscoveryKey));
  // The built-in lists come back once the single key check has passed. The region matters to the
  // Azure check; fetchModels takes it for the other providers too.
  for (auto p : {AIProvider::deepL, AIProvider::azure, AIProvider::elevenLabs, AIProvider::deepgram, AIProvider::assemblyAI}) {
    SCOPED_TRACE(std::string(platform::rawValue(p)));
    const auto before = peer.requestCount();
    auto models = testing::runAsync(discovery->fetchModels(p, kDiscoveryKey, "westeurope"));
    EXPECT_EQ(models.speech, availableSTTModels(p));
    EXPECT_EQ(models.language, availableLLMModels(p));
    EXPECT_EQ(peer.requestCount(), before + 1);
    // failureOf would lose the kind, so the exception is caught here. One of another type would
    // leave this block and fail the test.
    try {
      testing::runAsync(discovery->fetchModels(p, "wrong-key-1111", "westeurope"));
      ADD_FAILURE() << "a refused key was validated";
    } catch (const TranscriptionError& e) {
      EXPECT_EQ(e.kind(), DiscoveryKind::apiKeyInvalid);
      EXPECT_STREQ(e.what(), "Your API key is invalid. Please check it in Settings.");
    }
  }
}

}  // namespace
}  // namespace orvale
