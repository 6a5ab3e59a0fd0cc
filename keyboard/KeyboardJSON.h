#pragma once
// Reading the app group's JSON into the keyboard's records; for the view model's .cpp files
// only (it pulls in the whole JSON kit).

#include "platform/json/JSONCoding.h"

#include <optional>
#include <string>

namespace orvale::keyboard {

// The value `text` holds, or nothing when there is no text or it does not decode as a T.
template <class T>
std::optional<T> decodeText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  try {
    return platform::json::decodeJSONText<T>(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace orvale::keyboard
