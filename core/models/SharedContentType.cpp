/*
 * Looks up the display data of a content kind in one fixed table, of which each public function
 * returns one column.
 */
#include "core/models/SharedContentType.h"

namespace orvale {

namespace {
// The views point at string literals, so they stay valid for the whole program run.
struct ContentTypeInfo {
  std::string_view displayName, icon, processingDescription;
  bool requiresFileStorage;
};
const ContentTypeInfo& info(SharedContentType t) {
  // Rows follow the enumerator order, since the enum value is the index: url is 3 and gets "Web
  // Link". A new or moved enumerator needs the same change here.
  static const ContentTypeInfo table[] = {
      {"Audio", "waveform", "Transcribe audio to text", true},
      {"Text", "doc.text.fill", "Process text directly", false},
      {"Image", "photo.fill", "Extract text via OCR", true},
      {"Web Link", "link", "Fetch and extract web content", false},
      {"PDF", "doc.richtext.fill", "Extract text from PDF", true},
  };
  return table[static_cast<std::size_t>(t)];
}
}  // namespace

std::string_view displayName(SharedContentType t) { return info(t).displayName; }
std::string_view icon(SharedContentType t) { return info(t).icon; }
std::string_view processingDescription(SharedContentType t) { return info(t).processingDescription; }
bool requiresFileStorage(SharedContentType t) { return info(t).requiresFileStorage; }

}  // namespace orvale
