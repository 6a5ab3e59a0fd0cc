#pragma once
// Text helpers over ICU for UTF-8 strings.
//
// Lengths and positions the user sees are counted in characters, that is extended
// grapheme clusters ("é" written as e + U+0301 is one character, so is a flag emoji).
// Byte offsets appear only where a function says so. Invalid UTF-8 is never an error:
// an ill-formed byte sequence counts as one character (U+FFFD where text is produced).
//
// The two trimming classes match the phone platform's character sets:
//   whitespace             = general category Zs plus tab (U+0009); no line breaks;
//   whitespace and newline = general categories Zs, Zl, Zp, plus U+0009 to U+000D and U+0085.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvale::platform::text {

// ---- Unicode scalars ---------------------------------------------------------------

// The scalars of the text; each ill-formed sequence becomes U+FFFD.
std::u32string toScalars(std::string_view utf8);
std::string fromScalars(std::u32string_view scalars);
// Appends the UTF-8 form of one scalar (a surrogate or a value above U+10FFFF as U+FFFD).
void appendScalar(std::string& out, char32_t scalar);

// ---- Characters (grapheme clusters) ------------------------------------------------

std::size_t characterCount(std::string_view text);
// Each character as a view into `text`, in order.
std::vector<std::string_view> characters(std::string_view text);
// Byte offsets of every character boundary, from 0 to text.size() inclusive.
std::vector<std::size_t> characterBoundaries(std::string_view text);
// The first `count` characters (the whole text when it has fewer).
std::string_view prefix(std::string_view text, std::size_t count);
// The last `count` characters (the whole text when it has fewer).
std::string_view suffix(std::string_view text, std::size_t count);
// The text without its first `count` characters (empty when it has fewer).
std::string_view dropPrefix(std::string_view text, std::size_t count);

// Steps through a long text from a place in it, as a cursor does: each takes time in proportion
// to the characters it crosses, never to the text's length. Offsets are in bytes; `at` is clamped
// to the text.
// The offset `count` characters before `at` (0 when fewer come before it).
std::size_t characterOffsetBefore(std::string_view text, std::size_t at, std::size_t count);
// The offset `count` characters after `at` (the text's size when fewer come after it).
std::size_t characterOffsetAfter(std::string_view text, std::size_t at, std::size_t count);
// True when a character starts or ends at `at` (the text's two ends are boundaries).
bool isCharacterBoundary(std::string_view text, std::size_t at);

// ---- Canonical equivalence ---------------------------------------------------------

std::string nfc(std::string_view text);
std::string nfd(std::string_view text);
// True when the two texts are the same under Unicode canonical equivalence (a precomposed
// letter equals its decomposed form). Case-sensitive.
bool canonicallyEqual(std::string_view a, std::string_view b);

// ---- Character classes and trimming ------------------------------------------------

bool isWhitespace(char32_t scalar);
bool isNewline(char32_t scalar);  // U+000A to U+000D, U+0085, U+2028, U+2029
bool isWhitespaceOrNewline(char32_t scalar);
// The scalar has the Unicode Emoji property.
bool hasEmojiProperty(char32_t scalar);
// General category L (any letter) and P (any punctuation).
bool isLetter(char32_t scalar);
bool isPunctuation(char32_t scalar);

std::string_view trimWhitespace(std::string_view text);
std::string_view trimWhitespaceAndNewlines(std::string_view text);
// Without punctuation (general category P) at either end.
std::string_view trimPunctuation(std::string_view text);

// The pieces between separator scalars, empty pieces included (as the platform's
// "components separated by a character set" does).
std::vector<std::string_view> splitWhitespace(std::string_view text);
std::vector<std::string_view> splitWhitespaceAndNewlines(std::string_view text);

// ---- Sentences --------------------------------------------------------------------

// The sentences of the text by Unicode sentence segmentation (UAX #29, ICU's root rules), each
// as a view into `text` with its trailing spaces and line breaks, in order; together they are
// the whole text.
std::vector<std::string_view> sentences(std::string_view text);

// ---- Case --------------------------------------------------------------------------

// Full Unicode case mappings, independent of the user's locale.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// Default Unicode case folding, for comparisons without regard to case.
std::string caseFolded(std::string_view text);
// Equal after case folding, under canonical equivalence.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// The first occurrence of `needle` in `text` at or after byte offset `from`, compared
// character by character without regard to case and under canonical equivalence. Matches
// start and end on character boundaries (so "e" is not found inside "é" written e + U+0301).
// An empty needle is never found.
std::optional<ByteRange> findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from = 0);
bool containsIgnoringCase(std::string_view text, std::string_view needle);

// The same search repeated over one text: its characters are found once, so finding every
// occurrence, left to right, takes time in proportion to the text (a fresh findIgnoringCase
// per occurrence would look at the whole text each time). The text must outlive the finder.
class CaselessFinder {
public:
  CaselessFinder(std::string_view text, std::string_view needle);
  // As findIgnoringCase(text, needle, from). Calls with a growing `from` are the fast ones.
  std::optional<ByteRange> next(std::size_t from);

private:
  const std::string& keyAt(std::size_t character);

  std::string_view text_;
  std::string_view needle_;
  std::string key_;
  bool ascii_ = false;
  std::vector<std::size_t> bounds_;  // character boundaries, when the text is not all ASCII
  // Caseless keys of the characters other than single ASCII bytes, by character: a text holds
  // few distinct characters, and making a key is the costly step.
  std::unordered_map<std::string, std::string> keys_;
  std::string asciiKey_;
};

// ---- Numbers -----------------------------------------------------------------------

// `value` as printf's "%.<fractionDigits>f" writes it, always with "." as the decimal
// separator whatever the process locale ("nan" and "inf" as printf spells them).
std::string formatFixed(double value, int fractionDigits);
// `n`, a space and `noun`, with an "s" unless `n` is 1 ("1 app", "2 apps", "0 apps").
std::string countText(std::int64_t n, std::string_view noun);

}  // namespace orvale::platform::text
