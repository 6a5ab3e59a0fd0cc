/*
 * Keeps documents and their chunks in SQLite and answers similarity queries over the chunk
 * embeddings. Writes run inside db_.withOpen, which hands them the connection and the in-memory
 * matrix, and they mark that matrix stale once their SQL has succeeded. search gives db_ one
 * statement to load the matrix and another to read full results, while searchByScan uses the
 * second alone. The row readers take columns by position, so a select list and its reader have to
 * change together.
 */
#include "app/knowledge/VectorStore.h"

#include "app/knowledge/ObsidianVectorStore.h"
#include "core/knowledge/KnowledgeDocument.h"
#include "core/knowledge/VectorStoreError.h"
#include "platform/text/Dates.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace orvale {

namespace {

// Ends inside a WHERE clause so that searchByScan can append its own AND condition.
constexpr std::string_view kDocumentSearchSQL =
    R"(SELECT c.id, c.document_id, c.chunk_index, c.content, c.start_offset, c.end_offset,
       c.metadata, c.embedding, c.created_at, d.name as document_name
FROM chunks c
JOIN documents d ON c.document_id = d.id
WHERE c.embedding IS NOT NULL)";

// Content, metadata and name are selected only so that the reader can drop rows where they are
// null.
constexpr std::string_view kDocumentMatrixSQL =
    R"(SELECT c.rowid, c.id, c.document_id, c.content, c.metadata, d.name, d.power_mode_id, c.embedding
FROM chunks c
JOIN documents d ON c.document_id = d.id
WHERE c.embedding IS NOT NULL
ORDER BY c.rowid)";

constexpr std::string_view kDocumentInsertSQL = R"(INSERT OR REPLACE INTO documents
(id, power_mode_id, name, type, source_url, content_hash, chunk_count, file_size_bytes, created_at, updated_at)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";

constexpr std::string_view kDocumentChunkInsertSQL = R"(INSERT OR REPLACE INTO chunks
(id, document_id, chunk_index, content, start_offset, end_offset, metadata, embedding, created_at)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?))";

// A null text column, an id that does not parse or a null or zero-length embedding skips the row.
// Metadata that does not decode falls back to the default record instead.
std::optional<SimilarityResult> readDocumentSearchRow(const VectorStoreStatement& st) {
  auto id = st.id(0);
  auto documentId = st.id(1);
  auto content = st.text(3);
  auto metadata = st.text(6);
  auto name = st.text(9);
  if (!id || !documentId || !content || !metadata || !name) return std::nullopt;
  auto embedding = st.embedding(7);
  if (!embedding) return std::nullopt;
  SimilarityResult r;
  r.id = *id;
  r.chunk = DocumentChunk{*id,
                          *documentId,
                          st.int32(2),
                          std::move(*content),
                          st.int32(4),
                          st.int32(5),
                          decodeChunkMetadataOrDefault(*metadata),
                          std::move(embedding),
                          platform::dateFromSecondsSince1970(st.real(8))};
  r.documentName = std::move(*name);
  return r;
}

// Skips the same rows as readDocumentSearchRow, so both searches consider the same chunks. A Power
// Mode id that does not parse becomes a default UUID and the row stays. The returned pointer
// belongs to SQLite and lasts only until the statement steps again; a BLOB of 6,144 bytes gives a
// count of 1,536.
std::optional<VectorStoreMatrix::Row> readDocumentMatrixRow(const VectorStoreStatement& st) {
  auto documentId = st.id(2);
  if (!st.id(1) || !documentId || !st.text(3) || !st.text(4) || !st.text(5)) return std::nullopt;
  std::size_t bytes = 0;
  const void* p = st.blob(7, bytes);
  if (p == nullptr) return std::nullopt;
  return VectorStoreMatrix::Row{st.int64(0), *documentId, st.id(6).value_or(platform::UUID()), p, bytes / sizeof(float)};
}

}  // namespace

VectorStore::VectorStore(RAGEmbeddingModel model) : VectorStore(model, vectorStoreFolder() / fileName) {}

VectorStore::VectorStore(RAGEmbeddingModel model, std::filesystem::path dbPath) : db_(model, dbPath) {}

// Both scripts use IF NOT EXISTS, so an existing file keeps its rows, but a column added to a
// script does not reach a table that is already there.
void VectorStore::openDatabase() { db_.open({documentsScript, chunksScript}); }

