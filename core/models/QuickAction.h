#pragma once
// Quick actions: the kinds of one-tap reply the keyboard can offer as AI sentence
// suggestions, and the user's configurable action records.

#include "platform/RawEnum.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

using platform::UUID;
using platform::json::Json;

// The raw values are part of the sentence-prediction prompt ("ACTION_" + upper-cased raw value).
enum class QuickActionType { positive, neutral, negative, summarize, custom };
ORVALE_RAW_ENUM(QuickActionType, {QuickActionType::positive, "positive"}, {QuickActionType::neutral, "neutral"},
                {QuickActionType::negative, "negative"}, {QuickActionType::summarize, "summarize"},
                {QuickActionType::custom, "custom"})

std::string_view displayName(QuickActionType type);
std::string_view description(QuickActionType type);
// Symbol name.
std::string_view icon(QuickActionType type);
// Standard named colour, as its name.
std::string_view color(QuickActionType type);
// The instruction used when an action's own prompt is empty; empty for `custom`.
std::string_view defaultPrompt(QuickActionType type);

struct QuickAction {
  UUID id;
  QuickActionType type = QuickActionType::custom;
  bool isEnabled = true;
  std::string label;
  std::string prompt;
  std::int64_t order = 0;

  bool operator==(const QuickAction&) const = default;

  // A missing label becomes the kind's display name, a missing prompt its default prompt;
  // given values (empty ones included) are kept as they are.
  static QuickAction make(UUID id, QuickActionType type, bool isEnabled, std::optional<std::string> label,
                          std::optional<std::string> prompt, std::int64_t order);

  // Fresh identifier, enabled, the kind's default prompt.
  static QuickAction positive(std::int64_t order, std::optional<std::string> label = std::nullopt);
  static QuickAction neutral(std::int64_t order, std::optional<std::string> label = std::nullopt);
  static QuickAction negative(std::int64_t order, std::optional<std::string> label = std::nullopt);
  static QuickAction summarize(std::int64_t order, std::optional<std::string> label = std::nullopt);
  static QuickAction custom(std::int64_t order, std::string label, std::string prompt);

  // The three starting actions (positive, neutral, decline), with fresh identifiers on every call.
  static std::vector<QuickAction> defaultActions();
  static std::vector<QuickAction> empty() { return {}; }

  // `prompt` when it holds at least one character (not trimmed), else the kind's default prompt.
  std::string effectivePrompt() const;

  Json toJSON() const;
  static QuickAction fromJSON(const Json& j);
};

}  // namespace orvale

template <>
struct std::hash<orvale::QuickAction> {
  std::size_t operator()(const orvale::QuickAction& a) const noexcept;
};
