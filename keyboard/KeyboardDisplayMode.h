#pragma once
// Which face the keyboard shows, kept under "lastKeyboardMode" by its raw string; a stored
// string that is neither raw value counts as absent.

#include "platform/RawEnum.h"

namespace orvale::keyboard {

enum class KeyboardDisplayMode { voice, typing };
ORVALE_RAW_ENUM(KeyboardDisplayMode, {KeyboardDisplayMode::voice, "voice"}, {KeyboardDisplayMode::typing, "typing"})

}  // namespace orvale::keyboard
