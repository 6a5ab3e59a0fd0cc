/*
 * Stores vault, note and chunk rows in SQLite and answers similarity searches over the chunks'
 * embeddings. A download calls open, then storeVaultRecords, then insertChunks for its notes, and
 * at the end removeVaultRowsExcept; the order matters because searches join chunks to their note
 * and vault rows and drop those without both. Work on the connection goes through db_, and each
 * write marks the in-memory matrix stale once its transaction has succeeded. The search and its
 * plain-scan twin share the same row rules, so that they return the same rows.
 */
#include "app/knowledge/ObsidianVectorStore.h"

#include "app/knowledge/ObsidianVectorStoreError.h"
#include "core/Constants.h"
#include "core/knowledge/ObsidianVaultManifest.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/Containers.h"
#include "platform/text/Dates.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace orvale {

namespace {

constexpr std::string_view kObsidianStoreCategory = "Obsidian";

// readObsidianSearchRow reads these columns by position, so the two must change together. The text
// ends inside its WHERE clause because searchByScan appends an AND for the vault filter. The inner
// joins drop a chunk whose note or vault row is missing.
constexpr std::string_view kObsidianSearchSQL =
    R"(SELECT c.id, c.note_id, c.vault_id, c.chunk_index, c.content, c.start_offset, c.end_offset,
       c.metadata, c.embedding, c.created_at, n.title as note_title, n.relative_path,
       v.name as vault_name
FROM chunks c
JOIN notes n ON c.note_id = n.id
JOIN vaults v ON c.vault_id = v.id
WHERE c.embedding IS NOT NULL)";

// The searchable rows in the plain scan's order, with what the matrix keeps of them.
constexpr std::string_view kObsidianMatrixSQL =
    R"(SELECT c.rowid, c.id, c.note_id, c.vault_id, c.content, c.metadata, n.title, n.relative_path, v.name, c.embedding
FROM chunks c
JOIN notes n ON c.note_id = n.id
JOIN vaults v ON c.vault_id = v.id
WHERE c.embedding IS NOT NULL
ORDER BY c.rowid)";

// The text ends with an open "IN (", as the last parenthesis before the quote only closes the raw
// string. listNotes adds one placeholder per vault and then kObsidianListTail, which begins with
// the closing parenthesis.
constexpr std::string_view kObsidianListHead =
    R"(SELECT c.id, c.note_id, c.vault_id, c.chunk_index, c.content, c.start_offset, c.end_offset,
       c.metadata, c.created_at, n.title as note_title, n.relative_path,
       v.name as vault_name
FROM chunks c
JOIN notes n ON c.note_id = n.id
JOIN vaults v ON c.vault_id = v.id
WHERE c.vault_id IN ()";

// Grouping by note leaves one chunk per note, and SQLite is free to choose which. The default
// collation compares bytes, so "Beta" sorts before "alpha".
constexpr std::string_view kObsidianListTail = R"()
GROUP BY n.id
ORDER BY n.title ASC
LIMIT ?)";

// A chunk whose id is already stored replaces the old row instead of failing.
constexpr std::string_view kObsidianInsertSQL = R"(INSERT OR REPLACE INTO chunks
(id, note_id, vault_id, chunk_index, content, start_offset, end_offset, metadata, embedding, created_at)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";

// One row of the search statement, or none when the scan skips it.
std::optional<VectorStoreSearchResult> readObsidianSearchRow(const VectorStoreStatement& st) {
  auto id = st.id(0);
  auto noteId = st.id(1);
  auto vaultId = st.id(2);
  auto content = st.text(4);
  auto metadata = st.text(7);
  auto title = st.text(10);
  auto path = st.text(11);
  auto vaultName = st.text(12);
  // An id that does not parse or a missing text skips the row without failing the search.
  // readObsidianMatrixRow must skip for the same reasons, or the two searches would disagree.
  if (!id || !noteId || !vaultId || !content || !metadata || !title || !path || !vaultName) return std::nullopt;
  auto embedding = st.embedding(8);
  if (!embedding) return std::nullopt;
  VectorStoreSearchResult r;
  r.id = platform::UUID::random();
  // Metadata that cannot be decoded falls back to the default record, so a damaged metadata text
  // does not hide the chunk.
  r.chunk = DocumentChunk{*id,
                          *noteId,
                          st.int32(3),
                          std::move(*content),
                          st.int32(5),
                          st.int32(6),
                          decodeChunkMetadataOrDefault(*metadata),
                          std::move(embedding),
                          platform::dateFromSecondsSince1970(st.real(9))};
  r.noteTitle = std::move(*title);
  r.notePath = std::move(*path);
  r.vaultName = std::move(*vaultName);
  r.vaultId = *vaultId;
  return r;
}

