/*
 * Converts vault chunks and search hits to and from JSON objects, and turns a hit's similarity
 * into a whole percentage. Each writer uses the same keys as its reader, so a written object can
 * be read back. The readers build the struct in one braced list, so nothing half-filled is
 * returned when a required key is missing and the read throws.
 */
#include "core/knowledge/ObsidianChunk.h"

#include "core/knowledge/DocumentChunk.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

namespace json = platform::json;

json::Json ObsidianChunk::toJSON() const {
  return json::ObjectWriter()
      .set("id", id)
      .set("vaultId", vaultId)
      .set("noteId", noteId)
      .set("notePath", notePath)
      .set("noteTitle", noteTitle)
      .set("content", content)
      .set("chunkIndex", chunkIndex)
      .set("embedding", embedding)
      .take();
}

ObsidianChunk ObsidianChunk::fromJSON(const json::Json& j) {
  json::ObjectReader r(j);
  // The values fill the members by position, so this order must match the declaration. Two swapped
  // UUIDs would still compile.
  return ObsidianChunk{r.required<platform::UUID>("id"),        r.required<platform::UUID>("vaultId"),
                       r.required<platform::UUID>("noteId"),    r.required<std::string>("notePath"),
                       r.required<std::string>("noteTitle"),    r.required<std::string>("content"),
                       r.required<std::int64_t>("chunkIndex"), r.optional<std::vector<float>>("embedding")};
}

// The qualified name reaches the free function, which the member of the same name would otherwise
// hide.
std::int64_t ObsidianSearchResult::similarityPercentage() const { return orvale::similarityPercentage(similarity); }

json::Json ObsidianSearchResult::toJSON() const {
  return json::ObjectWriter()
      .set("id", id)
      .set("noteId", noteId)
      .set("vaultId", vaultId)
      .set("vaultName", vaultName)
      .set("notePath", notePath)
      .set("noteTitle", noteTitle)
      .set("content", content)
      .set("similarity", similarity)
      .take();
}

ObsidianSearchResult ObsidianSearchResult::fromJSON(const json::Json& j) {
  json::ObjectReader r(j);
  // By position again, but here noteId comes before vaultId, the reverse of ObsidianChunk.
  return ObsidianSearchResult{r.required<platform::UUID>("id"),     r.required<platform::UUID>("noteId"),
                              r.required<platform::UUID>("vaultId"), r.required<std::string>("vaultName"),
                              r.required<std::string>("notePath"),   r.required<std::string>("noteTitle"),
                              r.required<std::string>("content"),    r.required<float>("similarity")};
}

}  // namespace orvale
