/*
 * Picks a title and a short preview for one shared item and converts the item to and from JSON.
 * Both JSON directions use the same field names, so what toJSON writes can be read back by
 * fromJSON, which also checks the link before it builds the record.
 */
#include "core/models/SharedContent.h"

#include "core/models/URLText.h"
#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

using namespace platform::json;

// A field counts as soon as it is present, so an empty file name is still returned as the title.
std::string SharedContent::displayName() const {
  if (originalFilename) return *originalFilename;
  if (sourceURL) return urltext::host(*sourceURL).value_or(*sourceURL);
  // Qualified because the member function of the same name hides the free one.
  return std::string(orvale::displayName(type));
}

std::optional<std::string> SharedContent::previewText() const {
  if (!textContent || textContent->empty()) return std::nullopt;
  constexpr std::size_t limit = 200;
  // Counts characters rather than bytes, so the cut does not split a multi-byte character. A text
  // of exactly 200 comes back whole.
  if (platform::text::characterCount(*textContent) <= limit) return *textContent;
  return std::string(platform::text::prefix(*textContent, limit)) + "...";
}

Json SharedContent::toJSON() const {
  return ObjectWriter()
      .set("id", id)
      .set("type", type)
      .set("originalFilename", originalFilename)
      .set("timestamp", timestamp)
      .set("sourceApp", sourceApp)
      .set("textContent", textContent)
      .set("fileId", fileId)
      .set("sourceURL", sourceURL)
      .set("imageData", imageData)
      .set("extractedTitle", extractedTitle)
      .set("extractionDuration", extractionDuration)
      .set("pageCount", pageCount)
      .set("wordCount", wordCount)
      .take();
}

SharedContent SharedContent::fromJSON(const Json& j) {
  ObjectReader r(j);
  auto url = r.optional<std::string>("sourceURL");
  // An absent link passes; a present one that is not absolute fails the whole record, with the
  // field named in the error.
  if (url && !urltext::isAbsoluteURL(*url)) throw DecodingError("sourceURL", "not a valid URL: \"" + *url + "\"");
  // Values are positional, so their order must follow the member order of the struct.
  return SharedContent{r.required<platform::UUID>("id"),
                       r.required<SharedContentType>("type"),
                       r.optional<std::string>("originalFilename"),
                       r.required<platform::Date>("timestamp"),
                       r.optional<std::string>("sourceApp"),
                       r.optional<std::string>("textContent"),
                       r.optional<std::string>("fileId"),
                       std::move(url),
                       r.optional<platform::Bytes>("imageData"),
                       r.optional<std::string>("extractedTitle"),
                       r.optional<double>("extractionDuration"),
                       r.optional<std::int64_t>("pageCount"),
                       r.optional<std::int64_t>("wordCount")};
}

}  // namespace orvale
