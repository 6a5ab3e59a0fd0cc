#pragma once
// Whether the keyboard offers AI sentence suggestions while a context is active, and the
// context's own quick actions (absent: the global list applies).

#include "core/models/QuickAction.h"
#include "platform/json/JSONFwd.h"

#include <functional>
#include <optional>
#include <vector>

namespace orvale {

struct SentencePredictionSettings {
  bool enabled = true;
  // Absent and empty differ: an empty list overrides the global one with nothing.
  std::optional<std::vector<QuickAction>> quickActions;

  bool operator==(const SentencePredictionSettings&) const = default;

  // The context's own list when present, else `global`.
  std::vector<QuickAction> effectiveQuickActions(const std::vector<QuickAction>& global) const;
  // The enabled actions of that list, by ascending `order` (ties keep their order).
  std::vector<QuickAction> enabledQuickActions(const std::vector<QuickAction>& global) const;

  platform::json::Json toJSON() const;
  static SentencePredictionSettings fromJSON(const platform::json::Json& j);
};

}  // namespace orvale

template <>
struct std::hash<orvale::SentencePredictionSettings> {
  std::size_t operator()(const orvale::SentencePredictionSettings& s) const noexcept;
};
