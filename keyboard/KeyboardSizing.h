#pragma once
// The size parameters handed to the typing surface's key and row views: the theme size kept
// under "keyboardThemeSize" ("normal" when absent or unknown).

#include "platform/RawEnum.h"

namespace orvale::keyboard {

enum class KeyboardThemeSize { normal, compact };
ORVALE_RAW_ENUM(KeyboardThemeSize, {KeyboardThemeSize::normal, "normal"}, {KeyboardThemeSize::compact, "compact"})

struct KeyboardSizing {
  KeyboardThemeSize themeSize = KeyboardThemeSize::normal;
  bool operator==(const KeyboardSizing&) const = default;
};

}  // namespace orvale::keyboard
