#pragma once
// The parts of a URL the app is opened with: its scheme, its host and its query items, each
// percent-decoded. A query item without "=" has no value.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvale {

struct URLComponents {
  std::optional<std::string> scheme;  // as written (not lower-cased)
  std::optional<std::string> host;    // none when empty
  std::vector<std::pair<std::string, std::optional<std::string>>> queryItems;

  static URLComponents parse(std::string_view url);
  // The value of the first item named exactly `name`; none when absent or without a value.
  std::optional<std::string> value(std::string_view name) const;
};

// "%XX" sequences as bytes; a malformed one stays as written.
std::string percentDecode(std::string_view text);

}  // namespace orvale
