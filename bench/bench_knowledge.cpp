// The knowledge layer's heavy paths: cosine similarity over 100,000 vectors of 1,536 numbers
// with each dot-product kernel, the knowledge-base store's search of 100,000 chunks of 1,536
// floats in memory (every document, and one Power Mode's) beside its plain SQLite scan,
// chunking 10 MiB of prose, reducing a 2 MiB page and 2 MiB of unclosed script tags to text,
// a 200-page PDF, recognising an A4 page of 30 lines, and embedding 1,000 chunks against a
// peer that answers at once.

#include "app/knowledge/VectorStore.h"
#include "core/knowledge/EmbeddingService.h"
#include "core/knowledge/KnowledgeDocument.h"
#include "core/knowledge/HTMLTextExtractor.h"
#include "core/knowledge/ImageOCRService.h"
#include "core/knowledge/KnowledgeFixtures.h"
#include "core/knowledge/PDFTextExtractor.h"
#include "core/knowledge/TextChunker.h"
#include "core/knowledge/VectorMath.h"
#include "platform/documents/TextRecognizer.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace orvale;

// Times the knowledge layer from raw dot products up to whole services, on made-up input that is
// ready before each timed loop starts. The vectors come from generators with fixed seeds, so every
// run compares the same numbers. The two store searches read one database file, built by whichever
// of them runs first, and each opens its own store on it. Expensive inputs sit in function-local
// statics, so variants of a benchmark share them. Results go through DoNotOptimize, without which
// the compiler could drop work whose result is unused.
std::vector<std::vector<float>> benchVectors(std::size_t count, std::size_t n) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<std::vector<float>> out(count, std::vector<float>(n));
  for (auto& v : out)
    for (auto& x : v) x = d(gen);
  return out;
}

