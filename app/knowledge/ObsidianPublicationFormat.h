#pragma once
// Readers of what the desktop companion publishes beside each vault's manifest: the chunk
// index ("chunks_index.json") and the embedding batch files ("embeddings_<i>.bin": a
// little-endian record count, then per record the 16 id bytes in text order and 1,536 floats).
// Pure functions on whole file contents.

#include "platform/Bytes.h"
#include "platform/UUID.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

struct ObsidianVaultManifest;

struct ChunkIndexEntry {
  platform::UUID id;
  platform::UUID noteId;
  std::string content;
  std::int64_t startOffset = 0;
  std::int64_t endOffset = 0;
};

struct EmbeddingRecord {
  platform::UUID chunkId;
  std::vector<float> vector;
};

struct ObsidianPublicationFormat {
  static constexpr std::string_view vaultsFolder = "Documents/Obsidian";
  static constexpr std::string_view chunksIndexFileName = "chunks_index.json";
  static constexpr std::size_t embeddingDimensions = 1536;
  static constexpr std::size_t recordBytes = 16 + embeddingDimensions * 4;

  static std::string batchFileName(std::int64_t index);
  // The entries in file order; an entry with an id that is not an identifier is left out.
  // Throws the JSON decoder's error for anything that is not a chunk index.
  static std::vector<ChunkIndexEntry> parseChunksIndex(std::string_view data);
  // Throws ObsidianSyncError::deserializationError("Invalid header" / "Incomplete chunk data").
  static std::vector<EmbeddingRecord> parseEmbeddingBatch(const platform::Bytes& data);
  // Throws the decoder's error.
  static ObsidianVaultManifest parseManifest(std::string_view data);
};

}  // namespace orvale
