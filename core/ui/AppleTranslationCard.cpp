/*
 * Formats byte totals and language counts as short English labels for the translation card.
 */
#include "core/ui/AppleTranslationCard.h"

#include <cstdio>

namespace orvale {

namespace {
std::string format(const char* pattern, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, value);
  return buf;
}
}  // namespace

std::string translationStorageText(std::int64_t totalBytes) {
  const double mb = static_cast<double>(totalBytes) / 1'048'576.0;
  // The switch comes at 1000 but the division is by 1024, so exactly 1000 MB reads "1.0 GB". Zero
  // falls through to "< 1 MB".
  if (mb >= 1000) return format("%.1f GB", mb / 1024);
  if (mb >= 1) return format("%.0f MB", mb);
  return "< 1 MB";
}

std::string languageCountText(std::int64_t count) {
  return std::to_string(count) + " lang" + (count == 1 ? "" : "s");
}

}  // namespace orvale
