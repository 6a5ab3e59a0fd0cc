#pragma once
// The local SQLite store of knowledge-base documents and their chunks ("vector_store.db" in the
// app-group container), the twin of the vault store: SQLite is the source of truth, the
// searchable rows are kept in memory beside it (EmbeddingMatrix) and reloaded when the file
// changes. One mutex guards the connection: call it from the shared pool (runBlocking).

#include "app/knowledge/VectorStoreDatabase.h"
#include "core/knowledge/DocumentChunk.h"
#include "core/models/RAGConfiguration.h"
#include "platform/UUID.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

struct KnowledgeDocument;
class VectorStoreError;

class VectorStore {
public:
  static constexpr std::string_view fileName = "vector_store.db";
  static constexpr std::string_view documentsScript = R"(CREATE TABLE IF NOT EXISTS documents (
    id TEXT PRIMARY KEY,
    power_mode_id TEXT NOT NULL,
    name TEXT NOT NULL,
    type TEXT NOT NULL,
    source_url TEXT,
    content_hash TEXT NOT NULL,
    chunk_count INTEGER NOT NULL,
    file_size_bytes INTEGER NOT NULL,
    created_at REAL NOT NULL,
    updated_at REAL NOT NULL,
    UNIQUE(id)
);
CREATE INDEX IF NOT EXISTS idx_documents_power_mode ON documents(power_mode_id);)";
  static constexpr std::string_view chunksScript = R"(CREATE TABLE IF NOT EXISTS chunks (
    id TEXT PRIMARY KEY,
    document_id TEXT NOT NULL,
    chunk_index INTEGER NOT NULL,
    content TEXT NOT NULL,
    start_offset INTEGER NOT NULL,
    end_offset INTEGER NOT NULL,
    metadata TEXT NOT NULL,
    embedding BLOB,
    created_at REAL NOT NULL,
    FOREIGN KEY (document_id) REFERENCES documents(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_chunks_document ON chunks(document_id);)";

  explicit VectorStore(RAGEmbeddingModel model);  // the file in the app-group container
  VectorStore(RAGEmbeddingModel model, std::filesystem::path dbPath);

  const std::string& dbPath() const { return db_.path(); }
  std::int64_t expectedDimensions() const { return db_.expectedDimensions(); }
  bool isOpen() const { return db_.isOpen(); }

  void openDatabase();
  void insertDocument(const KnowledgeDocument& document, const platform::UUID& powerModeId);
  // All or none.
  void insertChunks(const std::vector<DocumentChunk>& chunks);
  // Best first; a result's id is its chunk's id. Non-empty `documentIds` search those
  // documents; otherwise `powerModeId`, when given, keeps the search to that Power Mode's
  // documents, and without it every document is searched.
  std::vector<SimilarityResult> search(const std::vector<float>& embedding,
                                       const std::optional<std::vector<platform::UUID>>& documentIds,
                                       std::size_t limit, float minSimilarity,
                                       const std::optional<platform::UUID>& powerModeId = std::nullopt);
  // The same answer from a plain SQLite scan, for tests and benchmarks.
  std::vector<SimilarityResult> searchByScan(const std::vector<float>& embedding,
                                             const std::optional<std::vector<platform::UUID>>& documentIds,
                                             std::size_t limit, float minSimilarity,
                                             const std::optional<platform::UUID>& powerModeId = std::nullopt);
  // The document's chunks and its row, in one transaction.
  void deleteDocument(const platform::UUID& id);

private:
  VectorStoreDatabase<VectorStoreError> db_;
};

}  // namespace orvale
