#pragma once
// What the user reads about this computer's own engines must not name another platform's
// frameworks or devices: none of them runs here.

#include <string_view>

namespace orvale::testing {

inline bool namesAnotherPlatform(std::string_view text) {
  for (std::string_view word : {"Apple", "iOS", "macOS", "iPhone", "iPad", "CoreML", "MLX", "Mac "})
    if (text.find(word) != std::string_view::npos) return true;
  return false;
}

}  // namespace orvale::testing
