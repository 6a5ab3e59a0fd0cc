#pragma once
// The index manifest a desktop companion publishes beside each vault it indexes, and its
// per-note entries. Every key is required; one bad note entry fails the whole manifest.

#include "platform/text/Dates.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

struct ObsidianNoteMetadata {
  platform::UUID id;
  std::string relativePath;  // "/" between folders
  std::string title;
  std::string contentHash;
  platform::Date lastModified;
  std::int64_t chunkCount = 0;
  std::int64_t chunkStartIndex = 0;

  // The last path component (trailing slashes ignored).
  std::string filename() const;
  // The path without its last component; none for a note at the top of the vault.
  std::optional<std::string> folder() const;

  platform::json::Json toJSON() const;
  static ObsidianNoteMetadata fromJSON(const platform::json::Json& j);
};

struct ObsidianVaultManifest {
  // The file the manifest is published as in each vault's folder.
  static constexpr std::string_view fileName = "manifest.json";

  std::int64_t version = 0;
  platform::UUID vaultId;
  platform::Date indexedAt;
  std::string embeddingModel;
  std::int64_t noteCount = 0;
  std::int64_t chunkCount = 0;
  std::int64_t embeddingBatchCount = 0;
  std::vector<ObsidianNoteMetadata> notes;

  platform::json::Json toJSON() const;
  static ObsidianVaultManifest fromJSON(const platform::json::Json& j);
};

}  // namespace orvale