// The texts are only tested for presence and not kept, which applies the skip rules of
// readObsidianSearchRow while the matrix stays small. Column numbers follow kObsidianMatrixSQL,
// where the row number comes first and shifts the ids by one.
std::optional<VectorStoreMatrix::Row> readObsidianMatrixRow(const VectorStoreStatement& st) {
  auto vaultId = st.id(3);
  if (!st.id(1) || !st.id(2) || !vaultId || !st.text(4) || !st.text(5) || !st.text(6) || !st.text(7) || !st.text(8))
    return std::nullopt;
  std::size_t bytes = 0;
  const void* p = st.blob(9, bytes);
  if (p == nullptr) return std::nullopt;
  // The pointer is passed on without copying the floats. The division rounds down, so a BLOB of 6
  // bytes counts as one float and its last 2 bytes are ignored.
  return VectorStoreMatrix::Row{st.int64(0), *vaultId, platform::UUID(), p, bytes / sizeof(float)};
}

double obsidianNowSince1970() { return platform::secondsSince1970(std::chrono::system_clock::now()); }

}  // namespace

std::filesystem::path vectorStoreFolder() {
  return platform::ContainerPaths::shared().appGroupContainer(Constants::appGroupIdentifier);
}

ObsidianVectorStore::ObsidianVectorStore(RAGEmbeddingModel model)
    : ObsidianVectorStore(model, vectorStoreFolder() / fileName, Logger(&SharedLogManager::logDetached)) {}

ObsidianVectorStore::ObsidianVectorStore(RAGEmbeddingModel model, std::filesystem::path dbPath, Logger log)
    : db_(model, dbPath), log_(std::move(log)) {
  // The constructor's parameter `log` hides the method of that name and has already been moved
  // from, so the call needs `this->`.
  this->log("Obsidian vector store path: " + db_.path());
}

// An empty Logger makes the store silent. Otherwise each message goes out under the one category
// at info level.
void ObsidianVectorStore::log(std::string message) const {
  if (log_) log_(std::move(message), std::string(kObsidianStoreCategory), LogEntry::LogLevel::info);
}

// The scripts run parents first: vaults, then notes, then chunks, which is also the order in which
// the schema lists them. Opening an open store logs nothing.
void ObsidianVectorStore::open() {
  if (db_.open({vaultsScript, notesScript, chunksScript})) log("Obsidian vector store opened");
}

// The rows take the vaultId and noteId given here; a chunk's own documentId is not consulted. An
// empty list still needs an open store, commits, and logs a count of 0.
void ObsidianVectorStore::insertChunks(const std::vector<DocumentChunk>& chunks, const platform::UUID& vaultId,
                                       const platform::UUID& noteId) {
  db_.withOpen([&](VectorStoreConnection& connection, VectorStoreMatrix& matrix) {
    connection.transaction([&] {
      for (const auto& chunk : chunks) {
        VectorStoreStatement st(connection, std::string(kObsidianInsertSQL));
        st.bindId(1, chunk.id);
        st.bindId(2, noteId);
        st.bindId(3, vaultId);
        st.bindInt32(4, chunk.index);
        st.bindText(5, chunk.content);
        st.bindInt32(6, chunk.startOffset);
        st.bindInt32(7, chunk.endOffset);
        st.bindText(8, chunk.metadata.toJSONText());
        // A chunk without an embedding is stored with NULL, which both search statements filter
        // out; listNotes can still return it.
        st.bindEmbedding(9, chunk.embedding);
        st.bindDouble(10, platform::secondsSince1970(chunk.createdAt));
        st.run();
      }
    });
    // This comes after the transaction, so a failed insert throws past it: the rows are rolled
    // back, and neither the stale mark nor the log line happens.
    matrix.markStale();
    log("Stored " + std::to_string(chunks.size()) + " chunks for note " + noteId.uuidString());
  });
}

std::vector<VectorStoreSearchResult> ObsidianVectorStore::search(
    const std::vector<float>& embedding, const std::optional<std::vector<platform::UUID>>& vaultIds,
    std::size_t limit, float minSimilarity) {
  // The filter holds only a pointer to this set, so the set has to live until the search below
  // returns. With no vault list, or an empty one, the pointer is not set and every vault is
  // searched.
  std::unordered_set<platform::UUID> owners;
  EmbeddingMatrix::Filter filter;
  if (vaultIds && !vaultIds->empty()) {
    owners.insert(vaultIds->begin(), vaultIds->end());
    filter.owners = &owners;
  }
  // Two pairs of statement and row reader go in: the first loads the matrix, the second turns the
  // chosen rows into full results.
  return db_.search<VectorStoreSearchResult>(embedding, filter, limit, minSimilarity, kObsidianMatrixSQL,
                                             &readObsidianMatrixRow, kObsidianSearchSQL, &readObsidianSearchRow);
}

