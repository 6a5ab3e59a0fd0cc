/*
 * Runs the query service against a vector store on disk and a fake HTTP peer that plays the
 * embeddings service. The peer answers with one fixed vector whatever text it is sent, so a
 * chunk's rank depends on its stored vector alone. The query test writes its rows through a store
 * object of its own, then builds the service from the same database path and awaits each call on a
 * test loop. Log lines are collected under a mutex and compared as whole strings.
 */
#include "app/knowledge/ObsidianQueryService.h"

#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "core/knowledge/EmbeddingError.h"
#include "core/knowledge/ObsidianVaultManifest.h"
#include "platform/Mutex.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

// The embeddings service's address: the OpenAI base URL of the endpoints.
ProviderEndpoints queryEmbeddingsAt(const std::string& baseURL) {
  ProviderEndpoints endpoints;
  endpoints.baseURLs[AIProvider::openAI] = baseURL;
  return endpoints;
}

using platform::UUID;
using testing::RecordedRequest;
using testing::Reply;
using QueryError = ObsidianQueryService::ObsidianQueryError;

constexpr const char* kQueryKey = "sk-query-test-key-1234";

// Only the first two of the 1536 components are set, so the cosine with the first axis is x /
// sqrt(x*x + y*y): queryAxis(1, 0.1F) scores about 0.995 and queryAxis(0, 1) scores 0.
std::vector<float> queryAxis(float x, float y) {
  std::vector<float> v(1536, 0.0F);
  v[0] = x;
  v[1] = y;
  return v;
}

// Declaration order matters: client is built from session, so session has to come first.
struct ObsidianQueryServiceTest : ::testing::Test {
  ObsidianQueryServiceTest() {
    // Every text is embedded as the first axis, so the stored chunks' scores are their cosines with it.
    peer.on("POST", "/v1/embeddings",
            testing::providers::openAIEmbeddings(kQueryKey, [](const RecordedRequest&, const std::vector<std::string>&) {
              platform::json::Json body{{"object", "list"},
                                        {"model", "text-embedding-3-small"},
                                        {"usage", {{"prompt_tokens", 1}, {"total_tokens", 1}}}};
              // The reply holds a single embedding with index 0, which fits a request for one
              // text.
              body["data"] = platform::json::Json::array(
                  {{{"object", "embedding"}, {"index", 0}, {"embedding", queryAxis(1, 0)}}});
              return Reply::json(200, platform::json::dumpJSON(body));
            }));
    settings = settingsHome.open();
    // This is the same key the peer's handler was given. A test that needs another state
    // overwrites the setting before it builds the service.
    settings->providers().configuredAIProviders.set({AIProviderConfig::make(AIProvider::openAI, kQueryKey)});
  }

  std::filesystem::path dbPath() const { return settingsHome.home.path() / "vaults.db"; }
  // The log callback captures the fixture, so a service made from these dependencies must not
  // outlive it.
  ObsidianQueryService::Dependencies deps() {
    return {dbPath(), &client, queryEmbeddingsAt(peer.baseURL()), [this](std::string m, std::string, LogEntry::LogLevel) {
              platform::MutexLock lock(mutex);
              lines.push_back(std::move(m));
            }};
  }
  bool logged(const std::string& line) {
    platform::MutexLock lock(mutex);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  testing::FakePeer peer;
  URLSession session;
  HTTPClient client{session, platform::Clock::system(), [](const std::string&) {}};
  testing::SettingsHome settingsHome;
  std::unique_ptr<SharedSettings> settings;
  platform::Mutex mutex;
  std::vector<std::string> lines ORVALE_GUARDED_BY(mutex);
};

TEST_F(ObsidianQueryServiceTest, WithoutAKeyThereIsNoServiceAndNoFile) {
  // An entry for the provider stays in the settings, but with an empty key, and that counts as not
  // configured.
  settings->providers().configuredAIProviders.set({AIProviderConfig::make(AIProvider::openAI, "")});
  EXPECT_EQ(testing::runAsync(ObsidianQueryService::makeConfigured(*settings, deps())), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dbPath()));
}

