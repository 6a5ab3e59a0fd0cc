#pragma once
// The JSON body of every webhook POST. Members the webhook's flags leave out, or that have no
// value, are absent from the object, never null.

#include "platform/json/JSONFwd.h"

#include <optional>
#include <string>

namespace orvale {

struct WebhookPayload {
  std::optional<std::string> input;
  std::optional<std::string> output;
  std::optional<std::string> powerModeName;
  std::optional<std::string> contextName;
  std::optional<std::string> timestamp;

  bool operator==(const WebhookPayload&) const = default;

  // One compact object, members in the order input, output, powerModeName, contextName,
  // timestamp. Throws nlohmann's type error for text that is not valid UTF-8.
  std::string encoded() const;
  // Reads each member when present; throws platform::json::DecodingError for a member that
  // is not a string or a body that is not an object.
  static WebhookPayload decode(const platform::json::Json& j);
};

}  // namespace orvale
