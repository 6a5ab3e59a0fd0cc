#pragma once
// What the user reads about this computer's own engines must not name another platform's
// frameworks or devices: none of them runs here. Nor may a screen speak of the phone it was
// first drawn for: here the user clicks with a pointer, nothing vibrates or runs on a battery,
// and no screen is broadcast.

#include <optional>
#include <string>
#include <string_view>

namespace orvale::testing {

inline bool namesAnotherPlatform(std::string_view text) {
  for (std::string_view word : {"Apple", "iOS", "macOS", "iPhone", "iPad", "CoreML", "MLX", "Mac "})
    if (text.find(word) != std::string_view::npos) return true;
  return false;
}

// The first word of phone wording in `text` (another platform's name or a touch gesture), none
// when it has none. Give it what a screen draws: `host.textOf(host.tree())`.
inline std::optional<std::string> phoneWording(std::string_view text) {
  static constexpr std::string_view kWords[] = {
      "Apple", "iOS", "macOS", "iPhone", "iPad", "Mac or PC", "Tap ", "tap ", "Tap\n", "Tap.", "Swipe", "swipe",
      "long press", "Long press", "Long-press", "long-press", "battery", "screen broadcast", "Haptic",
  };
  for (std::string_view word : kWords)
    if (text.find(word) != std::string_view::npos) {
      const auto at = text.find(word);
      const auto from = at < 30 ? 0 : at - 30;
      return std::string(word) + " in \"…" + std::string(text.substr(from, 80)) + "…\"";
    }
  return std::nullopt;
}

}  // namespace orvale::testing