TEST_F(ObsidianQueryServiceTest, QueriesFindTheVaultsChunksAndListNotes) {
  const UUID vault = UUID::random(), other = UUID::random(), noteA = UUID::random(), noteB = UUID::random();
  {
    // The inner block ends this store's life before the service is made on the same file.
    ObsidianVectorStore store(RAGEmbeddingModel::openAISmall, dbPath(), {});
    store.open();
    // "zeta" is written before "Alpha", so the sorted listing checked at the end cannot be
    // mistaken for insertion order.
    for (auto [v, note, title] : {std::tuple{vault, noteA, "zeta"}, std::tuple{other, noteB, "Alpha"}}) {
      ObsidianVaultManifest m;
      m.vaultId = v;
      m.notes.push_back({note, std::string(title) + ".md", title, "h", {}, 1, 0});
      // The title doubles as the vault's name, which is why a hit in the first vault later reports
      // "zeta".
      store.storeVaultRecords(m, title, "p/");
    }
    auto chunk = [](UUID note, std::string content, std::vector<float> e) {
      return DocumentChunk{UUID::random(), note, 0, std::move(content), 0, 1, ChunkMetadata{}, std::move(e), {}};
    };
    store.insertChunks({chunk(noteA, "close", queryAxis(1, 0.1F)), chunk(noteA, "far", queryAxis(0, 1))}, vault, noteA);
    // This vector equals the query's, cosine 1, so its absence from the first vault's results
    // shows that the vault filter works and not the threshold.
    store.insertChunks({chunk(noteB, "other vault", queryAxis(1, 0))}, other, noteB);
  }
  auto service = testing::runAsync(ObsidianQueryService::makeConfigured(*settings, deps()));
  ASSERT_NE(service, nullptr);

  try {
    testing::runAsync(service->query("text", {}, 5, 0.3F));
    FAIL();
  } catch (const QueryError& e) {
    EXPECT_EQ(e.errorDescription(), "No vaults selected for query.");
  }
  // The empty selection is refused before the text is embedded, so no request has reached the
  // peer.
  EXPECT_EQ(peer.requestCount(), 0U);

  // "close" at about 0.995 passes the 0.7 minimum and "far" at 0 does not. The logged length 13 is
  // that of the query text, and 0.7 is logged as 70%.
  const auto first = testing::runAsync(service->query("what is close", {vault}, 5, 0.7F));
  ASSERT_EQ(first.size(), 1U);
  EXPECT_EQ(first[0].chunkContent, "close");
  EXPECT_EQ(first[0].vaultId, vault);
  EXPECT_EQ(first[0].noteId, noteA);
  EXPECT_EQ(first[0].vaultName, "zeta");
  EXPECT_TRUE(logged("Querying Obsidian vaults: 1 vaults, query length: 13"));
  EXPECT_TRUE(logged("Found 1 Obsidian chunks (min similarity: 70%)"));
  const auto again = testing::runAsync(service->query("what is close", {vault}, 5, 0.7F));
  // A result's id is new for each query, even for the same chunk, so it cannot be used to
  // recognise a chunk across queries.
  EXPECT_NE(again[0].id, first[0].id);
  // A limit of 0 is not an error: the result is empty and the count is still logged.
  EXPECT_TRUE(testing::runAsync(service->query("q", {vault}, 0, 0.3F)).empty());
  EXPECT_TRUE(logged("Found 0 Obsidian chunks (min similarity: 30%)"));
  // An unknown vault gives an empty result, unlike an empty vault selection, which throws.
  EXPECT_TRUE(testing::runAsync(service->query("q", {UUID::random()}, 5, 0)).empty());

  try {
    testing::runAsync(service->query("", {vault}, 5, 0.3F));
    FAIL();
  } catch (const QueryError& e) {
    EXPECT_EQ(e.kind(), QueryError::Kind::queryFailed);
    // The embedding error reaches the caller as a queryFailed error, with its own text kept behind
    // the prefix.
    EXPECT_EQ(e.errorDescription(), "Query failed: " + EmbeddingError::emptyInput().errorDescription());
  }

  const auto notes = testing::runAsync(service->loadAllNotes({vault, other}, 50));
  ASSERT_EQ(notes.size(), 2U);
  EXPECT_EQ(notes[0].noteTitle, "Alpha");
  EXPECT_EQ(notes[1].noteTitle, "zeta");
  // No query vector is involved in a plain listing, and the notes carry the full score of 1.
  EXPECT_EQ(notes[0].similarity, 1.0F);
  EXPECT_TRUE(logged("Loading all notes from 2 vaults (max: 50)"));
  EXPECT_TRUE(logged("Loaded 2 notes from vaults"));
}

}  // namespace
}  // namespace orvale
