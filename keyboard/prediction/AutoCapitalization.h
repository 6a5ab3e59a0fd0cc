#pragma once
// Whether the next letter the user types starts a sentence, for the typing surface's
// automatic shift. Suffix tests compare whole characters, so a text ending in a carriage
// return and line feed pair does not end with a line feed; they also match at the end of
// longer words ("I said no." ends with "no.").

#include <optional>
#include <string>
#include <string_view>

namespace orvale::keyboard {

// True for no text, an empty text, a text that (spaces and tabs trimmed) ends a sentence with
// ".", "!" or "?" not after an abbreviation, a text ending with a line feed, or one ending
// with a colon label such as "Subject:".
bool shouldAutoCapitalize(const std::optional<std::string>& textBeforeCursor);
// Ends with one of the abbreviations as listed ("Dr.") or in lower case ("dr.").
bool endsWithAbbreviation(std::string_view text);
// Ends, lower-cased, with one of the colon labels ("note:", "p.s.:", ...).
bool endsWithColonLabel(std::string_view text);

// The text ends with `suffix` on a character boundary.
bool endsWithCharacters(std::string_view text, std::string_view suffix);

}  // namespace orvale::keyboard
