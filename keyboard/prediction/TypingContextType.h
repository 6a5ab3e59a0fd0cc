/*
 * Lists the kinds of text that predictions are chosen by and pairs each with a string.
 */
#pragma once
// The kind of text being typed, guessed per prediction request.

#include "platform/RawEnum.h"

namespace orvale::keyboard {

// Detection falls back to unknown when neither the context name nor the text decides.
enum class TypingContextType { email, messaging, social, code, notes, search, formal, casual, unknown };
// The pairs are written out by hand, so a kind added to the enum needs its own row here.
ORVALE_RAW_ENUM(TypingContextType, {TypingContextType::email, "email"}, {TypingContextType::messaging, "messaging"},
                {TypingContextType::social, "social"}, {TypingContextType::code, "code"},
                {TypingContextType::notes, "notes"}, {TypingContextType::search, "search"},
                {TypingContextType::formal, "formal"}, {TypingContextType::casual, "casual"},
                {TypingContextType::unknown, "unknown"})

}  // namespace orvale::keyboard
