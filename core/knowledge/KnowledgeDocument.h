#pragma once
// One document of the user's knowledge base: a local file or a web page whose text was split
// into chunks and embedded. The settings store keeps the list as JSON.

#include "platform/text/Dates.h"
#include "platform/RawEnum.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

enum class KnowledgeDocumentType { localFile, remoteURL, pdf, text, markdown };
ORVALE_RAW_ENUM(KnowledgeDocumentType, {KnowledgeDocumentType::localFile, "local"},
                {KnowledgeDocumentType::remoteURL, "remote"}, {KnowledgeDocumentType::pdf, "pdf"},
                {KnowledgeDocumentType::text, "text"}, {KnowledgeDocumentType::markdown, "markdown"})

// How often a remote source is polled for changes.
enum class UpdateInterval { never, daily, weekly, always };
ORVALE_RAW_ENUM(UpdateInterval, {UpdateInterval::never, "never"}, {UpdateInterval::daily, "daily"},
                {UpdateInterval::weekly, "weekly"}, {UpdateInterval::always, "always"})
std::string_view displayName(UpdateInterval interval);

struct KnowledgeDocument {
  platform::UUID id;
  std::string name;
  KnowledgeDocumentType type = KnowledgeDocumentType::localFile;
  std::optional<std::string> sourceURL;  // absolute URL text of a remote document
  std::optional<std::string> localPath;
  std::string contentHash;
  std::int64_t chunkCount = 0;
  std::int64_t fileSizeBytes = 0;
  bool isIndexed = false;
  platform::Date lastUpdated;
  std::optional<UpdateInterval> autoUpdateInterval;
  std::optional<platform::Date> lastChecked;

  bool operator==(const KnowledgeDocument&) const = default;

  // "512 B", "439.5 KB", "2.3 MB" (no larger unit).
  std::string fileSizeFormatted() const;

  // Three examples, with fresh identifiers and dates relative to `now`.
  static std::vector<KnowledgeDocument> samples(platform::Date now);
  static std::vector<KnowledgeDocument> samples();

  platform::json::Json toJSON() const;
  static KnowledgeDocument fromJSON(const platform::json::Json& j);
};

}  // namespace orvale
