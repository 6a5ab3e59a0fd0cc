#pragma once
// What the keyboard's Enter key does while a conversation context is active. Stored
// contexts carry the short raw values ("newLine", not "defaultNewLine").

#include "platform/RawEnum.h"

#include <string_view>

namespace orvale {

enum class EnterKeyBehavior { defaultNewLine, formatThenInsert, justSend, formatAndSend };
ORVALE_RAW_ENUM(EnterKeyBehavior, {EnterKeyBehavior::defaultNewLine, "newLine"},
                {EnterKeyBehavior::formatThenInsert, "format"}, {EnterKeyBehavior::justSend, "send"},
                {EnterKeyBehavior::formatAndSend, "formatSend"})

// The raw value.
std::string_view id(EnterKeyBehavior behavior);
std::string_view displayName(EnterKeyBehavior behavior);
std::string_view description(EnterKeyBehavior behavior);
// Symbol name.
std::string_view icon(EnterKeyBehavior behavior);

}  // namespace orvale
