/*
 * Runs the vault store against a real SQLite file in a temporary folder and checks schema,
 * encodings, errors, search results, rollback and use by two connections. The fixture makes stores
 * on one path, so two stores in a test are two connections to the same file. A raw connection
 * beside them reads back what was written and plants rows and triggers the store does not create.
 * The in-memory search is compared throughout with the plain scan, which serves as the reference.
 */
#include "app/knowledge/ObsidianVectorStore.h"

#include "app/knowledge/EmbeddingMatrix.h"
#include "app/knowledge/ObsidianVectorStoreError.h"
#include "core/knowledge/ObsidianVaultManifest.h"
#include "core/knowledge/VectorMath.h"
#include "platform/Mutex.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>

namespace orvale {
namespace {

using platform::UUID;

// The logger captures `this`, so the capture must outlive every store it is given to. The mutex is
// needed because one test logs from a second thread.
struct CapturedStoreLog {
  platform::Mutex mutex;
  std::vector<std::string> lines ORVALE_GUARDED_BY(mutex);
  ObsidianVectorStore::Logger logger() {
    return [this](std::string m, std::string category, LogEntry::LogLevel level) {
      EXPECT_EQ(category, "Obsidian");
      EXPECT_EQ(level, LogEntry::LogLevel::info);
      platform::MutexLock lock(mutex);
      lines.push_back(std::move(m));
    };
  }
  // Whole lines are compared, so a message with other text around it does not count.
  std::size_t count(const std::string& line) {
    platform::MutexLock lock(mutex);
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }
};

// A raw second connection to the store's file, for what the store itself never writes.
class RawVaultDatabase {
public:
  explicit RawVaultDatabase(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK); }
  ~RawVaultDatabase() { sqlite3_close(db_); }
  // The ASSERT macro returns from the enclosing function, which is why this returns void. A
  // failure ends this call but not the test that made it.
  void exec(const std::string& sql) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  }
  // Gives the first column of each row as text, with "<null>" for NULL so that it differs from an
  // empty string. The result is in the order of the query.
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* t = sqlite3_column_text(st, 0);
      out.emplace_back(t ? reinterpret_cast<const char*>(t) : "<null>");
    }
    sqlite3_finalize(st);
    return out;
  }
  // A chunk row with any BLOB (or NULL when `blob` is none) and any id text.
  void insertChunk(const std::string& id, const UUID& note, const UUID& vault, const std::optional<std::string>& blob) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_,
                                 "INSERT INTO chunks (id, note_id, vault_id, chunk_index, content, start_offset, "
                                 "end_offset, metadata, embedding, created_at) VALUES (?, ?, ?, 0, 'raw', 0, 0, 'not json', ?, 0)",
                                 -1, &st, nullptr),
              SQLITE_OK);
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the strings need not outlive the bind
    // calls.
    sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    const auto n = note.uuidString();
    const auto v = vault.uuidString();
    sqlite3_bind_text(st, 2, n.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, v.c_str(), -1, SQLITE_TRANSIENT);
    // A parameter that is never bound is NULL in SQLite, so leaving out the call stores a missing
    // embedding.
    if (blob) sqlite3_bind_blob(st, 4, blob->data(), static_cast<int>(blob->size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db_);
    sqlite3_finalize(st);
  }

private:
  sqlite3* db_ = nullptr;
};

