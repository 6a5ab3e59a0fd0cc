#pragma once
// A clarifying question of a Power Mode run, with its answer choices.

#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <optional>
#include <string>
#include <vector>

namespace orvale {

using platform::UUID;
using platform::json::Json;

struct PowerModeQuestionOption {
  UUID id;
  std::string title;
  std::optional<std::string> description;
  std::string value;  // the answer choosing the option gives

  bool operator==(const PowerModeQuestionOption&) const = default;

  // An absent value is the title.
  static PowerModeQuestionOption make(UUID id, std::string title, std::optional<std::string> description = std::nullopt,
                                      std::optional<std::string> value = std::nullopt);

  Json toJSON() const;
  static PowerModeQuestionOption fromJSON(const Json& j);
};

struct PowerModeQuestion {
  UUID id;
  std::string questionText;
  std::vector<PowerModeQuestionOption> options;  // in display order
  bool allowFreeform = false;

  bool operator==(const PowerModeQuestion&) const = default;

  // Built once, on first use.
  static const PowerModeQuestion& sample();

  Json toJSON() const;
  static PowerModeQuestion fromJSON(const Json& j);
};

}  // namespace orvale
