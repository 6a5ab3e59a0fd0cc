#pragma once
// Which wheel picker of the voice face is open; not persisted.

namespace orvale::keyboard {

enum class KeyboardPickerMode { none, translation, context, powerMode, tethra };

}  // namespace orvale::keyboard