// The same length and seed give the same values within a run, so a failing comparison can be
// repeated.
std::vector<float> vaultVector(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

// The quarter second is exact in binary, so the time can be compared for equality after a trip
// through a REAL column. The end offset stays 4, the length of the default text, whatever content
// is passed.
DocumentChunk vaultChunk(const UUID& note, std::optional<std::vector<float>> embedding, std::string content = "text") {
  return DocumentChunk{UUID::random(), note, 0, std::move(content), 0, 4, ChunkMetadata{}, std::move(embedding),
                       platform::dateFromSecondsSince1970(1'700'000'000.25)};
}

// Each note's path is its title with ".md" added, which the search test later expects in notePath.
ObsidianVaultManifest vaultManifest(const UUID& vault, const std::vector<std::pair<UUID, std::string>>& notes) {
  ObsidianVaultManifest m;
  m.version = 1;
  m.vaultId = vault;
  m.indexedAt = platform::dateFromSecondsSince1970(1'700'000'000);
  m.embeddingModel = "text-embedding-3-small";
  m.noteCount = static_cast<std::int64_t>(notes.size());
  for (const auto& [id, title] : notes)
    m.notes.push_back({id, title + ".md", title, "hash", m.indexedAt, 1, 0});
  return m;
}

// `home` and `log` belong to the fixture while stores are locals of the tests, so a store is gone
// before the folder and the log it uses.
class ObsidianVectorStoreTest : public ::testing::Test {
protected:
  std::string dbPath() const { return (home.path() / "obsidian_vector_store.db").string(); }
  std::unique_ptr<ObsidianVectorStore> makeStore(RAGEmbeddingModel model = RAGEmbeddingModel::openAISmall) {
    return std::make_unique<ObsidianVectorStore>(model, dbPath(), log.logger());
  }
  testing::TempHome home;
  CapturedStoreLog log;
};

TEST_F(ObsidianVectorStoreTest, SchemaIsTheThreeScriptsAndOpenIsIdempotent) {
  auto store = makeStore();
  EXPECT_EQ(log.count("Obsidian vector store path: " + dbPath()), 1U);
  store->open();
  store->open();
  EXPECT_EQ(log.count("Obsidian vector store opened"), 1U);
  RawVaultDatabase raw(dbPath());
  std::string expected;
  for (auto script : {ObsidianVectorStore::vaultsScript, ObsidianVectorStore::notesScript, ObsidianVectorStore::chunksScript})
    expected += std::string(script) + "\n";
  std::string actual;
  // Rows come in the order of creation, hence the scripts' order. The indexes SQLite makes by
  // itself for the text primary keys have no SQL text and are left out by the WHERE clause.
  for (const auto& sql : raw.column("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid")) actual += sql + ";\n";
  // SQLite keeps each statement without its "IF NOT EXISTS" and without the final semicolon.
  std::string normalised;
  // Each round copies the text up to the next " IF NOT EXISTS" and continues behind it; when none
  // is left, substr takes the rest and the loop ends.
  for (std::size_t at = 0;;) {
    auto next = expected.find(" IF NOT EXISTS", at);
    normalised += expected.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (next == std::string::npos) break;
    at = next + std::strlen(" IF NOT EXISTS");
  }
  EXPECT_EQ(actual, normalised);
  // WAL mode is recorded in the database file, so a second connection can see that the store
  // switched it on.
  EXPECT_EQ(raw.column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

TEST_F(ObsidianVectorStoreTest, ColumnsReadBackInTheirEncodings) {
  auto store = makeStore();
  store->open();
  const UUID vault = UUID::random(), note = UUID::random();
  // Both values are exact as floats, so their stored bytes can be written down in full. The chunk
  // gets values different from the defaults so that swapped columns would show.
  auto chunk = vaultChunk(note, std::vector<float>{1.5F, -2.0F});
  chunk.index = 7;
  chunk.startOffset = 10;
  chunk.endOffset = 20;
  chunk.metadata.section = "Intro";
  store->insertChunks({chunk, vaultChunk(note, std::nullopt)}, vault, note);
  EXPECT_EQ(log.count("Stored 2 chunks for note " + note.uuidString()), 1U);
  RawVaultDatabase raw(dbPath());
  const auto where = " FROM chunks WHERE id = '" + chunk.id.uuidString() + "'";
  EXPECT_EQ(raw.column("SELECT note_id || '|' || vault_id || '|' || chunk_index || '|' || start_offset || '|' || "
                       "end_offset || '|' || metadata || '|' || typeof(created_at) || '|' || created_at" + where),
            std::vector<std::string>{note.uuidString() + "|" + vault.uuidString() +
                                     R"(|7|10|20|{"contentType":"paragraph","isHeader":false,"section":"Intro"}|real|1700000000.25)"});
  // The floats are stored least significant byte first: 1.5 is 3FC00000 and reads 0000C03F, and -2
  // is C0000000 and reads 000000C0.
  EXPECT_EQ(raw.column("SELECT hex(embedding)" + where), std::vector<std::string>{"0000C03F000000C0"});
  EXPECT_EQ(raw.column("SELECT count(*) FROM chunks WHERE embedding IS NULL"), std::vector<std::string>{"1"});
  // An empty list still commits and logs its count.
  store->insertChunks({}, vault, note);
  EXPECT_EQ(log.count("Stored 0 chunks for note " + note.uuidString()), 1U);
}

TEST_F(ObsidianVectorStoreTest, ClosedStoreAndDimensionErrors) {
  auto store = makeStore();
  // Turns an operation into its error kind and text. If nothing is thrown, the text "no error"
  // makes the pair differ from every expected one, so a missing exception fails the comparison.
  auto kindOf = [](auto&& op) {
    try {
      op();
    } catch (const ObsidianVectorStoreError& e) {
      return std::make_pair(e.kind(), e.errorDescription());
    }
    return std::make_pair(ObsidianVectorStoreError::Kind::serializationError, std::string("no error"));
  };
  const auto notOpen = std::make_pair(ObsidianVectorStoreError::Kind::databaseNotOpen,
                                      std::string("Obsidian vector store database is not open."));
  // Three values are also the wrong length for this model, so the case shows that the open check
  // comes before the length check.
  EXPECT_EQ(kindOf([&] { store->search(std::vector<float>(3), std::nullopt, 5, 0); }), notOpen);
  EXPECT_EQ(kindOf([&] { store->insertChunks({}, UUID::random(), UUID::random()); }), notOpen);
  EXPECT_EQ(kindOf([&] { store->listNotes({UUID::random()}, 5); }), notOpen);
  EXPECT_EQ(kindOf([&] { store->clearAll(); }), notOpen);
  store->open();
  // The default model of makeStore is the small one, which expects 1536 values.
  EXPECT_EQ(kindOf([&] { store->search(std::vector<float>(3072), std::nullopt, 5, 0); }),
            std::make_pair(ObsidianVectorStoreError::Kind::embeddingDimensionMismatch,
                           std::string("Embedding dimension mismatch: expected 1536, got 3072")));
  EXPECT_TRUE(store->listNotes({}, 5).empty());
}

// Vectors of 4 values keep the cases readable; the store is made for the small model, so the
// query has 1536 values and the stored ones are padded with zeros.
std::vector<float> paddedVaultVector(std::vector<float> head) {
  // Zeros add nothing to a dot product or a length, so the cosine depends only on the leading
  // values: {1, 0} and {1, 1} still give 1/√2.
  head.resize(1536, 0.0F);
  return head;
}

TEST_F(ObsidianVectorStoreTest, SearchThresholdTiesLimitsAndSkippedRows) {
  auto store = makeStore();
  store->open();
  // Two vaults with one note each let the filter be checked. `orphan` gets a chunk but no note
  // row, so the joins must leave it out.
  const UUID vault = UUID::random(), other = UUID::random();
  const UUID noteA = UUID::random(), noteB = UUID::random(), orphan = UUID::random();
  store->storeVaultRecords(vaultManifest(vault, {{noteA, "alpha"}}), "Work", "Documents/Obsidian/x/");
  store->storeVaultRecords(vaultManifest(other, {{noteB, "Beta"}}), "Home", "Documents/Obsidian/y/");
  auto same1 = vaultChunk(noteA, paddedVaultVector({1, 0}), "first");
  auto same2 = vaultChunk(noteA, paddedVaultVector({2, 0}), "second");  // the same direction: a tie
  auto half = vaultChunk(noteA, paddedVaultVector({1, 1}), "half");     // cos = 1/√2
  auto none = vaultChunk(noteA, std::nullopt, "none");
  auto empty = vaultChunk(noteA, std::vector<float>{}, "empty");
  auto shortOne = vaultChunk(noteB, std::vector<float>{1, 0}, "short");  // another length scores 0
  store->insertChunks({same1, same2, half, none, empty}, vault, noteA);
  store->insertChunks({shortOne}, other, noteB);
  store->insertChunks({vaultChunk(orphan, paddedVaultVector({1, 0}), "orphan")}, vault, orphan);  // no note row
  RawVaultDatabase raw(dbPath());
  // The BLOB is usable, so it is the unreadable id alone that makes both searches skip this row.
  raw.insertChunk("not-an-id", noteA, vault, std::string(8, '\0'));
  std::string sixBytes(6, '\0');  // floor(6 / 4) = one float
  // The first four bytes become 1.0 and the last two stay as a remainder that must be ignored.
  const float one = 1.0F;
  std::memcpy(sixBytes.data(), &one, 4);
  const auto odd = UUID::random();
  raw.insertChunk(odd.uuidString(), noteA, vault, sixBytes);

  const auto q = paddedVaultVector({1, 0});
  auto contents = [](const std::vector<VectorStoreSearchResult>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(r.chunk.content);
    return out;
  };
  // The same expectations run against both searches, so a difference between them shows in one of
  // the two rounds.
  for (bool inMemory : {true, false}) {
    auto search = [&](std::optional<std::vector<UUID>> vaults, std::size_t limit, float min) {
      return inMemory ? store->search(q, vaults, limit, min) : store->searchByScan(q, vaults, limit, min);
    };
    // The scores are 1, 1 and about 0.707, and the rows scoring 0 fall below 0.5. The two equal
    // scores keep the order in which they were inserted.
    EXPECT_EQ(contents(search(std::nullopt, 10, 0.5F)), (std::vector<std::string>{"first", "second", "half"}));
    // An empty list means no filter, and a threshold of 0 admits rows that score exactly 0.
    // "short" and "raw" tie there and keep their row order, while "none", "empty", "orphan" and
    // the row with the bad id stay out.
    EXPECT_EQ(contents(search(std::vector<UUID>{}, 10, 0.0F)),
              (std::vector<std::string>{"first", "second", "half", "short", "raw"}));
    EXPECT_EQ(contents(search(std::vector<UUID>{other}, 10, 0.0F)), (std::vector<std::string>{"short"}));
    // A limit of 0 gives no results even though the threshold would admit the rows.
    EXPECT_TRUE(search(std::nullopt, 0, -1).empty());
    // The threshold is set to the very score of "half", so its presence below proves that the
    // comparison includes equality.
    const float exact = VectorMath::cosineSimilarity(q, paddedVaultVector({1, 1}));
    EXPECT_EQ(contents(search(std::nullopt, 10, exact)), (std::vector<std::string>{"first", "second", "half"}));
    // The limit cuts after sorting, so the two best rows remain.
    EXPECT_EQ(contents(search(std::nullopt, 2, -1)), (std::vector<std::string>{"first", "second"}));
  }
  const auto results = store->search(q, std::nullopt, 10, 0.5F);
  ASSERT_EQ(results.size(), 3U);
  EXPECT_EQ(results[0].noteTitle, "alpha");
  EXPECT_EQ(results[0].notePath, "alpha.md");
  EXPECT_EQ(results[0].vaultName, "Work");
  EXPECT_EQ(results[0].vaultId, vault);
  EXPECT_EQ(results[0].chunk.documentId, noteA);
  // The first result is same1, whose stored vector equals the query in all 1536 values, padding
  // included.
  EXPECT_EQ(results[0].chunk.embedding, q);
  EXPECT_EQ(results[0].chunk.createdAt, same1.createdAt);
  EXPECT_NE(results[0].id, store->search(q, std::nullopt, 10, 0.5F)[0].id);  // fresh ids
  // The odd BLOB gave one float and the bad metadata the default record.
  const auto raws = store->searchByScan(q, std::nullopt, 10, -1);
  const auto rawRow = std::find_if(raws.begin(), raws.end(), [](const auto& r) { return r.chunk.content == "raw"; });
  ASSERT_NE(rawRow, raws.end());
  EXPECT_EQ(rawRow->chunk.embedding, std::vector<float>{1.0F});
  EXPECT_EQ(rawRow->chunk.metadata, ChunkMetadata{});

  // The listing: one row per note, titles in byte order (upper case first); a chunk without a
  // vector can stand for its note.
  const auto notes = store->listNotes({vault, other}, 10);
  ASSERT_EQ(notes.size(), 2U);
  EXPECT_EQ(notes[0].noteTitle, "Beta");
  EXPECT_EQ(notes[1].noteTitle, "alpha");
  EXPECT_EQ(notes[1].score, 1.0F);
  // The limit counts notes, not chunks: noteA has several chunks and still fills one place.
  EXPECT_EQ(store->listNotes({vault, other}, 1).size(), 1U);
}

// In-memory and plain-scan search agree in ids, order (ties too) and scores bit for bit, over
// enough rows that the in-memory search splits them over the pool (on a machine of two cores
// or more).
TEST_F(ObsidianVectorStoreTest, InMemorySearchEqualsThePlainScan) {
  auto store = makeStore();
  store->open();
  std::vector<UUID> vaults{UUID::random(), UUID::random(), UUID::random()};
  // A fixed seed makes the mix of vector kinds below the same on each run; only the ids are new.
  std::mt19937 rng(7);
  for (std::size_t v = 0; v < vaults.size(); ++v) {
    std::vector<std::pair<UUID, std::string>> notes;
    for (int n = 0; n < 6; ++n) notes.emplace_back(UUID::random(), "note " + std::to_string(v) + "-" + std::to_string(n));
    // The third vault gets no vault or note rows, so its chunks lie in the table but must not
    // appear in any search.
    if (v < 2) store->storeVaultRecords(vaultManifest(vaults[v], notes), "vault " + std::to_string(v), "p/");
    for (const auto& [note, title] : notes) {
      std::vector<DocumentChunk> chunks;
      for (int c = 0; c < 80; ++c) {
        std::optional<std::vector<float>> e;
        // Seven equally likely cases: four special ones, and three that fall to the default and
        // give ordinary full-length vectors.
        switch (rng() % 7) {
          case 0: e = std::nullopt; break;
          case 1: e = std::vector<float>(1536, 0.0F); break;                   // zero vector
          case 2: e = vaultVector(1 + rng() % 40, static_cast<std::uint32_t>(rng())); break;  // another length
          // This is the same vector as the first query, so many rows share the top score and their
          // order is decided by the tie rule alone.
          case 3: e = paddedVaultVector({1, 1}); break;                                   // ties
          default: e = vaultVector(1536, static_cast<std::uint32_t>(rng())); break;
        }
        chunks.push_back(vaultChunk(note, e, title));
      }
      store->insertChunks(chunks, vaults[v], note);
    }
  }
  for (std::uint32_t seed = 0; seed < 2; ++seed) {
    // The first query meets the planted ties; the second is random and gives mostly distinct
    // scores.
    const auto q = seed == 0 ? paddedVaultVector({1, 1}) : vaultVector(1536, 100 + seed);
    // The filtered run names the third vault too, so it also shows that asking for a vault without
    // a row adds nothing.
    for (auto filter : {std::optional<std::vector<UUID>>{}, std::optional<std::vector<UUID>>{{vaults[1], vaults[2]}}})
      for (float min : {-2.0F, 0.0F, 0.05F})
        for (std::size_t limit : {std::size_t{3}, std::size_t{1000}}) {
          // A threshold of -2 lies below any cosine and admits every searchable row. A limit of 3
          // cuts through the ties of the first query, and 1000 is more than the 960 chunks of the
          // two recorded vaults, so nothing is cut.
          const auto memory = store->search(q, filter, limit, min);
          const auto scan = store->searchByScan(q, filter, limit, min);
          ASSERT_EQ(memory.size(), scan.size());
          for (std::size_t i = 0; i < memory.size(); ++i) {
            EXPECT_EQ(memory[i].chunk.id, scan[i].chunk.id) << i;
            // Comparing the bits is stricter than comparing floats, which would treat 0 and -0 as
            // equal.
            std::uint32_t a = 0, b = 0;
            std::memcpy(&a, &memory[i].score, 4);
            std::memcpy(&b, &scan[i].score, 4);
            EXPECT_EQ(a, b) << i;
            // Scoring the returned embedding again shows that the score belongs to the row it came
            // with, not to a neighbour in the matrix.
            EXPECT_EQ(memory[i].score, VectorMath::cosineSimilarity(q, *memory[i].chunk.embedding));
          }
        }
  }
  // The matrix holds the searchable rows only: the third vault has no vault row.
  EXPECT_GT(store->matrixRowCount(), 0U);
  // The two recorded vaults hold 2 * 6 * 80 = 960 chunks; those without an embedding are missing
  // from the matrix, so the count must be lower.
  EXPECT_LT(store->matrixRowCount(), 2U * 6 * 80);
  // Guards the test itself: with fewer rows, the comparison would no longer cover the divided
  // search.
  EXPECT_GT(store->matrixRowCount() * 1536, 2 * EmbeddingMatrix::kFloatsPerRun) << "too few rows to split";
}

TEST_F(ObsidianVectorStoreTest, AnotherConnectionsWritesShowInTheNextSearch) {
  auto reader = makeStore();
  auto writer = makeStore();
  reader->open();
  writer->open();
  const UUID vault = UUID::random(), note = UUID::random();
  writer->storeVaultRecords(vaultManifest(vault, {{note, "n"}}), "V", "p/");
  const auto q = paddedVaultVector({1});
  // This search has to come before the insert. It loads the still empty matrix, so the next one
  // can find the chunk only by noticing the other connection's write.
  EXPECT_TRUE(reader->search(q, std::nullopt, 5, 0).empty());
  writer->insertChunks({vaultChunk(note, q)}, vault, note);
  EXPECT_EQ(reader->search(q, std::nullopt, 5, 0).size(), 1U);
  writer->clearAll();
  EXPECT_TRUE(reader->search(q, std::nullopt, 5, 0).empty());
  // An empty result alone could come from the filter or the threshold; the row count shows that
  // the matrix itself was reloaded as empty.
  EXPECT_EQ(reader->matrixRowCount(), 0U);
}

TEST_F(ObsidianVectorStoreTest, FailedWritesLeaveNothingHalfDone) {
  auto store = makeStore();
  store->open();
  const UUID vault = UUID::random(), note = UUID::random();
  store->storeVaultRecords(vaultManifest(vault, {{note, "n"}}), "V", "p/");
  RawVaultDatabase raw(dbPath());
  // The trigger lets two chunks in and aborts the third, which puts the failure in the middle of
  // the transaction.
  raw.exec("CREATE TRIGGER third BEFORE INSERT ON chunks WHEN NEW.content = 'third' BEGIN SELECT RAISE(ABORT, 'no third'); END");
  try {
    store->insertChunks({vaultChunk(note, paddedVaultVector({1}), "one"), vaultChunk(note, paddedVaultVector({1}), "two"),
                         vaultChunk(note, paddedVaultVector({1}), "third")},
                        vault, note);
    FAIL() << "the trigger did not fire";
  } catch (const ObsidianVectorStoreError& e) {
    // The trigger's own text reaches the caller behind the fixed prefix.
    EXPECT_EQ(e.errorDescription(), "Database error: no third");
  }
  // The first two inserts had succeeded on their own, so a count of 0 proves that they were rolled
  // back.
  EXPECT_EQ(raw.column("SELECT count(*) FROM chunks"), std::vector<std::string>{"0"});
  // This insert also shows that the failed transaction was closed, since a new one can begin on
  // the same connection.
  store->insertChunks({vaultChunk(note, paddedVaultVector({1}), "one")}, vault, note);
  // clearAll deletes from vaults last, so by the time this trigger aborts it the chunks and notes
  // are already deleted, and only the rollback can bring them back.
  raw.exec("CREATE TRIGGER keep BEFORE DELETE ON vaults BEGIN SELECT RAISE(ABORT, 'keep vaults'); END");
  EXPECT_THROW(store->clearAll(), ObsidianVectorStoreError);
  EXPECT_EQ(raw.column("SELECT count(*) FROM chunks"), std::vector<std::string>{"1"});
  EXPECT_EQ(raw.column("SELECT count(*) FROM notes"), std::vector<std::string>{"1"});
}

TEST_F(ObsidianVectorStoreTest, AFolderInTheWayFailsOpenUntilItGoes) {
  // A folder at the file's own path makes SQLite unable to open it.
  std::filesystem::create_directories(dbPath());
  auto store = makeStore();
  EXPECT_THROW(store->open(), ObsidianVectorStoreError);
  EXPECT_FALSE(store->isOpen());
  std::filesystem::remove(dbPath());
  // The same object is opened again, so a failed open must leave it able to try once more.
  store->open();
  store->insertChunks({}, UUID::random(), UUID::random());
  // The three tables show that the schema was created in full by the second attempt; indexes have
  // another type and are not counted.
  EXPECT_EQ(RawVaultDatabase(dbPath()).column("SELECT count(*) FROM sqlite_master WHERE type = 'table'"),
            std::vector<std::string>{"3"});
}

TEST_F(ObsidianVectorStoreTest, SearchingWhileAnotherInstanceWritesIsNeverLocked) {
  auto reader = makeStore();
  auto writer = makeStore();
  reader->open();
  writer->open();
  const UUID vault = UUID::random(), note = UUID::random();
  writer->storeVaultRecords(vaultManifest(vault, {{note, "n"}}), "V", "p/");
  std::atomic<bool> done{false};
  std::string failure;
  // The exception is caught within the thread, as one that leaves a thread's function ends the
  // program. Its text is compared with the empty string after the join.
  std::thread writing([&] {
    try {
      // Forty separate transactions give the reader many chances to meet a write in progress. The
      // seeds 0 to 39 make the vectors different.
      for (int i = 0; i < 40; ++i) writer->insertChunks({vaultChunk(note, vaultVector(1536, i))}, vault, note);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // Set after the catch block, so a failed writer also ends the search loop instead of leaving
    // it running.
    done = true;
  });
  std::size_t searches = 0;
  // An exception here must not skip the join below, because destroying a thread that is still
  // joinable ends the program.
  try {
    while (!done) {
      reader->search(paddedVaultVector({1}), std::nullopt, 3, -1);
      ++searches;
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  writing.join();
  EXPECT_EQ(failure, "");
  EXPECT_GT(searches, 0U);
  // After the join all 40 chunks are committed. The limit of 100 and the threshold of -1 cut none
  // of them, so the count shows that the reader has caught up with every write.
  EXPECT_EQ(reader->search(paddedVaultVector({1}), std::nullopt, 100, -1).size(), 40U);
}

}  // namespace
}  // namespace orvale
