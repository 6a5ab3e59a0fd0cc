/*
 * Converts document chunks and their metadata to and from JSON, and derives the figures shown
 * beside them: a symbol name, a token estimate and a similarity percentage. A chunk passes its
 * metadata to the JSON layer as one nested value and asks for it back by type, so the key strings
 * in a toJSON and its fromJSON must change together.
 */
#include "core/knowledge/DocumentChunk.h"

#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"

#include <cmath>
#include <limits>

namespace orvale {

namespace json = platform::json;

std::string_view icon(ChunkContentType type) {
  switch (type) {
    case ChunkContentType::paragraph: return "text.alignleft";
    case ChunkContentType::header: return "textformat.size";
    case ChunkContentType::listItem: return "list.bullet";
    case ChunkContentType::codeBlock: return "chevron.left.forwardslash.chevron.right";
    case ChunkContentType::quote: return "quote.opening";
    case ChunkContentType::table: return "tablecells";
    case ChunkContentType::footnote: return "note.text";
  }
  // Reached only by a value outside the enumerators, such as a cast integer. With no default label
  // in the switch, a compiler can still warn about an enumerator without a case.
  return "text.alignleft";
}

json::Json ChunkMetadata::toJSON() const {
  return json::ObjectWriter()
      .set("section", section)
      .set("pageNumber", pageNumber)
      .set("startLine", startLine)
      .set("endLine", endLine)
      .set("isHeader", isHeader)
      .set("contentType", contentType)
      .take();
}

ChunkMetadata ChunkMetadata::fromJSON(const json::Json& j) {
  json::ObjectReader r(j);
  // The values fill the struct by position, so their order must follow the member declarations;
  // swapping startLine and endLine would still compile.
  return ChunkMetadata{r.optional<std::string>("section"), r.optional<std::int64_t>("pageNumber"),
                       r.optional<std::int64_t>("startLine"), r.optional<std::int64_t>("endLine"),
                       r.required<bool>("isHeader"), r.required<ChunkContentType>("contentType")};
}

std::string ChunkMetadata::toJSONText() const { return json::dumpJSON(toJSON()); }

std::int64_t DocumentChunk::estimatedTokens() const {
  return static_cast<std::int64_t>(platform::text::characterCount(content) / 4);
}

json::Json DocumentChunk::toJSON() const {
  return json::ObjectWriter()
      .set("id", id)
      .set("documentId", documentId)
      .set("index", index)
      .set("content", content)
      .set("startOffset", startOffset)
      .set("endOffset", endOffset)
      .set("metadata", metadata)
      .set("embedding", embedding)
      .set("createdAt", createdAt)
      .take();
}

DocumentChunk DocumentChunk::fromJSON(const json::Json& j) {
  json::ObjectReader r(j);
  return DocumentChunk{r.required<platform::UUID>("id"),
                       r.required<platform::UUID>("documentId"),
                       r.required<std::int64_t>("index"),
                       r.required<std::string>("content"),
                       r.required<std::int64_t>("startOffset"),
                       r.required<std::int64_t>("endOffset"),
                       r.required<ChunkMetadata>("metadata"),
                       r.optional<std::vector<float>>("embedding"),
                       r.required<platform::Date>("createdAt")};
}

std::int64_t similarityPercentage(float similarity) {
  const float scaled = similarity * 100.0F;
  // This test has to come first: NaN fails both range comparisons below, and converting it to an
  // integer is undefined.
  if (std::isnan(scaled)) return 0;
  // float(INT64_MAX) rounds up to 2^63, so the upper test is >=.
  if (scaled >= static_cast<float>(std::numeric_limits<std::int64_t>::max())) return std::numeric_limits<std::int64_t>::max();
  // The lower bound is exactly -2^63, which a float holds without rounding.
  if (scaled <= static_cast<float>(std::numeric_limits<std::int64_t>::min())) return std::numeric_limits<std::int64_t>::min();
  // The cast drops the fraction: 0.999 scales to about 99.9 and gives 99, and -0.123 gives -12.
  return static_cast<std::int64_t>(scaled);
}

}  // namespace orvale
