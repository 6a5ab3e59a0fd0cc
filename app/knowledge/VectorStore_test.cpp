/*
 * Exercises the store against a real SQLite file: inserting, replacing and deleting documents,
 * narrowing a search, rolling back a failed delete, and agreement between the in-memory search and
 * the plain scan. Small helpers build documents and chunks, while documentRows reaches the same
 * file over its own connection, so the tables are checked without going through the store. A store
 * refuses work until openDatabase has run.
 */
#include "app/knowledge/VectorStore.h"

#include "app/knowledge/EmbeddingMatrix.h"
#include "core/knowledge/KnowledgeDocument.h"
#include "core/knowledge/VectorStoreError.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <random>

namespace orvale {
namespace {

using platform::UUID;

// Pads the given head with zeros to 1536 entries, the length used with openAISmall throughout.
// Only the head decides a cosine: {1, 0} against {1, 0.1} gives 1 / sqrt(1.01), about 0.995.
std::vector<float> documentVector(std::initializer_list<float> head) {
  std::vector<float> v(head);
  v.resize(1536, 0.0F);
  return v;
}

// The id is random, so two documents of one name stay distinct; the date is fixed because a test
// reads it back as 1000.0.
KnowledgeDocument storeDocument(std::string name) {
  KnowledgeDocument d;
  d.id = UUID::random();
  d.name = std::move(name);
  d.type = KnowledgeDocumentType::markdown;
  d.contentHash = "0badf00d";
  d.lastUpdated = platform::dateFromSecondsSince1970(1'000);
  return d;
}

// The document id is not checked here, which lets a test make a chunk whose document was never
// inserted.
DocumentChunk documentChunk(const UUID& document, std::vector<float> v, std::string content) {
  return DocumentChunk{UUID::random(), document, 0, std::move(content), 0, 1, ChunkMetadata{}, std::move(v),
                       platform::dateFromSecondsSince1970(5)};
}

// Gives the first column of each row as text. A statement without rows, such as CREATE TRIGGER,
// still takes effect on the first step and gives an empty list. When the SQL does not compile, the
// expectation fails and the null statement yields no rows.
std::vector<std::string> documentRows(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  std::vector<std::string> out;
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (sqlite3_step(st) == SQLITE_ROW) {
    // SQLite owns this text only until the next step or finalize, so it is copied at once; a NULL
    // column comes back as a null pointer.
    const auto* t = sqlite3_column_text(st, 0);
    out.emplace_back(t ? reinterpret_cast<const char*>(t) : "<null>");
  }
  // Finalized before the close, because sqlite3_close refuses a connection that still has
  // statements.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

class VectorStoreTest : public ::testing::Test {
protected:
  std::string dbPath() const { return (home.path() / "vector_store.db").string(); }
  testing::TempHome home;
};

TEST_F(VectorStoreTest, DocumentsRowsAndSearchByPowerMode) {
  VectorStore store(RAGEmbeddingModel::openAISmall, dbPath());
  try {
    store.deleteDocument(UUID::random());
    // FAIL returns from the test rather than throwing, so the catch below cannot swallow it.
    FAIL();
  } catch (const VectorStoreError& e) {
    EXPECT_EQ(e.errorDescription(), "Vector store database is not open.");
  }
  store.openDatabase();
  const UUID modeA = UUID::random(), modeB = UUID::random();
  auto a = storeDocument("A");
  auto b = storeDocument("B");
  b.sourceURL = "https://example.com/b.md";
  store.insertDocument(a, modeA);
  store.insertDocument(a, modeA);  // replaced, one row
  store.insertDocument(b, modeB);
  EXPECT_EQ(documentRows(dbPath(), "SELECT count(*) FROM documents"), std::vector<std::string>{"2"});
  // Joining NULL with || gives NULL, so ifnull is what keeps A's row readable.
  EXPECT_EQ(documentRows(dbPath(), "SELECT ifnull(source_url, '<null>') || '|' || created_at || '|' || type FROM documents ORDER BY name"),
            (std::vector<std::string>{"<null>|1000.0|markdown", "https://example.com/b.md|1000.0|markdown"}));
  const auto ca = documentChunk(a.id, documentVector({1, 0}), "a");
  const auto cb = documentChunk(b.id, documentVector({1, 0.1F}), "b");
  // Scores the same as A's chunk but belongs to no stored document: it stays in the chunks table,
  // yet neither search may list it.
  const auto orphan = documentChunk(UUID::random(), documentVector({1, 0}), "orphan");
  store.insertChunks({ca, cb, orphan});
  const auto q = documentVector({1, 0});
  for (bool inMemory : {true, false}) {
    auto search = [&](std::optional<std::vector<UUID>> ids, std::optional<UUID> mode) {
      auto rs = inMemory ? store.search(q, ids, 10, 0, mode) : store.searchByScan(q, ids, 10, 0, mode);
      std::vector<std::string> out;
      for (const auto& r : rs) {
        EXPECT_EQ(r.id, r.chunk.id);
        out.push_back(r.documentName + ":" + r.chunk.content);
      }
      return out;
    };
    EXPECT_EQ(search(std::nullopt, std::nullopt), (std::vector<std::string>{"A:a", "B:b"}));
    // An empty list of ids narrows nothing, so the mode alone decides.
    EXPECT_EQ(search(std::vector<UUID>{}, modeB), (std::vector<std::string>{"B:b"}));
    EXPECT_EQ(search(std::vector<UUID>{a.id}, modeB), (std::vector<std::string>{"A:a"}));  // the ids win
  }
  store.deleteDocument(UUID::random());  // nothing there: nothing changes
  store.deleteDocument(a.id);
  EXPECT_EQ(store.search(q, std::nullopt, 10, 0).size(), 1U);
  // Three chunks went in and A's left with its document; B's and the orphan remain, though the
  // search above finds only B's.
  EXPECT_EQ(documentRows(dbPath(), "SELECT count(*) FROM chunks"), std::vector<std::string>{"2"});
}

TEST_F(VectorStoreTest, AFailedDeleteRollsTheChunksBack) {
  VectorStore store(RAGEmbeddingModel::openAISmall, dbPath());
  store.openDatabase();
  auto a = storeDocument("A");
  store.insertDocument(a, UUID::random());
  store.insertChunks({documentChunk(a.id, documentVector({1}), "a")});
  // ABORT undoes just the statement that fired the trigger and leaves the transaction open, so
  // chunks deleted earlier in it come back only if the store rolls back.
  documentRows(dbPath(), "CREATE TRIGGER keep BEFORE DELETE ON documents BEGIN SELECT RAISE(ABORT, 'kept'); END");
  EXPECT_THROW(store.deleteDocument(a.id), VectorStoreError);
  EXPECT_EQ(documentRows(dbPath(), "SELECT count(*) FROM chunks"), std::vector<std::string>{"1"});
  EXPECT_EQ(store.search(documentVector({1}), std::nullopt, 10, 0).size(), 1U);
}

// The in-memory search gives the plain scan's answer (ids, order with ties, scores bit for bit)
// over enough chunks that it splits them over the pool on a machine of two cores or more: every
// document, a list of documents, one Power Mode's, and a Power Mode none has. Equal scores are
// kept within a document: the plain scan lists documents in its query plan's order, the
// in-memory rows are in row order, and the two agree within a document only.
TEST_F(VectorStoreTest, ASplitInMemorySearchEqualsThePlainScan) {
  VectorStore store(RAGEmbeddingModel::openAISmall, dbPath());
  store.openDatabase();
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> d(-1, 1);
  auto randomVector = [&] {
    std::vector<float> v(1536);
    for (auto& x : v) x = d(rng);
    return v;
  };
  const UUID modeA = UUID::random(), modeB = UUID::random();
  std::vector<UUID> documents;
  std::vector<std::vector<float>> ties;
  for (int doc = 0; doc < 7; ++doc) {
    auto document = storeDocument("D" + std::to_string(doc));
    store.insertDocument(document, doc % 2 == 0 ? modeA : modeB);
    documents.push_back(document.id);
    // Copied rather than held by reference, since the vector of ties may move its elements as it
    // grows.
    const auto tie = ties.emplace_back(randomVector());  // this document's run of equal scores
    std::vector<DocumentChunk> chunks;
    for (int c = 0; c < 200; ++c) {
      // Chunks 0, 5, ... 195 share the tie, which makes 40 equal scores in each document.
      std::vector<float> v = c % 5 == 0 ? tie : randomVector();
      chunks.push_back(documentChunk(document.id, std::move(v), "chunk " + std::to_string(c)));
    }
    store.insertChunks(chunks);
  }
  ASSERT_GT(7U * 200 * 1536, 2 * EmbeddingMatrix::kFloatsPerRun) << "too few rows to split";
  struct Narrowing {
    std::optional<std::vector<UUID>> ids;
    std::optional<UUID> mode;
  };
  // Documents 1 and 4 lie in different modes. The last entry pairs an empty list with an unused
  // mode, so both searches must find nothing.
  const Narrowing narrowings[] = {
      {std::nullopt, std::nullopt}, {std::vector<UUID>{documents[1], documents[4]}, std::nullopt}, {std::nullopt, modeA},
      {std::vector<UUID>{}, UUID::random()}};
  // With ties[4] as the query, 40 chunks tie for the top, so limits 1 and 5 cut inside the run and
  // expose its order. A minimum of -2 lies below every cosine and drops nothing; 2000 exceeds the
  // 1400 rows.
  for (const auto& q : {ties[4], randomVector()})
    for (const auto& n : narrowings)
      for (float min : {-2.0F, 0.03F})
        for (std::size_t limit : {std::size_t{1}, std::size_t{5}, std::size_t{2000}}) {
          const auto memory = store.search(q, n.ids, limit, min, n.mode);
          const auto scan = store.searchByScan(q, n.ids, limit, min, n.mode);
          // Fatal on a mismatch, because the loop indexes both lists by the first one's size.
          ASSERT_EQ(memory.size(), scan.size());
          for (std::size_t i = 0; i < memory.size(); ++i) {
            EXPECT_EQ(memory[i].chunk.id, scan[i].chunk.id) << i;
            std::uint32_t a = 0, b = 0;
            // Comparing the bits is stricter than comparing floats, which would take 0.0 and -0.0
            // as equal.
            std::memcpy(&a, &memory[i].score, 4);
            std::memcpy(&b, &scan[i].score, 4);
            EXPECT_EQ(a, b) << i;
          }
        }
}

}  // namespace
}  // namespace orvale
