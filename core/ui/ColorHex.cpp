#include "core/ui/ColorHex.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orvale {

namespace {

// Letters, marks and numbers of any script.
bool isAlphanumeric(UChar32 c) {
  return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// The text without non-alphanumeric characters at either end.
std::string trimToAlphanumerics(std::string_view s) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // byte ranges of the code points
  std::vector<bool> alnum;
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    spans.emplace_back(static_cast<std::size_t>(start), static_cast<std::size_t>(i));
    alnum.push_back(c >= 0 && isAlphanumeric(c));
  }
  std::size_t first = 0, last = alnum.size();
  while (first < last && !alnum[first]) ++first;
  while (last > first && !alnum[last - 1]) --last;
  if (first == last) return {};
  return std::string(s.substr(spans[first].first, spans[last - 1].second - spans[first].first));
}

// Length in user-perceived characters.
std::size_t characterCount(const std::string& s) {
  if (s.empty()) return 0;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  auto text = icu::UnicodeString::fromUTF8(s);
  if (U_FAILURE(status)) return static_cast<std::size_t>(text.countChar32());
  it->setText(text);
  std::size_t count = 0;
  for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++count;
  return count;
}

// Reads an unsigned hexadecimal number with an optional 0x prefix, stopping at the first
// character that is no hex digit; 0 when there is none.
std::uint64_t scanHex(const std::string& s) {
  std::size_t i = 0;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && std::isxdigit(static_cast<unsigned char>(s[2]))) i = 2;
  std::uint64_t v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    if (v > (UINT64_MAX >> 4)) return UINT64_MAX;  // an overflowing number reads as the largest value
    v = (v << 4) | static_cast<std::uint64_t>(d);
  }
  return v;
}

}  // namespace

ui::Color colorFromHex(std::string_view hex) {
  const std::string trimmed = trimToAlphanumerics(hex);
  const std::uint64_t value = scanHex(trimmed);
  std::uint64_t a = 255, r = 0, g = 0, b = 0;
  switch (characterCount(trimmed)) {
    case 3:
      r = (value >> 8) * 17, g = ((value >> 4) & 15) * 17, b = (value & 15) * 17;
      break;
    case 6:
      r = value >> 16, g = (value >> 8) & 255, b = value & 255;
      break;
    case 8:
      a = value >> 24, r = (value >> 16) & 255, g = (value >> 8) & 255, b = value & 255;
      break;
    default:
      break;
  }
  return ui::Color::rgb(static_cast<double>(r) / 255.0, static_cast<double>(g) / 255.0, static_cast<double>(b) / 255.0,
                        static_cast<double>(a) / 255.0);
}

}  // namespace orvale
