#pragma once
// Finds secret bytes left in any file under a folder (databases, their write-ahead logs,
// logs, recovered copies), for tests that prove a secret never reaches the disk.

#include "platform/store/Containers.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

namespace orvale::testing {

// The regular files under `folder` whose bytes contain `needle`.
inline std::vector<std::filesystem::path> filesContaining(const std::filesystem::path& folder, std::string_view needle) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  if (needle.empty() || !std::filesystem::exists(folder, ec)) return found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (!e.is_regular_file()) continue;
    auto bytes = platform::readFileBytes(e.path());
    if (!bytes) continue;
    auto it = std::search(bytes->begin(), bytes->end(), needle.begin(), needle.end(),
                          [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
    if (it != bytes->end()) found.push_back(e.path());
  }
  return found;
}

}  // namespace orvale::testing
