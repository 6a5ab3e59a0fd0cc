#pragma once
// The records of a shared log file as a test reads them back: one per line that decodes, in
// the order they were written; none when the file is not there.

#include "core/models/LogEntry.h"
#include "platform/store/Containers.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::testing {

inline std::vector<LogEntry> sharedLogRecords(const std::filesystem::path& file) {
  std::vector<LogEntry> out;
  auto bytes = platform::readFileBytes(file);
  if (!bytes) return out;
  const std::string text(bytes->begin(), bytes->end());
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (auto e = LogEntry::decodeLine(std::string_view(text).substr(start, end - start))) out.push_back(*e);
    start = end + 1;
  }
  return out;
}

}  // namespace orvale::testing
