/*
 * Splits a note's relative path into file name and folder, and converts note records and the
 * manifest that lists them to and from JSON. Both path methods drop trailing slashes first, so
 * they agree on which component is last. The manifest's JSON holds the notes as a nested list,
 * read back as ObsidianNoteMetadata values.
 */
#include "core/knowledge/ObsidianVaultManifest.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

namespace json = platform::json;

namespace {

// Keeps at least one character, so "/" stays "/", while "a/b//" becomes "a/b". The result is a
// view into the caller's string and must not outlive it.
std::string_view noteWithoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string ObsidianNoteMetadata::filename() const {
  const auto path = noteWithoutTrailingSlashes(relativePath);
  const auto slash = path.rfind('/');
  // Without the check for "/", that path would give an empty name.
  if (slash == std::string_view::npos || path == "/") return std::string(path);
  return std::string(path.substr(slash + 1));
}

std::optional<std::string> ObsidianNoteMetadata::folder() const {
  auto path = noteWithoutTrailingSlashes(relativePath);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // Repeated slashes leave some behind: "a//b.md" is cut to "a/", which the loop trims to "a".
  path = path.substr(0, slash);
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // For "/a.md" nothing precedes the slash, so it has no folder, just like "a.md".
  if (path.empty()) return std::nullopt;
  return std::string(path);
}

json::Json ObsidianNoteMetadata::toJSON() const {
  return json::ObjectWriter()
      .set("id", id)
      .set("relativePath", relativePath)
      .set("title", title)
      .set("contentHash", contentHash)
      .set("lastModified", lastModified)
      .set("chunkCount", chunkCount)
      .set("chunkStartIndex", chunkStartIndex)
      .take();
}

ObsidianNoteMetadata ObsidianNoteMetadata::fromJSON(const json::Json& j) {
  json::ObjectReader r(j);
  // Filled by position, so keep this in step with the member order.
  return ObsidianNoteMetadata{r.required<platform::UUID>("id"),         r.required<std::string>("relativePath"),
                              r.required<std::string>("title"),         r.required<std::string>("contentHash"),
                              r.required<platform::Date>("lastModified"), r.required<std::int64_t>("chunkCount"),
                              r.required<std::int64_t>("chunkStartIndex")};
}

json::Json ObsidianVaultManifest::toJSON() const {
  return json::ObjectWriter()
      .set("version", version)
      .set("vaultId", vaultId)
      .set("indexedAt", indexedAt)
      .set("embeddingModel", embeddingModel)
      .set("noteCount", noteCount)
      .set("chunkCount", chunkCount)
      .set("embeddingBatchCount", embeddingBatchCount)
      .set("notes", notes)
      .take();
}

ObsidianVaultManifest ObsidianVaultManifest::fromJSON(const json::Json& j) {
  json::ObjectReader r(j);
  // Also by position; swapping two of the counts would still compile. The counts are taken as
  // stored, not recomputed from notes.
  return ObsidianVaultManifest{r.required<std::int64_t>("version"),
                               r.required<platform::UUID>("vaultId"),
                               r.required<platform::Date>("indexedAt"),
                               r.required<std::string>("embeddingModel"),
                               r.required<std::int64_t>("noteCount"),
                               r.required<std::int64_t>("chunkCount"),
                               r.required<std::int64_t>("embeddingBatchCount"),
                               r.required<std::vector<ObsidianNoteMetadata>>("notes")};
}

}  // namespace orvale
