#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvale::platform::text;

namespace {
const std::string eAcuteComposed = "\u00E9";    // é
const std::string eAcuteDecomposed = "e\u0301";  // e + combining acute
const std::string flagFR = "\U0001F1EB\U0001F1F7";
const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // ZWJ sequence
}  // namespace

TEST(Text, CountsCharactersAsGraphemeClusters) {
  struct Case {
    std::string text;
    std::size_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\r\nb", 3},  // CR LF is one character
      {eAcuteComposed, 1},
      {eAcuteDecomposed, 1},
      {"caf" + eAcuteDecomposed + "!", 5},
      {flagFR, 1},
      {family + "x", 2},
      {"\u0645\u0631\u062D\u0628\u0627", 5},  // Arabic letters
      {"\xFF\xFE" "a", 3},                    // ill-formed bytes count one each
      // Latin letters beyond ASCII, dashes and quotes are counted without the break rules;
      // a mark joining them still joins.
      {"za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105", 12},
      {"Stra\u00DFe\u2014\u201EGr\u00FC\u00DFe\u201C", 14},
      {"\u0105\r\n\u0119", 3},
      {"\u017C\u0301x", 2},
      {"\xC4", 1},  // a letter's lead byte alone
  };
  for (const auto& c : cases) EXPECT_EQ(characterCount(c.text), c.count) << c.text;
}

TEST(Text, PrefixSuffixAndDropCutOnCharacterBoundaries) {
  const std::string s = "a" + eAcuteDecomposed + flagFR + "z";
  EXPECT_EQ(prefix(s, 0), "");
  EXPECT_EQ(prefix(s, 2), "a" + eAcuteDecomposed);
  EXPECT_EQ(prefix(s, 3), "a" + eAcuteDecomposed + flagFR);
  EXPECT_EQ(prefix(s, 99), s);
  EXPECT_EQ(suffix(s, 2), flagFR + "z");
  EXPECT_EQ(suffix(s, 0), "");
  EXPECT_EQ(suffix(s, 99), s);
  EXPECT_EQ(dropPrefix(s, 1), eAcuteDecomposed + flagFR + "z");
  EXPECT_EQ(dropPrefix(s, 4), "");
  EXPECT_EQ(dropPrefix(s, 9), "");

  auto chars = characters(s);
  ASSERT_EQ(chars.size(), 4u);
  EXPECT_EQ(chars[1], eAcuteDecomposed);
  EXPECT_EQ(characterBoundaries(s), (std::vector<std::size_t>{0, 1, 4, 12, 13}));
}

// Stepping from a place in the text lands where counting from the start would: every boundary
// and every step count, over texts whose characters span several scalars, sit next to ASCII
// (a combining mark after a letter, a prepended mark before a digit) or pair up (flags).
TEST(Text, SteppingFromAPlaceAgreesWithCountingFromTheStart) {
  const std::string texts[] = {
      "plain words\r\nand a second line\n",
      "caf" + eAcuteDecomposed + " " + eAcuteComposed + "t" + eAcuteDecomposed + eAcuteDecomposed,
      flagFR + flagFR + "\U0001F1EB" + flagFR + "x",  // a lone regional indicator shifts the pairs after it
      "a" + family + "b" + family + family,
      "\u0600" "12 \u0915\u094D\u0937a",  // a prepended number sign joins the digit after it; a conjunct
      "\u1100\u1161\u11A8 \u1100x\u1161",  // Hangul jamo, joined and apart
      "\xFF\xFEok\xC3",  // ill-formed bytes
      // Simple scalars (counted without the break rules) beside ones that join them: the family
      // at the end makes the boundaries of the whole text ICU's, which the quick steps must meet.
      "za\u017C\u00F3\u0142\u0107\r\ng\u0119\u015Bl\u0105 \u2014 \u201Eja\u017A\u0144\u201D\u00AD\u00A1x" + family,
      "\u0105\u0301\u0142\u200D\u0107\u0308 \u00E9\u0600\u0107\u2027\u0300" + family,
  };
  for (const auto& text : texts) {
    const auto bounds = characterBoundaries(text);
    const std::size_t n = bounds.size() - 1;
    for (std::size_t i = 0; i <= n; ++i)
      for (std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, n + 1}) {
        EXPECT_EQ(characterOffsetBefore(text, bounds[i], k), bounds[i >= k ? i - k : 0]) << text << " at " << i << " back " << k;
        EXPECT_EQ(characterOffsetAfter(text, bounds[i], k), bounds[std::min(n, i + k)]) << text << " at " << i << " on " << k;
      }
    for (std::size_t at = 0; at <= text.size() + 1; ++at)
      EXPECT_EQ(isCharacterBoundary(text, at), std::find(bounds.begin(), bounds.end(), at) != bounds.end()) << text << " at " << at;
  }
}

