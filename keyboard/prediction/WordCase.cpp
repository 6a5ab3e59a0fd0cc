/*
 * Converts words between the form they are stored in and the forms they are shown in. typedCase
 * tells how the user wrote a word, the capitalizing functions build a shown form, and wordKey
 * folds case and apostrophes into the form for look-up. The functions keep no state, and they take
 * the first letter as a character, not as a byte.
 */
#include "keyboard/prediction/WordCase.h"

#include "platform/text/Text.h"

namespace orvale::keyboard {

namespace text = platform::text;

namespace {

constexpr std::string_view kTypographicApostrophe = "\u2019";

// Goes through the text once and does not search what it has inserted. from must not be empty:
// find would then match at the same place forever.
std::string replaced(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;
  for (std::size_t at = s.find(from); at != std::string_view::npos; at = s.find(from, start)) {
    out.append(s.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(s.substr(start));
  return out;
}

}  // namespace

std::string capitalizedFirst(std::string_view word) {
  if (word.empty()) return {};
  const std::string_view first = text::prefix(word, 1);
  // The rest starts after the first character's own bytes: for "élan" with a composed "é" that is
  // byte 2, where a fixed 1 would cut the letter apart.
  return text::uppercased(first) + text::lowercased(word.substr(first.size()));
}

std::string capitalizedWords(std::string_view words) {
  std::string out;
  std::size_t start = 0;
  while (start <= words.size()) {
    auto end = words.find(' ', start);
    if (end == std::string_view::npos) end = words.size();
    // Two spaces in a row give an empty piece, which adds nothing, so the spacing of the text is
    // kept.
    out += capitalizedFirst(words.substr(start, end - start));
    if (end == words.size()) break;
    out += ' ';
    start = end + 1;
  }
  return out;
}

TypedCase typedCase(std::string_view word) {
  if (word.empty()) return TypedCase::lower;
  std::size_t letters = 0;
  for (char32_t c : text::toScalars(word))
    if (text::isLetter(c)) ++letters;
  // Must come before the first-letter test, which "HEL" would pass too. The last condition keeps
  // out scripts without case, such as Arabic, where a word equals its own upper case.
  if (letters >= 2 && text::uppercased(word) == word && text::lowercased(word) != word) return TypedCase::allCapitals;
  const std::string_view first = text::prefix(word, 1);
  // A first character without case, such as a digit, fails the first half and counts as lower.
  if (text::lowercased(first) != first && text::uppercased(first) == first) return TypedCase::firstCapital;
  return TypedCase::lower;
}

std::string straightApostrophes(std::string_view s) { return replaced(s, kTypographicApostrophe, "'"); }

std::string typographicApostrophes(std::string_view s) { return replaced(s, "'", kTypographicApostrophe); }

// "DON’T" becomes "DON'T" and then "don't". Stores and look-ups must both use this, or a word kept
// under one form is not found under the other.
std::string wordKey(std::string_view word) { return text::lowercased(straightApostrophes(word)); }

}  // namespace orvale::keyboard
