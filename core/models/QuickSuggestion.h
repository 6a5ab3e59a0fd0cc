#pragma once
// One AI-written reply the keyboard offers as a button; the form in which suggestions travel
// from the app to the keyboard (a JSON array under the app-group key
// "sentencePredictionQuickSuggestions").

#include "core/models/QuickAction.h"

#include <optional>
#include <string>

namespace orvale {

struct QuickSuggestion {
  UUID id;
  QuickActionType type = QuickActionType::custom;
  std::string text;
  std::string shortLabel;

  bool operator==(const QuickSuggestion&) const = default;

  // A missing short label becomes the kind's display name.
  static QuickSuggestion make(UUID id, QuickActionType type, std::string text,
                              std::optional<std::string> shortLabel = std::nullopt);

  Json toJSON() const;
  static QuickSuggestion fromJSON(const Json& j);
};

}  // namespace orvale