TEST(Text, CanonicalEqualityIgnoresCompositionButNotCase) {
  EXPECT_TRUE(canonicallyEqual("caf" + eAcuteComposed, "caf" + eAcuteDecomposed));
  EXPECT_FALSE(canonicallyEqual("caf" + eAcuteComposed, "CAF" + eAcuteComposed));
  EXPECT_FALSE(canonicallyEqual("cafe", "caf" + eAcuteComposed));
  EXPECT_EQ(nfc(eAcuteDecomposed), eAcuteComposed);
  EXPECT_EQ(nfd(eAcuteComposed), eAcuteDecomposed);
}

TEST(Text, TrimmingClassesMatchThePlatformSets) {
  // U+00A0 no-break space and U+3000 ideographic space are Zs; U+2028 is a line separator.
  EXPECT_EQ(trimWhitespace(" \t\u00A0x y\u3000\t "), "x y");
  EXPECT_EQ(trimWhitespace("\n x \n"), "\n x \n");  // line breaks stay
  EXPECT_EQ(trimWhitespace(" \n"), "\n");
  EXPECT_EQ(trimWhitespaceAndNewlines("\r\n\t \u2028\u0085x\u000B\u000C\u2029\n"), "x");
  EXPECT_EQ(trimWhitespaceAndNewlines(" \n\t "), "");
  EXPECT_EQ(trimWhitespaceAndNewlines(""), "");
  // Zero-width space (U+200B) is in neither set.
  EXPECT_EQ(trimWhitespaceAndNewlines("\u200Bx"), "\u200Bx");

  EXPECT_TRUE(isWhitespace(U'\t'));
  EXPECT_FALSE(isWhitespace(U'\n'));
  EXPECT_TRUE(isNewline(0x2029));
  EXPECT_TRUE(isWhitespaceOrNewline(0x85));
  EXPECT_FALSE(isWhitespaceOrNewline(0x200B));
}

TEST(Text, PunctuationTrimsAndLettersAreCategoryL) {
  EXPECT_EQ(trimPunctuation("\u00BFHello,!\u201D"), "Hello");  // inverted question mark, closing quote
  EXPECT_EQ(trimPunctuation("it's."), "it's");
  EXPECT_EQ(trimPunctuation("$5+"), "$5+");  // symbols are not punctuation
  EXPECT_EQ(trimPunctuation("..."), "");
  EXPECT_TRUE(isLetter(U'\u00E9'));
  EXPECT_TRUE(isLetter(U'\u4F60'));   // a CJK ideograph is Lo
  EXPECT_FALSE(isLetter(U'\u0301'));  // a combining mark is M, not L
  EXPECT_FALSE(isLetter(U'7'));
  EXPECT_TRUE(isPunctuation(U'\''));
  EXPECT_FALSE(isPunctuation(U'\U0001F642'));
}

TEST(Text, SplitsKeepEmptyPieces) {
  EXPECT_EQ(splitWhitespaceAndNewlines("a  b\nc"), (std::vector<std::string_view>{"a", "", "b", "c"}));
  EXPECT_EQ(splitWhitespace("a\nb c"), (std::vector<std::string_view>{"a\nb", "c"}));
  EXPECT_EQ(splitWhitespace(""), (std::vector<std::string_view>{""}));
}

