#pragma once
// A custom formatting template offered in the keyboard: its reading of one entry of the app's
// "customTemplates" (the template's prompt and dates stay with the app).

#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <string>

namespace orvale::keyboard {

struct KeyboardCustomTemplate {
  platform::UUID id;
  std::string name;
  std::string icon;

  bool operator==(const KeyboardCustomTemplate&) const = default;
  platform::json::Json toJSON() const;
  static KeyboardCustomTemplate fromJSON(const platform::json::Json& j);
};

}  // namespace orvale::keyboard
