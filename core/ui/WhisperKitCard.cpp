/*
 * Turns byte counts and progress fractions into display text; from 1000 MB up the value is divided
 * by 1024, so 1000 MB reads "1.0 GB".
 */
#include "core/ui/WhisperKitCard.h"

#include <cstdio>

namespace orvale {

std::string whisperDownloadedSizeText(std::int64_t bytes) {
  const double mb = static_cast<double>(bytes) / 1'048'576.0;
  char buf[64];
  if (mb < 1000)
    std::snprintf(buf, sizeof buf, "%.0f MB", mb);
  else
    std::snprintf(buf, sizeof buf, "%.1f GB", mb / 1024);
  return buf;
}

std::string whisperPercentText(double progress) {
  return std::to_string(static_cast<long long>(progress * 100)) + "%";
}

}  // namespace orvale
