#pragma once
// The local SQLite store of downloaded vault chunks and their embeddings ("obsidian_vector_store.db"
// in the app-group container), searched by cosine similarity. SQLite is the source of truth;
// beside it the store keeps the searchable rows in memory (EmbeddingMatrix), loaded at the
// first search and reloaded when this or another connection has changed the file, so a
// search reads only the rows it returns. One mutex guards the connection: call the
// operations from the shared pool (runBlocking), never from the main loop.

#include "app/knowledge/VectorStoreDatabase.h"
#include "core/knowledge/DocumentChunk.h"
#include "core/models/LogEntry.h"
#include "core/models/RAGConfiguration.h"
#include "platform/UUID.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

struct ObsidianVaultManifest;
class ObsidianVectorStoreError;

struct VectorStoreSearchResult {
  platform::UUID id;  // fresh for every result
  DocumentChunk chunk;  // documentId is the note's id
  float score = 0;
  std::string noteTitle;
  std::string notePath;
  std::string vaultName;
  platform::UUID vaultId;  // the chunk's vault_id
};

class ObsidianVectorStore {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;

  static constexpr std::string_view fileName = "obsidian_vector_store.db";
  static constexpr std::string_view vaultsScript = R"(CREATE TABLE IF NOT EXISTS vaults (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    icloud_path TEXT NOT NULL,
    last_indexed REAL,
    note_count INTEGER NOT NULL,
    chunk_count INTEGER NOT NULL,
    embedding_model TEXT NOT NULL,
    created_at REAL NOT NULL,
    updated_at REAL NOT NULL,
    UNIQUE(id)
);
CREATE INDEX IF NOT EXISTS idx_vaults_name ON vaults(name);)";
  static constexpr std::string_view notesScript = R"(CREATE TABLE IF NOT EXISTS notes (
    id TEXT PRIMARY KEY,
    vault_id TEXT NOT NULL,
    relative_path TEXT NOT NULL,
    title TEXT NOT NULL,
    content_hash TEXT NOT NULL,
    last_modified REAL NOT NULL,
    chunk_count INTEGER NOT NULL,
    chunk_start_index INTEGER NOT NULL,
    created_at REAL NOT NULL,
    FOREIGN KEY (vault_id) REFERENCES vaults(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_notes_vault ON notes(vault_id);
CREATE INDEX IF NOT EXISTS idx_notes_path ON notes(vault_id, relative_path);)";
  static constexpr std::string_view chunksScript = R"(CREATE TABLE IF NOT EXISTS chunks (
    id TEXT PRIMARY KEY,
    note_id TEXT NOT NULL,
    vault_id TEXT NOT NULL,
    chunk_index INTEGER NOT NULL,
    content TEXT NOT NULL,
    start_offset INTEGER NOT NULL,
    end_offset INTEGER NOT NULL,
    metadata TEXT NOT NULL,
    embedding BLOB,
    created_at REAL NOT NULL,
    FOREIGN KEY (note_id) REFERENCES notes(id) ON DELETE CASCADE,
    FOREIGN KEY (vault_id) REFERENCES vaults(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_chunks_note ON chunks(note_id);
CREATE INDEX IF NOT EXISTS idx_chunks_vault ON chunks(vault_id);)";

  // The file in the app-group container; the shared log.
  explicit ObsidianVectorStore(RAGEmbeddingModel model);
  ObsidianVectorStore(RAGEmbeddingModel model, std::filesystem::path dbPath, Logger log);

  const std::string& dbPath() const { return db_.path(); }
  std::int64_t expectedDimensions() const { return db_.expectedDimensions(); }
  bool isOpen() const { return db_.isOpen(); }

  void open();
  // One note's chunks in one transaction: all or none.
  void insertChunks(const std::vector<DocumentChunk>& chunks, const platform::UUID& vaultId,
                    const platform::UUID& noteId);
  // Best first; a missing or empty vault list searches every vault.
  std::vector<VectorStoreSearchResult> search(const std::vector<float>& embedding,
                                              const std::optional<std::vector<platform::UUID>>& vaultIds,
                                              std::size_t limit, float minSimilarity);
  // The same answer from a plain scan of every row in SQLite: what the in-memory search must
  // equal, kept for tests and benchmarks.
  std::vector<VectorStoreSearchResult> searchByScan(const std::vector<float>& embedding,
                                                    const std::optional<std::vector<platform::UUID>>& vaultIds,
                                                    std::size_t limit, float minSimilarity);
  // One chunk per note of the vaults, by title in byte order; score 1.
  std::vector<VectorStoreSearchResult> listNotes(const std::vector<platform::UUID>& vaultIds, std::int32_t limit);
  // Every vault, note and chunk, in one transaction.
  void clearAll();

  // A download's vault row and its manifest's note rows, in one transaction, written before its
  // chunks so that both reads find them.
  void storeVaultRecords(const ObsidianVaultManifest& manifest, const std::string& name, const std::string& iCloudPath);
  // After a completed download: the vault's notes and chunks that it did not write go.
  void removeVaultRowsExcept(const platform::UUID& vaultId, const std::vector<platform::UUID>& keptNotes,
                             const std::vector<platform::UUID>& keptChunks);

  // Rows of the in-memory matrix (0 before the first search).
  std::size_t matrixRowCount() const { return db_.matrixRowCount(); }

private:
  void log(std::string message) const;

  VectorStoreDatabase<ObsidianVectorStoreError> db_;
  Logger log_;
};

// The folder both vector stores' files lie in: the app-group container.
std::filesystem::path vectorStoreFolder();

}  // namespace orvale