TEST(Text, CaseMappingsAreFullAndLocaleIndependent) {
  EXPECT_EQ(lowercased("HeLLo"), "hello");
  EXPECT_EQ(lowercased("\u00C9COLE"), "\u00E9cole");
  EXPECT_EQ(lowercased("I"), "i");  // never the Turkish dotless i
  EXPECT_EQ(lowercased("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");  // final sigma
  EXPECT_EQ(uppercased("stra\u00DFe"), "STRASSE");
  EXPECT_EQ(caseFolded("Stra\u00DFe"), "strasse");
  EXPECT_TRUE(equalsIgnoringCase("CAF" + eAcuteComposed, "caf" + eAcuteDecomposed));
  EXPECT_TRUE(equalsIgnoringCase("STRASSE", "stra\u00DFe"));
  EXPECT_FALSE(equalsIgnoringCase("cafe", "caf" + eAcuteComposed));
}

TEST(Text, FindIgnoringCaseMatchesWholeCharacters) {
  EXPECT_EQ(findIgnoringCase("my Password is", "password"), (ByteRange{3, 11}));
  EXPECT_EQ(findIgnoringCase("x sk-a sk-b", "SK-", 3), (ByteRange{7, 10}));
  EXPECT_EQ(findIgnoringCase("abc", "abcd"), std::nullopt);
  EXPECT_EQ(findIgnoringCase("abc", ""), std::nullopt);
  // Composed and decomposed forms meet; a bare letter never matches half of a character.
  EXPECT_EQ(findIgnoringCase("CAF" + eAcuteDecomposed + "!", "caf" + eAcuteComposed), (ByteRange{0, 6}));
  EXPECT_EQ(findIgnoringCase("caf" + eAcuteDecomposed, "cafe"), std::nullopt);
  // A folding that changes the length still lines up with character boundaries.
  EXPECT_EQ(findIgnoringCase("Gro\u00DF!", "GROSS"), (ByteRange{0, 5}));
  EXPECT_TRUE(containsIgnoringCase("\u00C9T\u00C9", "t\u00E9"));
  EXPECT_FALSE(containsIgnoringCase("", "a"));
  // CR LF is one character: neither half is found alone.
  EXPECT_EQ(findIgnoringCase("a\r\nb", "\n"), std::nullopt);
  EXPECT_EQ(findIgnoringCase("a\r\nb", "a\r"), std::nullopt);
  EXPECT_EQ(findIgnoringCase("a\r\nB", "\r\nb"), (ByteRange{1, 4}));
}

TEST(Text, ScalarsRoundTripAndEmojiProperty) {
  const std::string s = "a\u00E9" + flagFR;
  auto scalars = toScalars(s);
  EXPECT_EQ(scalars, (std::u32string{U'a', 0xE9, 0x1F1EB, 0x1F1F7}));
  EXPECT_EQ(fromScalars(scalars), s);
  EXPECT_EQ(toScalars("\xC3"), std::u32string{0xFFFD});
  EXPECT_TRUE(hasEmojiProperty(0x1F600));
  EXPECT_TRUE(hasEmojiProperty(U'#'));  // keycap base: Emoji property, below U+238C
  EXPECT_FALSE(hasEmojiProperty(U'a'));
}

TEST(Text, FormatFixedWritesLikePrintfInTheCLocale) {
  EXPECT_EQ(formatFixed(0.3, 1), "0.3");
  EXPECT_EQ(formatFixed(612.4, 0), "612");
  EXPECT_EQ(formatFixed(25.00000095367, 1), "25.0");
  EXPECT_EQ(formatFixed(2.25, 1), "2.2");  // exact binary value, halves to even as printf does
  EXPECT_EQ(formatFixed(1e20, 0), "100000000000000000000");
  EXPECT_EQ(formatFixed(-0.04, 1), "-0.0");
}

TEST(Text, CountTextAgreesWithItsNumber) {
  struct Case {
    std::int64_t n;
    const char* noun;
    const char* text;
  };
  for (const auto& c : std::vector<Case>{{0, "operation", "0 operations"}, {1, "operation", "1 operation"},
                                         {2, "operation", "2 operations"}, {1, "use", "1 use"}, {11, "segment", "11 segments"},
                                         {-1, "app", "-1 apps"}})
    EXPECT_EQ(countText(c.n, c.noun), c.text);
}