// Here the vault filter is part of the SQL, while search applies it to the matrix. The
// placeholders and the bindings both depend on `filtered`, so their numbers stay equal.
std::vector<VectorStoreSearchResult> ObsidianVectorStore::searchByScan(
    const std::vector<float>& embedding, const std::optional<std::vector<platform::UUID>>& vaultIds,
    std::size_t limit, float minSimilarity) {
  std::string sql(kObsidianSearchSQL);
  const bool filtered = vaultIds && !vaultIds->empty();
  if (filtered) sql += " AND c.vault_id" + vectorStoreInList(vaultIds->size());
  // SQLite counts parameters from 1, so vault 0 of the list is bound to parameter 1.
  auto bind = [&](VectorStoreStatement& st) {
    if (filtered)
      for (std::size_t i = 0; i < vaultIds->size(); ++i) st.bindId(static_cast<int>(i + 1), (*vaultIds)[i]);
  };
  return db_.searchByScan<VectorStoreSearchResult>(embedding, limit, minSimilarity, sql, bind, &readObsidianSearchRow);
}

std::vector<VectorStoreSearchResult> ObsidianVectorStore::listNotes(const std::vector<platform::UUID>& vaultIds,
                                                                    std::int32_t limit) {
  return db_.withOpen([&](VectorStoreConnection& connection, VectorStoreMatrix&) {
    std::vector<VectorStoreSearchResult> results;
    // The empty list is tested inside withOpen, so a closed store reports its error even when no
    // vault is asked for. It also avoids building an empty IN list.
    if (vaultIds.empty()) return results;
    std::string sql(kObsidianListHead);
    for (std::size_t i = 0; i < vaultIds.size(); ++i) sql += i == 0 ? "?" : ", ?";
    sql += kObsidianListTail;
    VectorStoreStatement st(connection, sql);
    int index = 1;
    for (const auto& id : vaultIds) st.bindId(index++, id);
    // After the loop `index` is one past the last vault, which is the parameter of LIMIT: with two
    // vaults the ids take 1 and 2, and the limit takes 3.
    st.bindInt32(index, limit);
    while (st.step()) {
      auto id = st.id(0);
      auto noteId = st.id(1);
      auto vaultId = st.id(2);
      auto content = st.text(4);
      // A row skipped here has already counted towards LIMIT, so the list can be shorter than
      // `limit`.
      if (!id || !noteId || !vaultId || !content) continue;
      VectorStoreSearchResult r;
      r.id = platform::UUID::random();
      // A listing carries no embedding and the default metadata, and its creation time is the
      // moment of the call, so these fields must not be read as the stored values.
      r.chunk = DocumentChunk{*id,          *noteId,     st.int32(3), std::move(*content), st.int32(5),
                              st.int32(6),  ChunkMetadata{}, std::nullopt, std::chrono::system_clock::now()};
      r.score = 1.0F;
      // This statement selects no embedding, so title, path and vault name sit at 9 to 11 here,
      // and at 10 to 12 in the search.
      r.noteTitle = st.text(9).value_or("Untitled");
      r.notePath = st.text(10).value_or("");
      r.vaultName = st.text(11).value_or("Unknown");
      r.vaultId = *vaultId;
      results.push_back(std::move(r));
    }
    return results;
  });
}

// Each table is emptied by its own statement, children first, without relying on the schema's
// cascades. If one DELETE fails, the transaction brings back the rows of the earlier ones.
void ObsidianVectorStore::clearAll() {
  db_.withOpen([&](VectorStoreConnection& connection, VectorStoreMatrix& matrix) {
    connection.transaction([&] {
      connection.exec("DELETE FROM chunks");
      connection.exec("DELETE FROM notes");
      connection.exec("DELETE FROM vaults");
    });
    matrix.markStale();
    log("Cleared all Obsidian vault data");
  });
}