// Both kernels score the same static set, built once before the first caller's loop and kept until
// exit: 100,000 x 1,536 floats of 4 bytes, about 614 MB. The query restarts the generator from the
// same seed, so it equals stored[0] and the best score comes out at about 1.
void cosineWith(benchmark::State& state, float (*kernel)(const float*, const float*, std::size_t)) {
  static const auto stored = benchVectors(100'000, 1536);
  const auto query = benchVectors(1, 1536)[0];
  for (auto _ : state) {
    // A cosine is never below -1, so -2 lets the first vector replace the start value.
    float best = -2;
    for (const auto& v : stored) {
      const float dot = kernel(query.data(), v.data(), 1536);
      // Both norms are worked out afresh for each pair, so a pair costs three kernel calls and one
      // iteration 300,000.
      const float aa = kernel(query.data(), query.data(), 1536);
      const float bb = kernel(v.data(), v.data(), 1536);
      best = std::max(best, dot / (std::sqrt(aa) * std::sqrt(bb)));
    }
    benchmark::DoNotOptimize(best);
  }
}

void BM_CosineBaseline(benchmark::State& state) { cosineWith(state, &VectorMath::dotBaseline); }
void BM_CosineAVX2(benchmark::State& state) {
  // The check comes before the kernel is handed over, because a CPU without these instructions
  // would stop the program at the first one. The return is needed too, as SkipWithError does not
  // leave the function.
  if (!VectorMath::hasAVX2()) {
    state.SkipWithError("no AVX2 with FMA");
    return;
  }
  cosineWith(state, &VectorMath::dotAVX2);
}
BENCHMARK(BM_CosineBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CosineAVX2)->Unit(benchmark::kMillisecond)->Iterations(3);

// One knowledge-base store file of 100,000 chunks in 100 documents of four Power Modes, made once per run.
struct BenchKnowledgeFile {
  static constexpr std::size_t kChunks = 100'000;
  static constexpr std::size_t kDocuments = 100;
  testing::TempHome home;
  // Members are initialised in the order they are declared, so home has to stay above path, which
  // is built from it.
  std::filesystem::path path = home.path() / "vector_store.db";
  std::vector<platform::UUID> powerModes{platform::UUID::random(), platform::UUID::random(), platform::UUID::random(),
                                         platform::UUID::random()};
  // The filling store is local and is destroyed when the constructor ends, before a benchmark
  // opens its own store on the same path.
  BenchKnowledgeFile() {
    VectorStore store(RAGEmbeddingModel::openAISmall, path);
    store.openDatabase();
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> d(-1, 1);
    for (std::size_t doc = 0; doc < kDocuments; ++doc) {
      KnowledgeDocument document;
      document.id = platform::UUID::random();
      document.name = "Document " + std::to_string(doc);
      document.type = KnowledgeDocumentType::markdown;
      document.contentHash = "h";
      // The remainder deals the documents out in turn: mode 0 gets documents 0, 4, 8 and so on up
      // to 96, which is 25 documents or 25,000 chunks. The document goes in before the chunks that
      // carry its id.
      store.insertDocument(document, powerModes[doc % powerModes.size()]);
      std::vector<DocumentChunk> chunks;
      for (std::size_t c = 0; c < kChunks / kDocuments; ++c) {
        std::vector<float> v(1536);
        for (auto& x : v) x = d(gen);
        chunks.push_back(DocumentChunk{platform::UUID::random(), document.id, static_cast<std::int64_t>(c), "chunk text", 0, 10,
                                       ChunkMetadata{}, std::move(v), {}});
      }
      // One insert per document keeps only 1,000 vectors, about 6 MB, in this buffer at a time.
      store.insertChunks(chunks);
    }
  }
  // Built on the first call, so a run filtered to other benchmarks does not pay for the file.
  static BenchKnowledgeFile& shared() {
    static BenchKnowledgeFile file;
    return file;
  }
};

// range(0): 0 searches every document, 1 one Power Mode's (a quarter of the chunks).
void BM_KnowledgeSearchInMemory(benchmark::State& state) {
  auto& file = BenchKnowledgeFile::shared();
  VectorStore store(RAGEmbeddingModel::openAISmall, file.path);
  store.openDatabase();
  const auto q = benchVectors(1, 1536)[0];
  const auto mode = state.range(0) == 0 ? std::nullopt : std::optional(file.powerModes[0]);
  store.search(q, std::nullopt, 10, 0, mode);  // the first load, outside the timing
  for (auto _ : state) benchmark::DoNotOptimize(store.search(q, std::nullopt, 10, 0, mode));
}
// The function starts again for each repetition, so each of the three opens its own store and
// repeats the untimed first search. Only figures such as the mean and the deviation are printed.
BENCHMARK(BM_KnowledgeSearchInMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3)->ReportAggregatesOnly(true);

// Uses the same file, query and limit as the in-memory search and names no Power Mode, so its
// figure compares with Arg(0) there.
void BM_KnowledgeSearchPlainScan(benchmark::State& state) {
  VectorStore store(RAGEmbeddingModel::openAISmall, BenchKnowledgeFile::shared().path);
  store.openDatabase();
  const auto q = benchVectors(1, 1536)[0];
  for (auto _ : state) benchmark::DoNotOptimize(store.searchByScan(q, std::nullopt, 10, 0));
}
BENCHMARK(BM_KnowledgeSearchPlainScan)->Unit(benchmark::kMillisecond)->Iterations(3);

// Appends sentences until the size is reached, then cuts to exactly `bytes`, which may end in the
// middle of a word. The text is plain ASCII, so the cut cannot split a character. A blank line
// follows each seventh sentence (i = 6, 13, 20), giving the chunker paragraphs to find.
std::string benchProse(std::size_t bytes) {
  std::string s;
  for (int i = 0; s.size() < bytes; ++i) {
    s += "Sentence number " + std::to_string(i) + " tells a little more about the knowledge base. ";
    if (i % 7 == 6) s += "\n\n";
  }
  s.resize(bytes);
  return s;
}

void BM_Chunk10MiB(benchmark::State& state) {
  static const std::string text = benchProse(10 * 1024 * 1024);
  RAGConfiguration config;
  // The argument is cast straight to the enum, so the registered values 0, 1 and 2 must remain
  // values of the strategy type.
  config.chunkingStrategy = static_cast<RAGChunkingStrategy>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(TextChunker(config).chunk(text, platform::UUID::random(), {}).size());
}
BENCHMARK(BM_Chunk10MiB)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

// Each repeated block mixes a nested element, a named entity, a numeric one and a script, so that
// tag, entity and script handling all carry weight. The loop stops at the first block that reaches
// 2 MiB, so the page ends slightly larger.
void BM_HTMLPage2MiB(benchmark::State& state) {
  std::string page = "<html><head><title>Bench</title><style>p{}</style></head><body><nav>menu</nav>";
  for (int i = 0; page.size() < 2 * 1024 * 1024; ++i)
    page += "<div class=\"c\"><p>Paragraph " + std::to_string(i) + " &amp; more &#65; text</p><script>x()</script></div>\n";
  page += "</body></html>";
  for (auto _ : state) benchmark::DoNotOptimize(HTMLTextExtractor::extractMainContent(page).size());
}
// The 7-byte opening repeats 299,594 times with no closing bracket anywhere. An extractor that
// searched to the end of the page from each opening would take quadratic time, which this input
// would show at once.
void BM_HTMLUnclosedScripts2MiB(benchmark::State& state) {
  std::string page;
  while (page.size() < 2 * 1024 * 1024) page += "<script";
  for (auto _ : state) {
    benchmark::DoNotOptimize(HTMLTextExtractor::extractMainContent(page).size());
    benchmark::DoNotOptimize(HTMLTextExtractor::extractTitle(page));
  }
}
BENCHMARK(BM_HTMLPage2MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HTMLUnclosedScripts2MiB)->Unit(benchmark::kMillisecond);

// 200 pages of 40 lines make 8,000 lines. The PDF is written before the loop, but the extractor is
// given a path, so reading the file counts.
void BM_PDF200Pages(benchmark::State& state) {
  testing::TempHome home;
  std::vector<testing::knowledge::PDFFixturePage> pages(200);
  for (auto& p : pages)
    for (int l = 0; l < 40; ++l) p.lines.push_back("Line " + std::to_string(l) + " of a long report page with words");
  const auto file = home.path() / "long.pdf";
  testing::knowledge::writePDF(file, pages);
  for (auto _ : state) benchmark::DoNotOptimize(PDFTextExtractor::extractText(file).size());
}
BENCHMARK(BM_PDF200Pages)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OCRPageOf30Lines(benchmark::State& state) {
  std::vector<std::string> lines;
  for (int i = 0; i < 30; ++i) lines.push_back("Line " + std::to_string(i) + " of printed text on a page");
  // A4 at 150 dpi.
  const auto png = testing::knowledge::pngOfLines(lines, 1240, 1754);
  // Decoded once before the loop, so the figure holds recognition without the PNG decoding.
  auto image = platform::RecognitionImage::decode(png);
  const ImageOCRService ocr({OCRRecognitionLanguage::english},
                            state.range(0) == 0 ? ImageOCRService::RecognitionLevel::fast : ImageOCRService::RecognitionLevel::accurate);
  for (auto _ : state) benchmark::DoNotOptimize(ocr.extractTextNow(*image).size());
  state.SetLabel("languages installed: " + std::to_string(platform::TextRecognizer::installedLanguages().size()));
}
BENCHMARK(BM_OCRPageOf30Lines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The peer, session and client are declared before the service and so outlive it. The reply body
// is built for each request while the service waits, so the figure includes the peer's work:
// 1,536,000 numbers in all for 1,000 chunks.
void BM_EmbedChunks1000(benchmark::State& state) {
  testing::FakePeer peer;
  peer.on("POST", "/v1/embeddings", testing::providers::openAIEmbeddings("k", [](const testing::RecordedRequest&, const std::vector<std::string>& in) {
            return testing::Reply::json(200, testing::providers::openAIEmbeddingsBody(in, 1536));
          }));
  URLSession session;
  HTTPClient client(session);
  EmbeddingService service("k", RAGEmbeddingModel::openAISmall, client, peer.baseURL());
  std::vector<DocumentChunk> chunks(1000);
  for (auto& c : chunks) c.content = "A chunk of a document with a few words in it.";
  for (auto _ : state) benchmark::DoNotOptimize(testing::runAsync(service.embedChunks(chunks)).size());
}
BENCHMARK(BM_EmbedChunks1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
