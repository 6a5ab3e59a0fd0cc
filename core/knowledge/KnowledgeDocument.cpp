/*
 * Gives a knowledge document its display texts, its sample data and its JSON form. toJSON and
 * fromJSON are a pair: they share key names, and a document written by one is read back equal by
 * the other. Both samples and fromJSON fill the struct by position, so they depend on the order in
 * which its fields are declared.
 */
#include "core/knowledge/KnowledgeDocument.h"

#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"

#include <chrono>

namespace orvale {

namespace json = platform::json;

std::string_view displayName(UpdateInterval interval) {
  switch (interval) {
    case UpdateInterval::never: return "Never";
    case UpdateInterval::daily: return "Daily";
    case UpdateInterval::weekly: return "Weekly";
    case UpdateInterval::always: return "Always";
  }
  return "Never";
}

std::string KnowledgeDocument::fileSizeFormatted() const {
  const auto n = fileSizeBytes;
  // The unit is chosen from the byte count before rounding. So 450,000 bytes are 439.45 KB and
  // show as "439.5 KB", while 1,048,575 stays below the MB limit and shows as "1024.0 KB".
  if (n <= 1023) return std::to_string(n) + " B";
  if (n < 1'048'576) return platform::text::formatFixed(static_cast<double>(n) / 1024.0, 1) + " KB";
  return platform::text::formatFixed(static_cast<double>(n) / 1'048'576.0, 1) + " MB";
}

std::vector<KnowledgeDocument> KnowledgeDocument::samples(platform::Date now) {
  using std::chrono::seconds;
  // The dates lie one, two and seven days before `now`. Only the remote sample has an update
  // interval and a last check; the local ones leave both empty.
  return {
      {platform::UUID::random(), "API Documentation.pdf", KnowledgeDocumentType::localFile, std::nullopt,
       "/documents/api_docs.pdf", "", 156, 2'400'000, true, now - seconds(86'400), std::nullopt, std::nullopt},
      {platform::UUID::random(), "Project Wiki", KnowledgeDocumentType::remoteURL, "https://wiki.example.com/project", std::nullopt,
       "", 89, 450'000, true, now - seconds(172'800), UpdateInterval::weekly, now - seconds(172'800)},
      {platform::UUID::random(), "Style Guide.md", KnowledgeDocumentType::localFile, std::nullopt, "/documents/style_guide.md",
       "", 12, 45'000, true, now - seconds(604'800), std::nullopt, std::nullopt},
  };
}

std::vector<KnowledgeDocument> KnowledgeDocument::samples() { return samples(std::chrono::system_clock::now()); }

json::Json KnowledgeDocument::toJSON() const {
  return json::ObjectWriter()
      .set("id", id)
      .set("name", name)
      .set("type", type)
      .set("sourceURL", sourceURL)
      .set("localPath", localPath)
      .set("contentHash", contentHash)
      .set("chunkCount", chunkCount)
      .set("fileSizeBytes", fileSizeBytes)
      .set("isIndexed", isIndexed)
      .set("lastUpdated", lastUpdated)
      .set("autoUpdateInterval", autoUpdateInterval)
      .set("lastChecked", lastChecked)
      .take();
}

// A missing required key or an unknown enum value throws DecodingError, even where the enum field
// itself is optional. Keys not asked for are ignored. When adding a field, put it at the same
// position here as in the struct, and make it optional if lists already stored must stay readable.
KnowledgeDocument KnowledgeDocument::fromJSON(const json::Json& j) {
  json::ObjectReader r(j);
  return KnowledgeDocument{r.required<platform::UUID>("id"),
                           r.required<std::string>("name"),
                           r.required<KnowledgeDocumentType>("type"),
                           r.optional<std::string>("sourceURL"),
                           r.optional<std::string>("localPath"),
                           r.required<std::string>("contentHash"),
                           r.required<std::int64_t>("chunkCount"),
                           r.required<std::int64_t>("fileSizeBytes"),
                           r.required<bool>("isIndexed"),
                           r.required<platform::Date>("lastUpdated"),
                           r.optional<UpdateInterval>("autoUpdateInterval"),
                           r.optional<platform::Date>("lastChecked")};
}

}  // namespace orvale
