#pragma once
// What the user is told when data could not be read or kept (a full disk, a damaged store):
// an alert's title and its message, which says what happened and what to do.

#include <string>

namespace orvale {

struct StorageProblem {
  std::string title;
  std::string message;
  bool operator==(const StorageProblem&) const = default;
};

}  // namespace orvale
