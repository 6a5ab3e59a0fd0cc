/*
 * Implements UTF-8 text handling on top of ICU: stepping over grapheme clusters, normalization,
 * trimming, splitting, case mapping, caseless search, sentence splitting and number formatting.
 * Character functions first look for ASCII or simple scalars, whose boundaries follow directly,
 * and hand other text to a break iterator kept per thread. That iterator is shared state: a walk
 * sets its text and puts an empty one in its place afterwards. Caseless comparison turns texts
 * into folded, decomposed keys, and the finder matches those keys character by character.
 * Functions that cut text return views into the caller's bytes, which must outlive them.
 */
#include "platform/text/Text.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace orvale::platform::text {

namespace {

// The cast matters where char is signed: byte 0xC3 would read as -61 and pass as below 0x80. An
// empty text counts as ASCII, so the shortcuts take it too.
bool isASCII(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Scalars that are a character of their own next to one another: ASCII (except CR LF, one
// character), the precomposed letters and signs of Latin-1 and Latin Extended-A and -B, and the
// dashes and quotes of General Punctuation. None of them extends, joins or is prepended (their
// grapheme cluster break is Other or Control), so between two of them there is always a
// boundary and no break rules need to run: most Latin-script prose, Polish and German
// included, is counted without ICU. A text with any other scalar goes to ICU as before.
struct SimpleScalar {
  char32_t scalar = 0;
  std::size_t length = 0;  // 0: the bytes there are no simple scalar (or no well-formed UTF-8)
};

// Decodes just the forms it accepts, by byte range. For é, bytes C3 A9, (0x03 << 6) | 0x29 gives
// 0xE9 with length 2. An offset past the end, a cut-off sequence or a scalar outside the ranges
// gives length 0.
SimpleScalar simpleScalarAt(std::string_view s, std::size_t i) {
  if (i >= s.size()) return {};
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  const auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  if (b0 >= 0xC2 && b0 <= 0xC9 && cont(1)) {
    const char32_t c = (static_cast<char32_t>(b0 & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
    if ((c >= 0xA0 && c <= 0x24F)) return {c, 2};
    return {};
  }
  if (b0 == 0xE2 && cont(1) && cont(2) && static_cast<unsigned char>(s[i + 1]) == 0x80) {
    const auto b2 = static_cast<unsigned char>(s[i + 2]);
    // The third byte gives the scalar: E2 80 94 is 0x2010 + 4 = U+2014, the em dash. Starting at
    // 90 leaves out the zero width joiner U+200D, which can join characters, and stopping at A7
    // leaves out the line and paragraph separators.
    if (b2 >= 0x90 && b2 <= 0xA7) return {static_cast<char32_t>(0x2010 + (b2 - 0x90)), 3};
  }
  return {};
}

// The simple scalar that ends at `end`.
SimpleScalar simpleScalarBefore(std::string_view s, std::size_t end) {
  for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
    const auto b = static_cast<unsigned char>(s[end - length]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: the scalar starts further back
    const SimpleScalar found = simpleScalarAt(s, end - length);
    // The scalar must reach exactly to `end`. With `end` between the two bytes of é, the lead byte
    // is met at length 1 but decodes to length 2, so the answer is none.
    return found.length == length ? found : SimpleScalar{};
  }
  return {};
}

bool isSimpleText(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto found = simpleScalarAt(s, i);
    if (found.length == 0) return false;
    i += found.length;
  }
  return true;
}

icu::UnicodeString toUnicode(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUTF8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

// One character break iterator per thread: creating one loads the break rules.
icu::BreakIterator& characterIterator() {
  // Creation runs on a thread's first call; if it throws, the next call tries again. The reference
  // is to the calling thread's one iterator, so it must not go to another thread, and setting a
  // new text ends the walk in progress.
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> bi(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !bi) throw std::runtime_error("ICU character break iterator unavailable");
    return bi;
  }();
  return *it;
}

// Calls `f(begin, end)` for every character of `text`, in byte offsets; stops when f returns false.
template <class F>
void forEachCharacter(std::string_view text, F&& f) {
  // A callback must not itself call a function that may use the character iterator: on the ICU
  // path that would replace the text under the running loop. The callbacks in this code just
  // count, collect or stop.
  if (text.empty()) return;
  if (isASCII(text)) {
    // Every ASCII byte is a character of its own except CR LF, which is one.
    for (std::size_t i = 0; i < text.size();) {
      std::size_t n = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      if (!f(i, i + n)) return;
      i += n;
    }
    return;
  }
  if (isSimpleText(text)) {
    for (std::size_t i = 0; i < text.size();) {
      std::size_t n = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : simpleScalarAt(text, i).length;
      if (!f(i, i + n)) return;
      i += n;
    }
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  // The text is opened as UTF-8, so the iterator's positions are byte offsets and go to `f`
  // without conversion.
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU could not open text");
  auto& bi = characterIterator();
  bi.setText(ut, status);
  if (U_FAILURE(status)) {
    utext_close(ut);
    throw std::runtime_error("ICU could not iterate text");
  }
  int32_t start = bi.first();
  for (int32_t end = bi.next(); end != icu::BreakIterator::DONE; start = end, end = bi.next()) {
    if (!f(static_cast<std::size_t>(start), static_cast<std::size_t>(end))) break;
  }
  // Detach the text before closing it, so the cached iterator never points at freed memory.
  UText* empty = utext_openUTF8(nullptr, "", 0, &status);
  bi.setText(empty, status);
  utext_close(ut);
  utext_close(empty);
}

// Runs `f` with the character iterator set on the whole text (UTF-8, read in place: opening it
// costs nothing however long the text is).
template <class F>
auto withCharacterIterator(std::string_view text, F&& f) {
  // Unlike forEachCharacter this does not walk from the start: `f` places the iterator where it
  // needs it, which keeps a step in a long text local.
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU could not open text");
  auto& bi = characterIterator();
  bi.setText(ut, status);
  // Used on success, on a failed setText and on a throw. It has its own status because the outer
  // one may hold a failure, and ICU calls given a failed status do nothing.
  auto detach = [&] {
    UErrorCode s = U_ZERO_ERROR;
    UText* empty = utext_openUTF8(nullptr, "", 0, &s);
    bi.setText(empty, s);
    utext_close(ut);
    utext_close(empty);
  };
  if (U_FAILURE(status)) {
    detach();
    throw std::runtime_error("ICU could not iterate text");
  }
  try {
    auto result = f(bi);
    detach();
    return result;
  } catch (...) {
    detach();
    throw;
  }
}

const icu::Normalizer2& normalizer(bool composed) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = composed ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || n == nullptr) throw std::runtime_error("ICU normalizer unavailable");
  return *n;
}

icu::UnicodeString normalize(const icu::Normalizer2& n, const icu::UnicodeString& u) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = n.normalize(u, status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU normalization failed");
  return out;
}

// The key under which two texts compare without regard to case: NFD(fold(NFD(s))).
std::string caselessKey(std::string_view s) {
  if (isASCII(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  const auto& d = normalizer(false);
  // The first pass makes composed and decomposed input alike, and the second restores the normal
  // form that folding can disturb. É becomes E plus U+0301, then e plus U+0301; ß becomes ss, so a
  // key can have more letters than its text.
  icu::UnicodeString u = normalize(d, toUnicode(s));
  u.foldCase(U_FOLD_CASE_DEFAULT);
  return toUTF8(normalize(d, u));
}

// Moves two byte offsets inwards, one scalar at a time, and returns the view between them.
// Ill-formed bytes decode as U+FFFD, which is neither space nor punctuation, so with the
// predicates used here trimming stops there.
template <class Pred>
std::string_view trimBy(std::string_view text, Pred isSeparator) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t i = begin;
    UChar32 c;
    U8_NEXT_OR_FFFD(s, i, length, c);
    if (!isSeparator(static_cast<char32_t>(c))) break;
    begin = i;
  }
  int32_t end = length;
  // The backward walk stops at `begin`, so a text of separators alone gives an empty view rather
  // than a negative length.
  while (end > begin) {
    int32_t i = end;
    UChar32 c;
    U8_PREV_OR_FFFD(s, begin, i, c);
    if (!isSeparator(static_cast<char32_t>(c))) break;
    end = i;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// Cuts at each separator scalar and keeps empty pieces: "a", two spaces and "b" give "a", "" and
// "b". There is one piece more than there are separators, so an empty text gives one empty piece.
template <class Pred>
std::vector<std::string_view> splitBy(std::string_view text, Pred isSeparator) {
  std::vector<std::string_view> out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t pieceStart = 0;
  for (int32_t i = 0; i < length;) {
    int32_t at = i;
    UChar32 c;
    U8_NEXT_OR_FFFD(s, i, length, c);
    if (isSeparator(static_cast<char32_t>(c))) {
      out.push_back(text.substr(static_cast<std::size_t>(pieceStart), static_cast<std::size_t>(at - pieceStart)));
      pieceStart = i;
    }
  }
  out.push_back(text.substr(static_cast<std::size_t>(pieceStart)));
  return out;
}

}  // namespace

// ---- Unicode scalars ---------------------------------------------------------------

std::u32string toScalars(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  int32_t length = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT_OR_FFFD(s, i, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

void appendScalar(std::string& out, char32_t scalar) {
  // This must come before the macro below, which writes without checking its input. 0xD800 turns
  // into U+FFFD and is appended as EF BF BD.
  if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) scalar = 0xFFFD;
  uint8_t buf[4];
  int32_t n = 0;
  U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(scalar));  // the buffer holds any scalar
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::string fromScalars(std::u32string_view scalars) {
  std::string out;
  out.reserve(scalars.size());
  for (char32_t c : scalars) appendScalar(out, c);
  return out;
}

// ---- Characters --------------------------------------------------------------------

std::size_t characterCount(std::string_view text) {
  std::size_t n = 0;
  forEachCharacter(text, [&](std::size_t, std::size_t) {
    ++n;
    return true;
  });
  return n;
}

std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  forEachCharacter(text, [&](std::size_t b, std::size_t e) {
    out.push_back(text.substr(b, e - b));
    return true;
  });
  return out;
}

std::vector<std::size_t> characterBoundaries(std::string_view text) {
  // Starting with 0 makes the list one longer than the number of characters, so character k spans
  // out[k] to out[k + 1]; an empty text gives just 0.
  std::vector<std::size_t> out{0};
  forEachCharacter(text, [&](std::size_t, std::size_t e) {
    out.push_back(e);
    return true;
  });
  return out;
}

std::string_view prefix(std::string_view text, std::size_t count) {
  // Without this check a count of 0 would return the whole text, since `n` is already 1 at the
  // first comparison and `cut` starts at the end.
  if (count == 0) return text.substr(0, 0);
  std::size_t n = 0, cut = text.size();
  forEachCharacter(text, [&](std::size_t, std::size_t e) {
    if (++n == count) {
      cut = e;
      return false;
    }
    return true;
  });
  return text.substr(0, cut);
}

std::string_view dropPrefix(std::string_view text, std::size_t count) {
  return text.substr(prefix(text, count).size());
}

std::string_view suffix(std::string_view text, std::size_t count) {
  // Counted back from the end: only the characters kept are looked at.
  return text.substr(characterOffsetBefore(text, text.size(), count));
}

// Between two simple scalars there is always a character boundary, except inside CR LF; a
// scalar next to another one may belong to its character (a prepended mark before a letter, a
// combining mark after it), so the quick steps stop there and ICU takes over.
std::size_t characterOffsetBefore(std::string_view text, std::size_t at, std::size_t count) {
  at = std::min(at, text.size());
  std::size_t pos = at;
  // Each turn takes one character by looking at the two scalars before `pos`. In "a\r\nb" from 4
  // with count 2, b moves `pos` to 3, then LF after CR moves it by 2 to 1.
  for (; count > 0 && pos > 0; --count) {
    const auto last = simpleScalarBefore(text, pos);
    // The break skips the decrement, so `count` still holds the steps left when ICU carries on
    // from `pos`.
    if (last.length == 0) break;
    if (last.length == pos) {
      pos = 0;
      continue;
    }
    const auto before = simpleScalarBefore(text, pos - last.length);
    if (before.length == 0) break;
    pos -= (last.scalar == U'\n' && before.scalar == U'\r') ? 2 : last.length;
  }
  if (count == 0 || pos == 0) return pos;
  return withCharacterIterator(text, [&](icu::BreakIterator& bi) {
    auto step = static_cast<int32_t>(pos);
    for (std::size_t i = 0; i < count && step > 0; ++i) {
      step = bi.preceding(step);
      if (step == icu::BreakIterator::DONE) return std::size_t{0};
    }
    return static_cast<std::size_t>(step);
  });
}

std::size_t characterOffsetAfter(std::string_view text, std::size_t at, std::size_t count) {
  at = std::min(at, text.size());
  std::size_t pos = at;
  // The mirror of the backward walk: in "a\r\nb" from 0 with count 2, `pos` goes to 1 and then
  // past CR LF to 3.
  for (; count > 0 && pos < text.size(); --count) {
    const auto first = simpleScalarAt(text, pos);
    if (first.length == 0) break;
    if (pos + first.length == text.size()) {
      pos = text.size();
      continue;
    }
    const auto next = simpleScalarAt(text, pos + first.length);
    if (next.length == 0) break;
    pos += (first.scalar == U'\r' && next.scalar == U'\n') ? 2 : first.length;
  }
  if (count == 0 || pos == text.size()) return pos;
  return withCharacterIterator(text, [&](icu::BreakIterator& bi) {
    const auto end = static_cast<int32_t>(text.size());
    auto step = static_cast<int32_t>(pos);
    for (std::size_t i = 0; i < count && step < end; ++i) {
      step = bi.following(step);
      if (step == icu::BreakIterator::DONE) return text.size();
    }
    return static_cast<std::size_t>(step);
  });
}

bool isCharacterBoundary(std::string_view text, std::size_t at) {
  if (at == 0 || at >= text.size()) return at == 0 || at == text.size();
  const auto before = simpleScalarBefore(text, at), after = simpleScalarAt(text, at);
  if (before.length > 0 && after.length > 0) return !(before.scalar == U'\r' && after.scalar == U'\n');
  return withCharacterIterator(text, [&](icu::BreakIterator& bi) { return static_cast<bool>(bi.isBoundary(static_cast<int32_t>(at))); });
}

// ---- Canonical equivalence ---------------------------------------------------------

std::string nfc(std::string_view text) {
  if (isASCII(text)) return std::string(text);
  return toUTF8(normalize(normalizer(true), toUnicode(text)));
}

std::string nfd(std::string_view text) {
  if (isASCII(text)) return std::string(text);
  return toUTF8(normalize(normalizer(false), toUnicode(text)));
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Two different ASCII texts cannot be equivalent, as each is its own normal form. Both must be
  // ASCII for this: the Kelvin sign U+212A is equivalent to the ASCII letter K.
  if (isASCII(a) && isASCII(b)) return false;
  return nfd(a) == nfd(b);
}

// ---- Character classes and trimming ------------------------------------------------

bool isWhitespace(char32_t c) {
  return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isNewline(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespaceOrNewline(char32_t c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  auto t = u_charType(static_cast<UChar32>(c));
  return t == U_SPACE_SEPARATOR || t == U_LINE_SEPARATOR || t == U_PARAGRAPH_SEPARATOR;
}

bool hasEmojiProperty(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI);
}

bool isLetter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }

bool isPunctuation(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_P_MASK) != 0; }

std::string_view trimWhitespace(std::string_view text) { return trimBy(text, isWhitespace); }
std::string_view trimPunctuation(std::string_view text) { return trimBy(text, isPunctuation); }
std::string_view trimWhitespaceAndNewlines(std::string_view text) { return trimBy(text, isWhitespaceOrNewline); }

std::vector<std::string_view> splitWhitespace(std::string_view text) { return splitBy(text, isWhitespace); }
std::vector<std::string_view> splitWhitespaceAndNewlines(std::string_view text) {
  return splitBy(text, isWhitespaceOrNewline);
}

// ---- Case --------------------------------------------------------------------------

std::string lowercased(std::string_view text) {
  if (isASCII(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  icu::UnicodeString u = toUnicode(text);
  u.toLower(icu::Locale::getRoot());
  return toUTF8(u);
}

std::string uppercased(std::string_view text) {
  if (isASCII(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  icu::UnicodeString u = toUnicode(text);
  u.toUpper(icu::Locale::getRoot());
  return toUTF8(u);
}

std::string caseFolded(std::string_view text) {
  if (isASCII(text)) return lowercased(text);
  // There is no normalization here, so é as one scalar and as e plus U+0301 stay different;
  // equalsIgnoringCase bridges that through caselessKey.
  icu::UnicodeString u = toUnicode(text);
  u.foldCase(U_FOLD_CASE_DEFAULT);
  return toUTF8(u);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return caselessKey(a) == caselessKey(b);
}

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Both texts ASCII: every byte is a character except CR LF, which is one.
std::optional<ByteRange> findASCIIIgnoringCase(std::string_view text, std::string_view needle, std::size_t from) {
  if (from > 0 && text[from - 1] == '\r' && text[from] == '\n') ++from;  // inside a CR LF character
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    bool equal = true;
    for (std::size_t k = 0; k < needle.size() && equal; ++k) equal = asciiLower(text[i + k]) == asciiLower(needle[k]);
    if (!equal) continue;
    const std::size_t end = i + needle.size();
    // A match may not cut CR LF in two. In "a\r\nb" the needle "\n" fits at 2 but would start
    // inside the pair, so it is passed over; "\r\n" matches bytes 1 to 3.
    const bool splitsAtStart = i > 0 && text[i - 1] == '\r' && text[i] == '\n';
    const bool splitsAtEnd = end < text.size() && text[end - 1] == '\r' && text[end] == '\n';
    if (!splitsAtStart && !splitsAtEnd) return ByteRange{i, end};
  }
  return std::nullopt;
}

}  // namespace

// Picks the kind of search once. When needle and text are both ASCII, no key or boundary list is
// built; otherwise both are prepared here. The arguments are kept as views, so their bytes must
// stay in place while next() is used.
CaselessFinder::CaselessFinder(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {
  if (needle.empty()) return;
  ascii_ = isASCII(needle) && isASCII(text);
  if (ascii_) return;
  key_ = caselessKey(needle);
  bounds_ = characterBoundaries(text);
}

// The reference may be to asciiKey_, which the next call overwrites, so it must be used at once,
// as next() does by appending it. Single ASCII bytes skip the map lookup.
const std::string& CaselessFinder::keyAt(std::size_t i) {
  std::string_view c = text_.substr(bounds_[i], bounds_[i + 1] - bounds_[i]);
  if (c.size() == 1 && static_cast<unsigned char>(c[0]) < 0x80) {
    asciiKey_.assign(1, asciiLower(c[0]));
    return asciiKey_;
  }
  auto [it, inserted] = keys_.try_emplace(std::string(c));
  if (inserted) it->second = caselessKey(c);
  return it->second;
}

std::optional<ByteRange> CaselessFinder::next(std::size_t from) {
  if (needle_.empty() || from >= text_.size()) return std::nullopt;
  if (ascii_) return findASCIIIgnoringCase(text_, needle_, from);
  if (key_.empty()) return std::nullopt;

  // `from` inside a character moves to the next one.
  std::size_t first = static_cast<std::size_t>(std::lower_bound(bounds_.begin(), bounds_.end(), from) - bounds_.begin());
  const std::size_t chars = bounds_.size() - 1;
  std::string acc;
  // Tries each start in turn and joins character keys until they match or no longer can. Needle ß
  // has the key "ss": in the text "SS" the keys "s" and "s" join to it and give bytes 0 to 2.
  for (std::size_t i = first; i < chars; ++i) {
    acc.clear();
    for (std::size_t j = i; j < chars; ++j) {
      acc += keyAt(j);
      // Once as long as the needle's key, the joined key either equals it or never will. Needle
      // "s" is not found in ß, whose key "ss" cannot be divided.
      if (acc.size() >= key_.size()) {
        if (acc == key_) return ByteRange{bounds_[i], bounds_[j + 1]};
        break;
      }
      if (key_.compare(0, acc.size(), acc) != 0) break;
    }
  }
  return std::nullopt;
}

std::optional<ByteRange> findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.empty() || from >= text.size()) return std::nullopt;
  // The byte before `from` must be ASCII too: otherwise `from` could be inside a longer character,
  // or after a mark that takes the next letter into its own character. The whole text is still
  // passed, so the offsets found count from its start.
  if (isASCII(needle) && isASCII(text.substr(from)) && (from == 0 || isASCII(text.substr(from - 1, 1))))
    return findASCIIIgnoringCase(text, needle, from);
  return CaselessFinder(text, needle).next(from);
}

bool containsIgnoringCase(std::string_view text, std::string_view needle) {
  return findIgnoringCase(text, needle).has_value();
}

std::vector<std::string_view> sentences(std::string_view text) {
  std::vector<std::string_view> out;
  if (text.empty()) return out;
  // One iterator per thread, as for characters: creating one loads the rules.
  thread_local std::unique_ptr<icu::BreakIterator> sentenceIterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> bi(icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !bi) throw std::runtime_error("ICU sentence break iterator unavailable");
    return bi;
  }();
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU could not open text");
  auto& bi = *sentenceIterator;
  bi.setText(ut, status);
  if (U_SUCCESS(status)) {
    int32_t start = bi.first();
    for (int32_t end = bi.next(); end != icu::BreakIterator::DONE; start = end, end = bi.next())
      out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  }
  UText* empty = utext_openUTF8(nullptr, "", 0, &status);
  bi.setText(empty, status);
  utext_close(ut);
  utext_close(empty);
  return out;
}

std::string formatFixed(double value, int fractionDigits) {
  // Comparisons with nan are false, so its sign has to come from the sign bit.
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string buf(32 + 330, '\0');  // room for the widest double in fixed notation
  // to_chars ignores the locale, unlike printf, and returns a pointer just past what it wrote: 2.5
  // with two digits gives "2.50", and the resize drops the bytes after it.
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, fractionDigits);
  buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
  return buf;
}

std::string countText(std::int64_t n, std::string_view noun) {
  std::string out = std::to_string(n) + " " + std::string(noun);
  if (n != 1) out += "s";
  return out;
}

}  // namespace orvale::platform::text