void ObsidianVectorStore::storeVaultRecords(const ObsidianVaultManifest& manifest, const std::string& name,
                                            const std::string& iCloudPath) {
  db_.withOpen([&](VectorStoreConnection& connection, VectorStoreMatrix& matrix) {
    // One time is taken for the whole call, so the vault row and all its note rows carry the same
    // stamp.
    const double now = obsidianNowSince1970();
    connection.transaction([&] {
      // The update on conflict leaves created_at out, so downloading a vault again keeps the time
      // of its first download and moves only updated_at. Note rows are replaced whole, so their
      // created_at becomes the new time.
      VectorStoreStatement vault(connection, R"(INSERT INTO vaults
(id, name, icloud_path, last_indexed, note_count, chunk_count, embedding_model, created_at, updated_at)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)
ON CONFLICT(id) DO UPDATE SET name = excluded.name, icloud_path = excluded.icloud_path,
last_indexed = excluded.last_indexed, note_count = excluded.note_count, chunk_count = excluded.chunk_count,
embedding_model = excluded.embedding_model, updated_at = excluded.updated_at)");
      vault.bindId(1, manifest.vaultId);
      vault.bindText(2, name);
      vault.bindText(3, iCloudPath);
      vault.bindDouble(4, platform::secondsSince1970(manifest.indexedAt));
      vault.bindInt64(5, manifest.noteCount);
      vault.bindInt64(6, manifest.chunkCount);
      vault.bindText(7, manifest.embeddingModel);
      vault.bindDouble(8, now);
      vault.bindDouble(9, now);
      vault.run();
      VectorStoreStatement note(connection, R"(INSERT OR REPLACE INTO notes
(id, vault_id, relative_path, title, content_hash, last_modified, chunk_count, chunk_start_index, created_at)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?))");
      for (const auto& n : manifest.notes) {
        // The one prepared statement serves all the notes and must be reset before it can be bound
        // again. All nine parameters are set each time, so no value carries over from the note
        // before.
        note.reset();
        note.bindId(1, n.id);
        note.bindId(2, manifest.vaultId);
        note.bindText(3, n.relativePath);
        note.bindText(4, n.title);
        note.bindText(5, n.contentHash);
        note.bindDouble(6, platform::secondsSince1970(n.lastModified));
        note.bindInt32(7, n.chunkCount);
        note.bindInt32(8, n.chunkStartIndex);
        note.bindDouble(9, now);
        note.run();
      }
    });
    // Searches join these rows, so a new vault or note row can make stored chunks searchable, and
    // a new title changes what the results show.
    matrix.markStale();
  });
}

// The ids to keep go into temporary tables, so the DELETE statements bind one vault id however
// long the lists are. An empty list keeps nothing: NOT IN over an empty table is true for every
// row, and all of that vault's rows go. Other vaults are untouched.
void ObsidianVectorStore::removeVaultRowsExcept(const platform::UUID& vaultId,
                                                const std::vector<platform::UUID>& keptNotes,
                                                const std::vector<platform::UUID>& keptChunks) {
  db_.withOpen([&](VectorStoreConnection& connection, VectorStoreMatrix& matrix) {
    connection.exec("CREATE TEMP TABLE IF NOT EXISTS kept_notes (id TEXT PRIMARY KEY)");
    connection.exec("CREATE TEMP TABLE IF NOT EXISTS kept_chunks (id TEXT PRIMARY KEY)");
    connection.transaction([&] {
      // Temporary tables last as long as the connection, so ids from an earlier call must be
      // cleared before new ones are added.
      connection.exec("DELETE FROM kept_notes");
      connection.exec("DELETE FROM kept_chunks");
      auto fill = [&](const char* sql, const std::vector<platform::UUID>& ids) {
        VectorStoreStatement st(connection, sql);
        for (const auto& id : ids) {
          st.reset();
          st.bindId(1, id);
          st.run();
        }
      };
      // OR IGNORE lets a list name the same id twice without breaking the primary key.
      fill("INSERT OR IGNORE INTO kept_notes (id) VALUES (?)", keptNotes);
      fill("INSERT OR IGNORE INTO kept_chunks (id) VALUES (?)", keptChunks);
      VectorStoreStatement chunks(connection,
                                  "DELETE FROM chunks WHERE vault_id = ? AND id NOT IN (SELECT id FROM kept_chunks)");
      chunks.bindId(1, vaultId);
      chunks.run();
      VectorStoreStatement notes(connection,
                                 "DELETE FROM notes WHERE vault_id = ? AND id NOT IN (SELECT id FROM kept_notes)");
      notes.bindId(1, vaultId);
      notes.run();
      // Emptying the tables again within the transaction avoids holding the ids until the next
      // call.
      connection.exec("DELETE FROM kept_notes");
      connection.exec("DELETE FROM kept_chunks");
    });
    matrix.markStale();
  });
}

}  // namespace orvale
