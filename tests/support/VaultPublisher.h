#pragma once
// Writes vaults as the desktop companion publishes them (a vault folder named by the vault id
// holding "manifest.json", "chunks_index.json" and "embeddings_<i>.bin"), for tests and
// benchmarks of the vault download. Include from test and benchmark .cpp files only.

#include "core/knowledge/ObsidianVaultManifest.h"
#include "platform/Bytes.h"
#include "platform/UUID.h"
#include "platform/json/JSONCoding.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace orvale::testing {

struct PublishedChunk {
  platform::UUID id;
  platform::UUID noteId;
  std::string content;
  std::int64_t startOffset = 0;
  std::int64_t endOffset = 0;
  std::optional<std::vector<float>> vector;  // none: the chunk has no record in any batch
};

inline void writePublishedFile(const std::filesystem::path& file, const void* data, std::size_t size) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void writePublishedFile(const std::filesystem::path& file, const std::string& text) {
  writePublishedFile(file, text.data(), text.size());
}

// One batch file: the little-endian count, then each id's 16 bytes and its floats.
inline platform::Bytes embeddingBatchBytes(const std::vector<std::pair<platform::UUID, std::vector<float>>>& records,
                                           std::optional<std::uint32_t> declaredCount = std::nullopt) {
  const std::uint32_t n = declaredCount.value_or(static_cast<std::uint32_t>(records.size()));
  platform::Bytes out{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                      static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
  for (const auto& [id, vector] : records) {
    out.insert(out.end(), id.bytes().begin(), id.bytes().end());
    for (float f : vector) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, &f, 4);
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
    }
  }
  return out;
}

inline std::string chunksIndexText(const std::vector<PublishedChunk>& chunks) {
  auto items = platform::json::Json::array();
  for (const auto& c : chunks)
    items.push_back({{"id", c.id.uuidString()},
                     {"noteId", c.noteId.uuidString()},
                     {"content", c.content},
                     {"startOffset", c.startOffset},
                     {"endOffset", c.endOffset}});
  return platform::json::dumpJSON(platform::json::Json{{"chunks", items}});
}

// Publishes the vault into `vaultsFolder/<vault id>/`, its vectors spread over the manifest's
// `embeddingBatchCount` files in turn. Returns the vault's folder.
inline std::filesystem::path publishVault(const std::filesystem::path& vaultsFolder,
                                          const ObsidianVaultManifest& manifest,
                                          const std::vector<PublishedChunk>& chunks) {
  const auto folder = vaultsFolder / manifest.vaultId.uuidString();
  writePublishedFile(folder / ObsidianVaultManifest::fileName, platform::json::dumpJSON(manifest.toJSON()));
  writePublishedFile(folder / "chunks_index.json", chunksIndexText(chunks));
  const auto batches = static_cast<std::size_t>(std::max<std::int64_t>(manifest.embeddingBatchCount, 0));
  std::vector<std::vector<std::pair<platform::UUID, std::vector<float>>>> records(batches);
  std::size_t next = 0;
  for (const auto& c : chunks)
    if (c.vector && batches > 0) records[next++ % batches].emplace_back(c.id, *c.vector);
  for (std::size_t i = 0; i < batches; ++i) {
    const auto bytes = embeddingBatchBytes(records[i]);
    writePublishedFile(folder / ("embeddings_" + std::to_string(i) + ".bin"), bytes.data(), bytes.size());
  }
  return folder;
}

}  // namespace orvale::testing
