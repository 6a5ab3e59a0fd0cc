/*
 * Runs the embedding service against a fake peer that answers in the provider's place, so both the
 * requests and the handling of replies can be checked without the real endpoint. Where traffic is
 * expected, a test first registers a reply for the embeddings path, then runs a coroutine of the
 * service to its end and looks at the result and at the requests the peer recorded. Registering
 * the same path again replaces the earlier reply, which lets one test go through several
 * behaviours. Tokens add up inside each service object, so a test that needs a count from zero
 * resets it or builds another service.
 */
#include "core/knowledge/EmbeddingService.h"

#include "core/knowledge/EmbeddingError.h"
#include "platform/Mutex.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>


namespace orvale {
namespace {

using testing::LiveBody;
using testing::RecordedRequest;
using testing::Reply;
using Json = platform::json::Json;
namespace providers = testing::providers;

constexpr const char* kEmbeddingKey = "sk-embed-test-key-1234";

// Member order matters: the service keeps a reference to the client and asks the peer for its
// address while being built, so both are declared before it and the client is destroyed after it.
struct EmbeddingServiceTest : ::testing::Test {
  testing::FakePeer peer;
  URLSession session;
  HTTPClient client{session, platform::Clock::system(), [](const std::string&) {}};
  EmbeddingService service{kEmbeddingKey, RAGEmbeddingModel::openAISmall, client, peer.baseURL()};

  // The provider's own checks in front, then a vector per input in input order.
  void serveEmbeddings(int dimensions = 3) {
    // The handler runs after serveEmbeddings has returned, so it holds its own copy of dimensions.
    peer.on("POST", "/v1/embeddings", providers::openAIEmbeddings(kEmbeddingKey, [dimensions](const RecordedRequest&, const std::vector<std::string>& in) {
              return Reply::json(200, providers::openAIEmbeddingsBody(in, dimensions));
            }));
  }

