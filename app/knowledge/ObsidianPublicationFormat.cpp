/*
 * Turns whole published files into typed records and names the batch files. The chunk index and
 * the manifest go through the JSON decoder, whose errors pass to the caller, while embedding
 * batches are decoded byte by byte with an error of their own. The functions share no state and
 * can be called in any order.
 */
#include "app/knowledge/ObsidianPublicationFormat.h"

#include "app/knowledge/ObsidianSyncError.h"
#include "core/knowledge/ObsidianVaultManifest.h"
#include "platform/json/JSONCoding.h"

#include <array>
#include <cstring>

namespace orvale {

namespace json = platform::json;

std::string ObsidianPublicationFormat::batchFileName(std::int64_t index) {
  return "embeddings_" + std::to_string(index) + ".bin";
}

std::vector<ChunkIndexEntry> ObsidianPublicationFormat::parseChunksIndex(std::string_view data) {
  const auto root = json::parseJSON(data);
  json::ObjectReader reader(root);
  const auto& items = reader.required<json::Json>("chunks");
  if (!items.is_array()) json::decode<std::vector<json::Json>>(items);  // throws the decoder's type error
  std::vector<ChunkIndexEntry> entries;
  entries.reserve(items.size());
  for (const auto& item : items) {
    json::ObjectReader r(item);
    // All five fields are read before either id is parsed, so an entry with a missing or mistyped
    // field fails the whole index, even if its bad id would have had it skipped.
    auto idText = r.required<std::string>("id");
    auto noteText = r.required<std::string>("noteId");
    auto content = r.required<std::string>("content");
    auto start = r.required<std::int64_t>("startOffset");
    auto end = r.required<std::int64_t>("endOffset");
    auto id = platform::UUID::parse(idText);
    if (!id) continue;
    auto noteId = platform::UUID::parse(noteText);
    if (!noteId) continue;
    entries.push_back({*id, *noteId, std::move(content), start, end});
  }
  return entries;
}

std::vector<EmbeddingRecord> ObsidianPublicationFormat::parseEmbeddingBatch(const platform::Bytes& data) {
  if (data.size() < 4) throw ObsidianSyncError::deserializationError("Invalid header");
  // Built by shifts, so the result does not depend on the host's byte order: 1, 0, 0, 0 gives 1.
  const std::uint32_t count = static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
                              (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
  std::vector<EmbeddingRecord> records;
  if (count == 0) return records;
  // Every record must be there before any is kept: a short file is refused as a whole.
  if ((data.size() - 4) / recordBytes < count) throw ObsidianSyncError::deserializationError("Incomplete chunk data");
  // The size check comes first, so a false count cannot ask for a huge allocation. A record takes
  // 16 + 1536 * 4 = 6160 bytes: 12324 bytes hold two, and a remainder shorter than a record is
  // ignored.
  records.reserve(count);
  std::size_t position = 4;
  for (std::uint32_t k = 0; k < count; ++k, position += recordBytes) {
    std::array<std::uint8_t, 16> id{};
    std::memcpy(id.data(), data.data() + position, id.size());
    EmbeddingRecord record{platform::UUID(id), std::vector<float>(embeddingDimensions)};
    const std::uint8_t* p = data.data() + position + 16;
    for (std::size_t i = 0; i < embeddingDimensions; ++i, p += 4) {
      const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                 (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
      // Copies the bit pattern; a cast would convert the integer's value instead.
      std::memcpy(&record.vector[i], &bits, sizeof(float));
    }
    records.push_back(std::move(record));
  }
  return records;
}

ObsidianVaultManifest ObsidianPublicationFormat::parseManifest(std::string_view data) {
  return ObsidianVaultManifest::fromJSON(json::parseJSON(data));
}

}  // namespace orvale
