// The note-vault and knowledge-base stores at their sizes: a search of 100,000 chunks of 1,536
// floats in memory on one thread beside the plain SQLite scan of the same file, the matrix's
// first load, the longest stall of the main loop while a search runs on the pool, a download
// of a 10,000-chunk published vault, and 10 MiB of text ingested against a peer that answers
// at once.

#include "app/knowledge/ObsidianSyncService.h"
#include "app/knowledge/ObsidianVectorStore.h"
#include "app/knowledge/RAGOrchestrator.h"
#include "core/knowledge/ObsidianVaultManifest.h"
#include "core/knowledge/VectorMath.h"
#include "core/networking/HTTPClient.h"
#include "core/networking/URLSession.h"
#include "platform/MainLoop.h"
#include "platform/store/UbiquityContainer.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"
#include "tests/support/VaultPublisher.h"

#include <benchmark/benchmark.h>

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <fstream>
#include <random>

namespace {

using namespace orvale;
using platform::UUID;

// Each benchmark builds its data from fixed random seeds, so the vectors repeat from run to run.
// The four search benchmarks share one store file, made on first use, and each opens its own store
// on it. The download and ingest benchmarks set up their own temporary home, input and peer or
// container before their timed loops. Results pass through DoNotOptimize so that the compiler
// keeps the measured work.
constexpr std::size_t kBenchChunks = 100'000;
constexpr int kBenchNotes = 1000;
constexpr std::size_t kBenchDims = 1536;

// Advances the caller's generator by one vector's draws, so successive calls differ while a fixed
// seed repeats the whole series.
std::vector<float> benchVaultVector(std::mt19937& gen) {
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> v(kBenchDims);
  for (auto& x : v) x = d(gen);
  return v;
}

// One store file of 100,000 chunks in 1,000 notes of one vault, made once per run.
struct BenchVaultFile {
  // Declared before path, whose initializer reads it; members are initialized in declaration
  // order.
  testing::TempHome home;
  std::filesystem::path path = home.path() / "obsidian_vector_store.db";
  // The store is local, so it is destroyed before a benchmark opens the same file.
  BenchVaultFile() {
    ObsidianVectorStore store(RAGEmbeddingModel::openAISmall, path, {});
    store.open();
    ObsidianVaultManifest m;
    m.vaultId = UUID::random();
    for (int n = 0; n < kBenchNotes; ++n)
      m.notes.push_back({UUID::random(), "n" + std::to_string(n) + ".md", "Note " + std::to_string(n), "h", {}, 100, 0});
    store.storeVaultRecords(m, "Bench", "p/");
    std::mt19937 gen(5);
    for (const auto& note : m.notes) {
      std::vector<DocumentChunk> chunks;
      // 100,000 / 1,000 gives 100 chunks a note, indexed 0 to 99. The division must stay exact, or
      // the file holds fewer chunks than kBenchChunks. One note's batch is about 0.6 MB of floats;
      // the full set would be about 614 MB.
      for (std::size_t c = 0; c < kBenchChunks / kBenchNotes; ++c)
        chunks.push_back(DocumentChunk{UUID::random(), note.id, static_cast<std::int64_t>(c), "chunk text", 0, 10, {}, benchVaultVector(gen), {}});
      store.insertChunks(chunks, m.vaultId, note.id);
    }
  }
  static BenchVaultFile& shared() {
    static BenchVaultFile file;
    return file;
  }
};

// A fresh generator on each call returns the same query everywhere, so the search timings compare.
// Its seed differs from the stored vectors' seed.
std::vector<float> benchQuery() {
  std::mt19937 gen(11);
  return benchVaultVector(gen);
}

void BM_VaultSearchInMemory(benchmark::State& state) {
  ObsidianVectorStore store(RAGEmbeddingModel::openAISmall, BenchVaultFile::shared().path, {});
  store.open();
  const auto q = benchQuery();
  store.search(q, std::nullopt, 10, 0);  // the first load, outside the timing
  for (auto _ : state) benchmark::DoNotOptimize(store.search(q, std::nullopt, 10, 0));
  // Reports 1 or 0, so that timings from machines with and without AVX2 are not compared unawares.
  state.counters["avx2"] = VectorMath::hasAVX2() ? 1 : 0;
}
BENCHMARK(BM_VaultSearchInMemory)->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_VaultSearchPlainScan(benchmark::State& state) {
  ObsidianVectorStore store(RAGEmbeddingModel::openAISmall, BenchVaultFile::shared().path, {});
  store.open();
  const auto q = benchQuery();
  // Same file, query and arguments as the in-memory search, so the two times differ by the search
  // path alone.
  for (auto _ : state) benchmark::DoNotOptimize(store.searchByScan(q, std::nullopt, 10, 0));
}
BENCHMARK(BM_VaultSearchPlainScan)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_VaultMatrixFirstLoad(benchmark::State& state) {
  const auto q = benchQuery();
  for (auto _ : state) {
    // Built inside the loop so that each iteration loads again; the time therefore covers
    // construction, opening, one search and destruction.
    ObsidianVectorStore store(RAGEmbeddingModel::openAISmall, BenchVaultFile::shared().path, {});
    store.open();
    benchmark::DoNotOptimize(store.search(q, std::nullopt, 10, 0));
  }
}
BENCHMARK(BM_VaultMatrixFirstLoad)->Unit(benchmark::kMillisecond)->Iterations(2);

// The longest gap between 1 ms ticks of a loop while searches run through runBlocking.
void BM_VaultSearchMainLoopStall(benchmark::State& state) {
  auto store = std::make_shared<ObsidianVectorStore>(RAGEmbeddingModel::openAISmall, BenchVaultFile::shared().path,
                                                     ObsidianVectorStore::Logger());
  store->open();
  const auto q = benchQuery();
  // Loads the matrix beforehand, so the stalls measured below belong to searches and not to the
  // first load.
  store->search(q, std::nullopt, 10, 0);
  double worst = 0;
  for (auto _ : state) {
    boost::asio::io_context io;
    bool done = false;
    auto last = std::chrono::steady_clock::now();
    boost::asio::steady_timer timer(io);
    std::function<void()> tick = [&] {
      const auto now = std::chrono::steady_clock::now();
      // The gap includes the timer's own 1 ms wait, so an idle loop already reads about 1 ms. The
      // worst value is kept across iterations.
      worst = std::max(worst, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
      // Checked after the gap is recorded, so the last one counts. Not re-arming the timer leaves
      // the loop without work, which lets io.run() return.
      if (done) return;
      timer.expires_after(std::chrono::milliseconds(1));
      timer.async_wait([&](const boost::system::error_code&) { tick(); });
    };
    tick();
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          for (int i = 0; i < 10; ++i) {
            // The job holds its own share of the store and a copy of the query, so it depends on
            // nothing in the coroutine's frame while it runs on the pool.
            auto job = [store, q] { return store->search(q, std::nullopt, 10, 0); };
            benchmark::DoNotOptimize(co_await platform::runBlocking(std::move(job)));
          }
          // A plain bool is enough: the coroutine and the ticks both run on the thread inside
          // io.run().
          done = true;
        },
        boost::asio::detached);
    io.run();
  }
  state.counters["worst_stall_ms"] = worst;
}
BENCHMARK(BM_VaultSearchMainLoopStall)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_VaultDownload10k(benchmark::State& state) {
  testing::TempHome home;
  platform::UbiquityContainer container(home.path() / "cloud");
  auto service = ObsidianSyncService::make({&container, [](std::string, std::string, LogEntry::LogLevel) {}});
  ObsidianVaultManifest m;
  m.version = 1;
  m.vaultId = UUID::random();
  m.embeddingModel = "text-embedding-3-small";
  m.embeddingBatchCount = 10;
  std::vector<testing::PublishedChunk> chunks;
  std::mt19937 gen(9);
  for (int n = 0; n < 500; ++n) {
    m.notes.push_back({UUID::random(), "n.md", "Note", "h", {}, 20, 0});
    // The chunk takes the id of the note pushed just above. 500 notes of 20 chunks make the 10,000
    // that the manifest states below, and the counts must change together.
    for (int c = 0; c < 20; ++c) chunks.push_back({UUID::random(), m.notes.back().id, "text", c, c + 1, benchVaultVector(gen)});
  }
  m.noteCount = 500;
  m.chunkCount = 10'000;
  testing::publishVault(*service->iCloudURL(), m, chunks);
  ObsidianVault vault;
  vault.id = m.vaultId;
  vault.name = "Bench";
  for (auto _ : state) {
    // The database path is the same on each pass, so the store starts empty on the first one
    // alone; this fits the single iteration registered below.
    auto store = std::make_shared<ObsidianVectorStore>(RAGEmbeddingModel::openAISmall, home.path() / "v.db", ObsidianVectorStore::Logger());
    store->open();
    // The coroutine reaches its captures through this temporary closure, which dies at the end of
    // the statement, so the run has to finish within it.
    testing::runAsync([&]() -> boost::asio::awaitable<void> {
      auto stream = service->downloadVault(co_await boost::asio::this_coro::executor, vault, store);
      while (auto p = co_await stream.next()) benchmark::DoNotOptimize(p->kind);
    }());
  }
}
BENCHMARK(BM_VaultDownload10k)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_KnowledgeIngest10MiB(benchmark::State& state) {
  testing::TempHome home;
  testing::FakePeer peer;
  peer.on("POST", "/v1/embeddings",
          testing::providers::openAIEmbeddings("sk-bench-key-1234", [](const testing::RecordedRequest&, const std::vector<std::string>& in) {
            return testing::Reply::json(200, testing::providers::openAIEmbeddingsBody(in, 1536));
          }));
  URLSession session;
  HTTPClient client{session, platform::Clock::system(), [](const std::string&) {}};
  std::string text;
  std::mt19937 gen(1);
  const char* words[] = {"alpha", "beta", "gamma", "delta", "notes", "vault", "power", "mode"};
  // Stops at 10,485,696 bytes or just past it. An append adds at most 8 bytes, a five-letter word
  // plus ".\n\n", so the text ends at 10,485,703 at most, under the full 10,485,760.
  while (text.size() < 10 * 1024 * 1024 - 64) {
    text += words[gen() % 8];
    text += (gen() % 12 == 0) ? ".\n\n" : " ";
  }
  const auto file = home.path() / "big.txt";
  // The temporary stream is flushed and closed at the end of this statement, before the ingest
  // reads the file.
  std::ofstream(file) << text;
  PowerMode mode;
  ProviderEndpoints endpoints;  // the embeddings go to the fake OpenAI peer
  endpoints.baseURLs[AIProvider::openAI] = peer.baseURL();
  for (auto _ : state) {
    RAGOrchestrator rag({home.path() / "vector_store.db", &client, endpoints, &session});
    // The key must match the one given to the fake peer's embeddings handler above.
    testing::runAsync(rag.configure("sk-bench-key-1234"));
    benchmark::DoNotOptimize(testing::runAsync(rag.ingestFile(file, mode)));
  }
}
BENCHMARK(BM_KnowledgeIngest10MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
