#pragma once
// The keyboard's own page, as the onboarding opens it to have the keyboard loaded and Full
// Access switched on: `orvale-keyboard` keeps its page's address (token included) in a 0600
// file in the app-group container while it runs. The name is a literal on both sides.

#include <filesystem>
#include <optional>
#include <string>

namespace orvale {

class KeyboardPageLink {
public:
  static constexpr const char* kFileName = "orvale-keyboard.address";

  explicit KeyboardPageLink(std::filesystem::path container);

  // The address kept, when it reads as a loopback page ("http://127.0.0.1:PORT/…").
  std::optional<std::string> read() const;
  // The same, only when something listens on its port now (a keyboard that ended without
  // its clean-up left a stale address).
  std::optional<std::string> readAnswering() const;

private:
  std::filesystem::path file_;
};

}  // namespace orvale
