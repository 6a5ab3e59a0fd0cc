#include "core/protocols/LocalModelSettingsProvider.h"

#include "platform/text/Text.h"

namespace orvale {

std::string LocalModelSettingsProvider::localModelStorageFormatted() const { return storageText(localModelStorageBytes()); }

std::string LocalModelSettingsProvider::storageText(std::int64_t bytes) {
  const double mebibytes = static_cast<double>(bytes) / 1'048'576.0;
  // The switch to gigabytes happens at 1000 MiB, before the figure would need four digits.
  if (mebibytes >= 1000) return platform::text::formatFixed(mebibytes / 1024, 1) + " GB";
  if (mebibytes >= 1) return platform::text::formatFixed(mebibytes, 0) + " MB";
  return "< 1 MB";
}

}  // namespace orvale
