#include "keyboard/WordSpacing.h"

#include "platform/text/Text.h"

#include <unicode/uchar.h>

#include <cstdint>

namespace orvale::keyboard {

namespace text = platform::text;

namespace {

char32_t firstScalar(std::string_view s) {
  const auto scalars = text::toScalars(text::prefix(s, 1));
  return scalars.empty() ? U'\0' : scalars.front();
}

char32_t lastScalar(std::string_view s) {
  const auto scalars = text::toScalars(text::suffix(s, 1));
  return scalars.empty() ? U'\0' : scalars.back();
}

bool inCategories(char32_t c, std::uint32_t mask) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0; }

bool isBlank(char32_t c) { return text::isWhitespaceOrNewline(c); }

// What the text before may end in for the text to follow with no space: a blank, an
// opening bracket or quote, a straight quote that opens (after a blank or at the start), or a
// mark that joins what follows to it (a hyphen, a slash, a tag's or a name's sign).
bool joinsWhatFollows(std::string_view before) {
  const char32_t last = lastScalar(before);
  if (isBlank(last)) return true;
  if (inCategories(last, U_GC_PS_MASK | U_GC_PI_MASK)) return true;
  if (last == U'"' || last == U'\'') {
    const std::string_view rest = before.substr(0, before.size() - 1);  // the quote is one byte
    return rest.empty() || isBlank(lastScalar(rest)) || inCategories(lastScalar(rest), U_GC_PS_MASK);
  }
  return last == U'-' || last == U'/' || last == U'\\' || last == U'@' || last == U'#' || last == U'\u2013' ||
         last == U'\u2014';
}

// What the inserted text may start with to need no space before it: a blank, or a mark that
// belongs to the word before (a comma, a full stop, a closing bracket or quote).
bool attachesToWhatPrecedes(std::string_view inserted) {
  const char32_t first = firstScalar(inserted);
  if (isBlank(first)) return true;
  if (inCategories(first, U_GC_PE_MASK | U_GC_PF_MASK)) return true;
  switch (first) {
    case U',': case U'.': case U';': case U':': case U'!': case U'?': case U'%': case U'\u2026': return true;
    default: return false;
  }
}

bool startsAWord(std::string_view after) {
  const char32_t first = firstScalar(after);
  return text::isLetter(first) || inCategories(first, U_GC_N_MASK);
}

bool endsOpen(std::string_view inserted) {
  const char32_t last = lastScalar(inserted);
  return isBlank(last) || inCategories(last, U_GC_PS_MASK | U_GC_PI_MASK) || last == U'-' || last == U'/';
}

}  // namespace

std::string WordSpacing::around(std::string_view inserted, const std::optional<std::string>& before,
                               const std::optional<std::string>& after) {
  std::string out;
  if (inserted.empty()) return out;
  if (before && !before->empty() && !joinsWhatFollows(*before) && !attachesToWhatPrecedes(inserted)) out += ' ';
  out += inserted;
  if (after && !after->empty() && startsAWord(*after) && !endsOpen(inserted)) out += ' ';
  return out;
}

}  // namespace orvale::keyboard
