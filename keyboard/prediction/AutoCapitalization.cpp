/*
 * Decides, from how the text before the cursor ends, whether the next letter is capitalized.
 * shouldAutoCapitalize trims the text for the sentence and label tests but looks for a line feed
 * in the untrimmed text. The helpers keep no state, and their matching goes through
 * endsWithCharacters.
 */
#include "keyboard/prediction/AutoCapitalization.h"

#include "platform/text/Text.h"

#include <array>

namespace orvale::keyboard {

namespace {

constexpr std::array<std::string_view, 25> kSentenceAbbreviations = {
    "Mr.", "Mrs.", "Ms.", "Dr.", "Prof.", "Sr.", "Jr.", "etc.", "vs.", "e.g.", "i.e.", "Fig.", "No.",
    "Vol.", "St.", "Ave.", "Blvd.", "Rd.", "Inc.", "Corp.", "Ltd.", "a.m.", "p.m.", "A.M.", "P.M."};

constexpr std::array<std::string_view, 14> kColonLabels = {
    "note:", "subject:", "re:", "to:", "from:", "dear:", "attention:", "warning:", "important:",
    "reminder:", "ps:", "p.s.:", "nb:", "n.b.:"};

}  // namespace

bool endsWithCharacters(std::string_view text, std::string_view suffix) {
  if (!text.ends_with(suffix)) return false;
  // The match must start on a character boundary: "\n" is not the last character of "\r\n".
  return platform::text::suffix(text, platform::text::characterCount(suffix)) == suffix;
}

bool endsWithAbbreviation(std::string_view text) {
  for (auto abbreviation : kSentenceAbbreviations) {
    if (endsWithCharacters(text, abbreviation)) return true;
    // Two spellings count, as listed and all lower case: "Dr." and "dr." match, "DR." does not and
    // so ends a sentence.
    if (endsWithCharacters(text, platform::text::lowercased(abbreviation))) return true;
  }
  return false;
}

bool endsWithColonLabel(std::string_view text) {
  const std::string lowered = platform::text::lowercased(text);
  for (auto label : kColonLabels)
    if (endsWithCharacters(lowered, label)) return true;
  return false;
}

bool shouldAutoCapitalize(const std::optional<std::string>& textBeforeCursor) {
  if (!textBeforeCursor || textBeforeCursor->empty()) return true;
  const std::string_view text = *textBeforeCursor;
  const std::string_view trimmed = platform::text::trimWhitespace(text);
  const bool endsSentence =
      endsWithCharacters(trimmed, ".") || endsWithCharacters(trimmed, "!") || endsWithCharacters(trimmed, "?");
  // An abbreviation falls through rather than returning, so "Dr." followed by a line feed still
  // gets its capital from the next test.
  if (endsSentence && !endsWithAbbreviation(trimmed)) return true;
  // Untrimmed on purpose: "Hello\n" passes, "Hello\n " with a space after it does not.
  if (endsWithCharacters(text, "\n")) return true;
  if (endsWithCharacters(trimmed, ":")) return endsWithColonLabel(trimmed);
  return false;
}

}  // namespace orvale::keyboard
