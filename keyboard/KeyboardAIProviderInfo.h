#pragma once
// The transcription provider the keyboard shows. It has no credential field: the keyboard
// never holds an API key.

#include <optional>
#include <string>

namespace orvale::keyboard {

struct KeyboardAIProviderInfo {
  std::string name;
  std::optional<std::string> model;
  bool isConfigured = false;

  bool operator==(const KeyboardAIProviderInfo&) const = default;
};

}  // namespace orvale::keyboard