  // Runs the call to its end and hands back the EmbeddingError it threw. Other exceptions pass
  // through and fail the test. When nothing is thrown the failure is recorded first, and the
  // invalidResponse returned afterwards only satisfies the return type, so a caller expecting that
  // very kind still fails.
  template <class T>
  EmbeddingError embeddingFailure(asio::awaitable<T> op) {
    try {
      testing::runAsync(std::move(op));
    } catch (const EmbeddingError& e) {
      return e;
    }
    ADD_FAILURE() << "the call did not fail with an EmbeddingError";
    return EmbeddingError::invalidResponse();
  }
};

std::vector<std::string> embeddingTexts(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("text " + std::to_string(i));
  return out;
}

TEST(EmbeddingServiceMake, OnlyForOpenAIWithAKey) {
  EXPECT_EQ(EmbeddingService::make(AIProviderConfig::make(AIProvider::anthropic, "k")), nullptr);
  EXPECT_EQ(EmbeddingService::make(AIProviderConfig::make(AIProvider::openAI, "")), nullptr);
  auto service = EmbeddingService::make(AIProviderConfig::make(AIProvider::openAI, "k"));
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->model(), RAGEmbeddingModel::openAISmall);
  EXPECT_EQ(service->endpoint(), "https://api.openai.com/v1/embeddings");
}

// The reply lists its vectors in the order 2, 0, 1, and the first number of each vector is its
// index. Finding 0, 1, 2 in the result therefore shows that the service sorts by index instead of
// keeping the order of arrival.
TEST_F(EmbeddingServiceTest, RequestShapeAndVectorsInIndexOrder) {
  peer.on("POST", "/v1/embeddings", providers::openAIEmbeddings(kEmbeddingKey, [](const RecordedRequest&, const std::vector<std::string>& in) {
            return Reply::json(200, providers::openAIEmbeddingsBody(in, 2, {2, 0, 1}, 7));
          }));
  auto vectors = testing::runAsync(service.embedBatch({"a", "b", "c"}));
  ASSERT_EQ(vectors.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(vectors[i][0], static_cast<float>(i));
  EXPECT_EQ(service.totalTokensUsed(), 7);

  ASSERT_EQ(peer.requestCount(), 1u);
  auto request = peer.requests()[0];
  EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kEmbeddingKey);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  auto body = Json::parse(request.body);
  // The whole body is compared, so an added or missing field fails here as well as a wrong value.
  EXPECT_EQ(body, (Json{{"input", {"a", "b", "c"}}, {"model", "text-embedding-3-small"}, {"encoding_format", "float"}}));
}

TEST_F(EmbeddingServiceTest, BatchesOfAHundredOneAfterTheOther) {
  serveEmbeddings();
  for (std::size_t n : {100u, 101u, 250u}) {
    // The peer's record grows across the rounds, so each round reads only what came after this
    // count. For n = 250 the earlier rounds have left 1 + 2 = 3 requests.
    const std::size_t before = peer.requestCount();
    auto vectors = testing::runAsync(service.embedBatch(embeddingTexts(n)));
    ASSERT_EQ(vectors.size(), n);
    // Indexes start again at 0 in every request, hence the remainder: with 101 texts the last
    // vector comes from the second request and begins with 0, not 100.
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(vectors[i][0], static_cast<float>(i % 100)) << i;
    auto requests = peer.requests();
    std::vector<std::size_t> sizes;
    for (std::size_t r = before; r < requests.size(); ++r) sizes.push_back(Json::parse(requests[r].body)["input"].size());
    EXPECT_EQ(sizes, (n == 100 ? std::vector<std::size_t>{100} : n == 101 ? std::vector<std::size_t>{100, 1} : std::vector<std::size_t>{100, 100, 50}));
  }
}

TEST_F(EmbeddingServiceTest, TheSecondBatchWaitsForTheFirstReply) {
  auto held = std::make_shared<LiveBody>();
  // The guard annotation has to name a mutex, so the counter and its lock sit together in a local
  // struct.
  struct {
    platform::Mutex mutex;
    int requests ORVALE_GUARDED_BY(mutex) = 0;
  } seen;
  // The handler shares ownership of held but only refers to seen, so the requests must be over
  // before this test returns; waiting for the result below sees to that.
  peer.on("POST", "/v1/embeddings", providers::openAIEmbeddings(kEmbeddingKey, [&, held](const RecordedRequest&, const std::vector<std::string>& in) {
            platform::MutexLock lock(seen.mutex);
            // The first request gets a reply whose body stays open until the test finishes it;
            // later ones are answered at once.
            if (seen.requests++ == 0) return Reply::live(held, 200, "application/json");
            return Reply::json(200, providers::openAIEmbeddingsBody(in, 2));
          }));
  testing::TestLoop loop;
  // The call is started, not run to its end, because the test itself has to release the reply that
  // the call is waiting for.
  auto result = loop.start(service.embedBatch(embeddingTexts(150)));
  // Without this wait the next check could pass merely because the first request had not gone out
  // yet.
  ASSERT_TRUE(peer.waitForRequests(1));
  // While the first reply is held, nothing else is sent.
  EXPECT_FALSE(peer.waitForRequests(2, std::chrono::milliseconds(300)));
  // The body has to fit the first batch, 100 of the 150 texts. Finishing it lets the service go on
  // to the remaining 50.
  held->send(providers::openAIEmbeddingsBody(embeddingTexts(100), 2));
  held->finish();
  auto vectors = result.get();
  EXPECT_EQ(vectors.size(), 150u);
  EXPECT_EQ(peer.requestCount(), 2u);
}

TEST_F(EmbeddingServiceTest, RefusalsBeforeAnythingIsSent) {
  // With no key and no input both refusals could apply, and emptyInput wins, so input is checked
  // before the key. A list holding one empty text is not an empty list and gets as far as the key
  // check.
  EmbeddingService keyless{"", RAGEmbeddingModel::openAISmall, client, peer.baseURL()};
  EXPECT_EQ(embeddingFailure(keyless.embed("")).kind(), EmbeddingError::Kind::emptyInput);
  EXPECT_EQ(embeddingFailure(keyless.embedBatch({})).kind(), EmbeddingError::Kind::emptyInput);
  EXPECT_EQ(embeddingFailure(keyless.embedChunks({})).kind(), EmbeddingError::Kind::emptyInput);
  EXPECT_EQ(embeddingFailure(keyless.embed("x")).kind(), EmbeddingError::Kind::apiKeyMissing);
  EXPECT_EQ(embeddingFailure(keyless.embedBatch({""})).kind(), EmbeddingError::Kind::apiKeyMissing);
  EXPECT_EQ(peer.requestCount(), 0u);
}

TEST_F(EmbeddingServiceTest, TheServicesOwnRefusalsBecomeAPIErrors) {
  serveEmbeddings();
  // An empty text inside a list is sent as it is; the service refuses it.
  auto emptyItem = embeddingFailure(service.embedBatch({"a", ""}));
  EXPECT_EQ(emptyItem.errorDescription(),
            "API error: '$.input' is invalid. Please check the API reference: https://platform.openai.com/docs/api-reference.");
  EmbeddingService wrongKey{"sk-wrong-key-5678", RAGEmbeddingModel::openAISmall, client, peer.baseURL()};
  EXPECT_TRUE(embeddingFailure(wrongKey.embed("x")).message().starts_with("Incorrect API key provided: sk-*****5678."));
  // An unknown model: the large one is served, so route a peer that serves only ada.
  peer.on("POST", "/v1/embeddings", [](const RecordedRequest& r) {
    // Each request gets this 404 whatever model it names. The name is copied from the request into
    // the message, so the text expected below also proves which model name was sent.
    auto model = Json::parse(r.body)["model"].get<std::string>();
    return Reply::json(404, Json{{"error", {{"message", "The model `" + model + "` does not exist or you do not have access to it."},
                                            {"type", "invalid_request_error"}, {"param", nullptr}, {"code", "model_not_found"}}}}.dump());
  });
  EmbeddingService large{kEmbeddingKey, RAGEmbeddingModel::openAILarge, client, peer.baseURL()};
  EXPECT_EQ(embeddingFailure(large.embed("x")).message(),
            "The model `text-embedding-3-large` does not exist or you do not have access to it.");
}

// Any status but 200 is an API error, even 201 with a complete body. The provider's message is
// used only when the error body decodes: a numeric code or a missing type falls back to "HTTP" and
// the status. A 200 answer without usage, or that is not JSON, is a decoding error.
TEST_F(EmbeddingServiceTest, StatusAndBodyTable) {
  const std::string valid = providers::openAIEmbeddingsBody({"x"}, 2);
  const std::string errorBody = R"({"error":{"message":"Rate limit reached","type":"requests","code":null}})";
  struct Case {
    Reply reply;
    std::string message;  // "" means the decoding error
  };
  std::vector<Case> cases;
  cases.push_back({Reply::json(201, valid), "HTTP 201"});
  cases.push_back({Reply::json(429, errorBody), "Rate limit reached"});
  cases.push_back({Reply::text(429, "Too Many Requests"), "HTTP 429"});
  cases.push_back({Reply::json(400, R"({"error":{"message":"m","type":"t","code":42}})"), "HTTP 400"});
  cases.push_back({Reply::json(500, R"({"error":{"message":"m"}})"), "HTTP 500"});
  cases.push_back({Reply::json(200, R"({"object":"list","data":[],"model":"m"})"), ""});
  cases.push_back({Reply::json(200, "not json"), ""});
  for (auto& c : cases) {
    peer.on("POST", "/v1/embeddings", c.reply);
    // A normal return fails any row. An EmbeddingError must carry the row's message, and a
    // DecodingError is accepted only where that message is empty.
    try {
      testing::runAsync(service.embed("x"));
      ADD_FAILURE() << c.message;
    } catch (const EmbeddingError& e) {
      EXPECT_EQ(e.kind(), EmbeddingError::Kind::apiError);
      EXPECT_EQ(e.message(), c.message);
    } catch (const platform::json::DecodingError&) {
      EXPECT_EQ(c.message, "") << "a decoding error where " << c.message << " was due";
    }
  }
  EXPECT_EQ(service.totalTokensUsed(), 0);

  // A 200 with no vectors: embed has none to give.
  peer.on("POST", "/v1/embeddings", Reply::json(200, R"({"object":"list","data":[],"model":"m","usage":{"prompt_tokens":1,"total_tokens":1}})"));
  EXPECT_EQ(embeddingFailure(service.embed("x")).kind(), EmbeddingError::Kind::invalidResponse);
  // The reported token is counted although the call failed, so counting comes before the check for
  // a missing vector.
  EXPECT_EQ(service.totalTokensUsed(), 1);
}

TEST_F(EmbeddingServiceTest, ChunksCarryTitlesAndFailedBatchesKeepEarlierTokens) {
  serveEmbeddings();
  // Three cases side by side: a section, an empty section that must add no title, and no section
  // but an old vector {9} that must be replaced by the new one, which begins with its index 2.
  std::vector<DocumentChunk> chunks(3);
  chunks[0].content = "Hello";
  chunks[0].metadata.section = "Intro";
  chunks[1].content = "Plain";
  chunks[1].metadata.section = "";
  chunks[2].content = "Third";
  chunks[2].embedding = std::vector<float>{9};
  auto embedded = testing::runAsync(service.embedChunks(chunks));
  ASSERT_EQ(embedded.size(), 3u);
  EXPECT_EQ(Json::parse(peer.requests().back().body)["input"], (Json{"Title: Intro\n\nHello", "Plain", "Third"}));
  EXPECT_EQ((*embedded[2].embedding)[0], 2.0F);
  EXPECT_EQ(embedded[1].content, "Plain");

  // Two vectors for three chunks: two chunks come back.
  peer.on("POST", "/v1/embeddings", Reply::json(200, providers::openAIEmbeddingsBody({"a", "b"}, 2)));
  EXPECT_EQ(testing::runAsync(service.embedChunks(chunks)).size(), 2u);

  service.resetTokenCounter();
  EXPECT_EQ(service.sessionCost(), 0);
  // 201 texts make requests of 100, 100 and 1, and the last one fails. The first two leave 1000 +
  // 500 = 1500 tokens, which at 0.13 dollars per million come to 0.000195.
  peer.on("POST", "/v1/embeddings", testing::inOrder({Reply::json(200, providers::openAIEmbeddingsBody(embeddingTexts(100), 2, {}, 1000)),
                                                      Reply::json(200, providers::openAIEmbeddingsBody(embeddingTexts(100), 2, {}, 500)),
                                                      Reply::text(502, "Bad Gateway")}));
  EmbeddingService large{kEmbeddingKey, RAGEmbeddingModel::openAILarge, client, peer.baseURL()};
  EXPECT_EQ(embeddingFailure(large.embedBatch(embeddingTexts(201))).message(), "HTTP 502");
  EXPECT_EQ(large.totalTokensUsed(), 1500);
  EXPECT_DOUBLE_EQ(large.sessionCost(), 0.000195);
}

// At 0.02 dollars per million tokens, 400 characters are 100 tokens and 7 characters are 1. Each
// text is truncated by itself: three texts of 3 characters give 0, where their 9 characters
// together would give 2. No peer is needed since estimating sends nothing.
TEST(EmbeddingServiceCost, TruncatedPerTextEstimates) {
  URLSession session;
  HTTPClient client(session);
  EmbeddingService small{"k", RAGEmbeddingModel::openAISmall, client};
  EXPECT_DOUBLE_EQ(small.estimateCost(std::string(400, 'a')), 0.000002);
  EXPECT_DOUBLE_EQ(small.estimateCost("abcdefg"), 0.00000002);
  EXPECT_EQ(small.estimateCost("abc"), 0);
  EXPECT_EQ(small.estimateCost(std::vector<std::string>{"abc", "abc", "abc"}), 0);
  EXPECT_DOUBLE_EQ(small.estimateCost(std::vector<std::string>{"abcd", "abcdefgh"}), 0.02 * 3 / 1e6);
}

}  // namespace
}  // namespace orvale
