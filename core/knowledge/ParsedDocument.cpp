/*
 * Counts the characters of the whole content, ignoring the page texts.
 */
#include "core/knowledge/ParsedDocument.h"

#include "platform/text/Text.h"

namespace orvale {

std::int64_t ParsedDocument::characterCount() const {
  return static_cast<std::int64_t>(platform::text::characterCount(content));
}

}  // namespace orvale
