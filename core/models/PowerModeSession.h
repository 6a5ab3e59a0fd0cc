#pragma once
// The result versions of one Power Mode run, oldest first, and the one being shown.
// Navigation works on positions only; a decoded index outside the list is kept as stored.

#include "core/models/PowerModeResult.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvale {

struct PowerModeSession {
  UUID id;
  std::vector<PowerModeResult> results;
  std::int64_t currentVersionIndex = 0;

  bool operator==(const PowerModeSession&) const = default;

  // Starts at the last result (0 when there are none).
  static PowerModeSession make(UUID id, std::vector<PowerModeResult> results = {});

  std::optional<PowerModeResult> currentResult() const;
  bool hasMultipleVersions() const { return results.size() > 1; }
  bool canGoToPrevious() const { return currentVersionIndex > 0; }
  bool canGoToNext() const { return currentVersionIndex < count() - 1; }
  void goToPrevious();
  void goToNext();
  // Appends unchanged and makes it current.
  void addResult(PowerModeResult result);

  Json toJSON() const;
  static PowerModeSession fromJSON(const Json& j);

private:
  std::int64_t count() const { return static_cast<std::int64_t>(results.size()); }
};

}  // namespace orvale
