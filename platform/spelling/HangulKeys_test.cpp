/*
 * Checks the key and composition rules on real words, and how the costs of different slips
 * compare. Words are written in UTF-8, turned into UTF-16 for the calls and back into UTF-8 for
 * comparing. The first test takes each word both ways, from text to keys and from keys to text;
 * the second turns typed and meant words into keys before asking for the cost.
 */
#include "platform/spelling/HangulKeys.h"

#include <gtest/gtest.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <string>

namespace {

std::u16string keyText(const char* utf8) {
  const icu::UnicodeString s = icu::UnicodeString::fromUTF8(utf8);
  return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

std::string keyUtf8(std::u16string_view s) {
  std::string out;
  icu::UnicodeString(s.data(), static_cast<int32_t>(s.size())).toUTF8String(out);
  return out;
}

// NFD splits each composed syllable into conjoining jamo, which gives hangulKeys its other input
// form; Latin letters stay as they are.
std::u16string keyJamo(const char* utf8Text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::UnicodeString s = nfd->normalize(icu::UnicodeString::fromUTF8(utf8Text), status);
  return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

}  // namespace

TEST(HangulKeys, WordsAreTypedInKeysAndComposedBackAsTheInputMethodDoes) {
  using orvale::platform::composeHangulKeys;
  using orvale::platform::hangulKeys;
  struct Case {
    const char* word;
    const char* keys;
  };
  const Case cases[] = {
      {"한국어", "ㅎㅏㄴㄱㅜㄱㅇㅓ"}, {"닭이", "ㄷㅏㄹㄱㅇㅣ"}, {"와서", "ㅇㅗㅏㅅㅓ"}, {"있다", "ㅇㅣㅆㄷㅏ"},
      {"의", "ㅇㅡㅣ"},                {"ok한", "okㅎㅏㄴ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keyUtf8(hangulKeys(keyText(c.word))), c.keys) << c.word;
    EXPECT_EQ(keyUtf8(hangulKeys(keyJamo(c.word))), c.keys) << c.word;  // conjoining jamo type the same
    EXPECT_EQ(keyUtf8(composeHangulKeys(keyText(c.keys))), c.word) << c.keys;
  }
  // Keys a slip leaves: a final moves into the next syllable, a key that makes none stays alone.
  EXPECT_EQ(keyUtf8(composeHangulKeys(keyText("ㅎㅏㄴㄱㅜㄱㅓ"))), "한구거");
  EXPECT_EQ(keyUtf8(composeHangulKeys(keyText("ㅎㄴㄱㅜㄱ"))), "ㅎㄴ국");
  EXPECT_EQ(keyUtf8(composeHangulKeys(keyText("ㄷㅏㄹㄱㅣ"))), "달기");
}

TEST(HangulKeys, ASlipOfAKeyBesideTheRightOneCostsLessThanAStrayKey) {
  using orvale::platform::hangulKeys;
  using orvale::platform::hangulSlipCost;
  const auto cost = [](const char* typed, const char* meant) {
    return hangulSlipCost(hangulKeys(keyText(typed)), hangulKeys(keyText(meant)));
  };
  EXPECT_EQ(cost("한국", "한국"), 0.0);
  // ㅎ for ㄹ costs 0.6 as a neighbour, ㅈ for ㄹ the full 1.0.
  EXPECT_LT(cost("한국읗", "한국을"), cost("한국읒", "한국을"));  // ㅎ is beside ㄹ, ㅈ is not
  // The missing ㅇ alone is charged, at 0.55.
  EXPECT_LT(cost("한구거", "한국어"), 1.0);                      // one key left out, two syllables changed
}
