#pragma once
// A user-defined formatting instruction with a name and a symbol, picked for a dictation in
// the app or the keyboard.

#include "platform/text/Dates.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <string>

namespace orvale {

struct CustomTemplate {
  platform::UUID id;  // keyboard requests and pending recordings refer to a template by it
  std::string name;
  std::string prompt;  // the instruction given to the language model
  std::string icon;    // symbol name
  platform::Date createdAt;
  platform::Date updatedAt;

  platform::json::Json toJSON() const;
  static CustomTemplate fromJSON(const platform::json::Json& j);
};

}  // namespace orvale
