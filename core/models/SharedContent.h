#pragma once
// One shared item together with the results of extracting its text.

#include "core/models/SharedContentType.h"
#include "platform/Bytes.h"
#include "platform/text/Dates.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvale {

struct SharedContent {
  platform::UUID id;
  SharedContentType type = SharedContentType::text;
  std::optional<std::string> originalFilename;
  platform::Date timestamp;
  std::optional<std::string> sourceApp;
  std::optional<std::string> textContent;
  std::optional<std::string> fileId;     // file name inside the shared folder
  std::optional<std::string> sourceURL;  // absolute URL text
  std::optional<platform::Bytes> imageData;
  std::optional<std::string> extractedTitle;
  std::optional<double> extractionDuration;  // seconds
  std::optional<std::int64_t> pageCount;
  std::optional<std::int64_t> wordCount;

  bool operator==(const SharedContent&) const = default;

  bool isProcessed() const { return textContent && !textContent->empty(); }
  // The file name, else the link's host (or the whole link without one), else the kind.
  std::string displayName() const;
  // The text, cut to 200 characters followed by "..." when longer; none when empty.
  std::optional<std::string> previewText() const;

  platform::json::Json toJSON() const;
  static SharedContent fromJSON(const platform::json::Json& j);
};

}  // namespace orvale
