#pragma once
// One piece of a document's text with its position, structure and (once embedded) its vector,
// and one hit of a similarity search over stored pieces. The document store keeps a chunk's
// metadata as the compact JSON text of ChunkMetadata::toJSON.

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

enum class ChunkContentType { paragraph, header, listItem, codeBlock, quote, table, footnote };
ORVALE_RAW_ENUM(ChunkContentType, {ChunkContentType::paragraph, "paragraph"}, {ChunkContentType::header, "header"},
                {ChunkContentType::listItem, "listItem"}, {ChunkContentType::codeBlock, "codeBlock"},
                {ChunkContentType::quote, "quote"}, {ChunkContentType::table, "table"},
                {ChunkContentType::footnote, "footnote"})
// A symbol name for display.
std::string_view icon(ChunkContentType type);

struct ChunkMetadata {
  std::optional<std::string> section;
  std::optional<std::int64_t> pageNumber;
  std::optional<std::int64_t> startLine;
  std::optional<std::int64_t> endLine;
  bool isHeader = false;
  ChunkContentType contentType = ChunkContentType::paragraph;

  bool operator==(const ChunkMetadata&) const = default;

  platform::json::Json toJSON() const;
  static ChunkMetadata fromJSON(const platform::json::Json& j);
  // The compact text the document store keeps.
  std::string toJSONText() const;
};

struct DocumentChunk {
  platform::UUID id;
  platform::UUID documentId;
  std::int64_t index = 0;
  std::string content;
  std::int64_t startOffset = 0;
  std::int64_t endOffset = 0;
  ChunkMetadata metadata;
  std::optional<std::vector<float>> embedding;
  platform::Date createdAt;

  bool operator==(const DocumentChunk&) const = default;

  // Characters of `content` divided by 4, truncated (a 7-character chunk is 1).
  std::int64_t estimatedTokens() const;
  // An embedding with at least one element.
  bool isEmbedded() const { return embedding.has_value() && !embedding->empty(); }

  platform::json::Json toJSON() const;
  static DocumentChunk fromJSON(const platform::json::Json& j);
};

// A similarity × 100 in single precision, truncated toward zero (0.999 is 99). Not a number
// gives 0, and a value beyond the integer range the nearest end of it.
std::int64_t similarityPercentage(float similarity);

struct SimilarityResult {
  platform::UUID id;
  DocumentChunk chunk;
  float score = 0;
  std::string documentName;

  std::int64_t similarityPercentage() const { return orvale::similarityPercentage(score); }
};

}  // namespace orvale