void VectorStore::insertDocument(const KnowledgeDocument& document, const platform::UUID& powerModeId) {
  db_.withOpen([&](VectorStoreConnection& connection, VectorStoreMatrix& matrix) {
    VectorStoreStatement st(connection, std::string(kDocumentInsertSQL));
    st.bindId(1, document.id);
    st.bindId(2, powerModeId);
    st.bindText(3, document.name);
    st.bindText(4, platform::rawValue(document.type));
    if (document.sourceURL) st.bindText(5, *document.sourceURL);
    else st.bindNull(5);
    st.bindText(6, document.contentHash);
    st.bindInt32(7, document.chunkCount);
    st.bindInt64(8, document.fileSizeBytes);
    st.bindDouble(9, platform::secondsSince1970(document.lastUpdated));
    st.bindDouble(10, platform::secondsSince1970(std::chrono::system_clock::now()));
    st.run();
    // The matrix takes each chunk's Power Mode from its document row, so replacing a document can
    // change a chunk's group without touching the chunk.
    matrix.markStale();
  });
}

void VectorStore::insertChunks(const std::vector<DocumentChunk>& chunks) {
  db_.withOpen([&](VectorStoreConnection& connection, VectorStoreMatrix& matrix) {
    connection.transaction([&] {
      for (const auto& chunk : chunks) {
        VectorStoreStatement st(connection, std::string(kDocumentChunkInsertSQL));
        st.bindId(1, chunk.id);
        st.bindId(2, chunk.documentId);
        st.bindInt32(3, chunk.index);
        st.bindText(4, chunk.content);
        st.bindInt32(5, chunk.startOffset);
        st.bindInt32(6, chunk.endOffset);
        st.bindText(7, chunk.metadata.toJSONText());
        st.bindEmbedding(8, chunk.embedding);
        st.bindDouble(9, platform::secondsSince1970(chunk.createdAt));
        st.run();
      }
    });
    // Reached only after the commit, since a rolled-back insert leaves the loaded rows valid.
    // SQLite's data_version does not move for a connection's own commits, so without this mark a
    // refresh would miss the new chunks.
    matrix.markStale();
  });
}

std::vector<SimilarityResult> VectorStore::search(const std::vector<float>& embedding,
                                                  const std::optional<std::vector<platform::UUID>>& documentIds,
                                                  std::size_t limit, float minSimilarity,
                                                  const std::optional<platform::UUID>& powerModeId) {
  std::unordered_set<platform::UUID> owners;
  EmbeddingMatrix::Filter filter;
  // An empty list counts as no list and falls through to the Power Mode; a non-empty one leaves
  // powerModeId unused. The filter points at owners, which therefore has to outlive the search
  // call.
  if (documentIds && !documentIds->empty()) {
    owners.insert(documentIds->begin(), documentIds->end());
    filter.owners = &owners;
  } else {
    filter.group = powerModeId;
  }
  return db_.search<SimilarityResult>(embedding, filter, limit, minSimilarity, kDocumentMatrixSQL, &readDocumentMatrixRow,
                                      kDocumentSearchSQL, &readDocumentSearchRow);
}

std::vector<SimilarityResult> VectorStore::searchByScan(const std::vector<float>& embedding,
                                                        const std::optional<std::vector<platform::UUID>>& documentIds,
                                                        std::size_t limit, float minSimilarity,
                                                        const std::optional<platform::UUID>& powerModeId) {
  std::string sql(kDocumentSearchSQL);
  const bool byDocument = documentIds && !documentIds->empty();
  if (byDocument) sql += " AND c.document_id" + vectorStoreInList(documentIds->size());
  else if (powerModeId) sql += " AND d.power_mode_id = ?";
  // Has to branch exactly as the SQL above does: two documents give " IN (?, ?)" with parameters 1
  // and 2, a Power Mode alone gives parameter 1, and no filter binds nothing.
  auto bind = [&](VectorStoreStatement& st) {
    if (byDocument)
      for (std::size_t i = 0; i < documentIds->size(); ++i) st.bindId(static_cast<int>(i + 1), (*documentIds)[i]);
    else if (powerModeId) st.bindId(1, *powerModeId);
  };
  return db_.searchByScan<SimilarityResult>(embedding, limit, minSimilarity, sql, bind, &readDocumentSearchRow);
}

void VectorStore::deleteDocument(const platform::UUID& id) {
  db_.withOpen([&](VectorStoreConnection& connection, VectorStoreMatrix& matrix) {
    // Deleting the chunks explicitly avoids depending on ON DELETE CASCADE, which SQLite applies
    // only while foreign keys are enabled on the connection. An unknown id deletes nothing and is
    // no error.
    connection.transaction([&] {
      VectorStoreStatement chunks(connection, "DELETE FROM chunks WHERE document_id = ?");
      chunks.bindId(1, id);
      chunks.run();
      VectorStoreStatement document(connection, "DELETE FROM documents WHERE id = ?");
      document.bindId(1, id);
      document.run();
    });
    matrix.markStale();
  });
}

}  // namespace orvale
