#include "platform/spelling/HangulWordForms.h"

#include <gtest/gtest.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

using orvale::platform::HangulWordForms;

namespace {

std::u16string u16(const char* utf8) {
  const icu::UnicodeString s = icu::UnicodeString::fromUTF8(utf8);
  return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

std::string utf8(std::u16string_view s) {
  std::string out;
  icu::UnicodeString(s.data(), static_cast<int32_t>(s.size())).toUTF8String(out);
  return out;
}

// The files spell their words in jamo, as the Korean dictionary does.
std::u16string jamo(const char* utf8Text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::UnicodeString s = nfd->normalize(icu::UnicodeString::fromUTF8(utf8Text), status);
  return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

// Nouns take 을 after a final consonant and 를 after a vowel (flag 1); a verb's 다 gives way to
// 는, to ㅂ니다 after a vowel, and to 기, a noun that takes the particles (flags 2, 3); a noun of
// flag 4 and the plural 들 (5), only a compound's part (6), make a compound.
HangulWordForms fixture() {
  const std::u16string aff = u"SET UTF-8\nFLAG num\nFORBIDDENWORD 9\nONLYINCOMPOUND 6\n"
                             u"COMPOUNDRULE 1\nCOMPOUNDRULE (4)(5)\n"
                             u"AF 5\nAF 1\nAF 2,3\nAF 9\nAF 1,4\nAF 1,5,6\n"
                             u"SFX 1 Y 2\n"
                             u"SFX 1 0 " + jamo("을") + u" [" + jamo("ᆨᆫᆯᆷᆸᆼ") + u"]\n"
                             u"SFX 1 0 " + jamo("를") + u" [" + jamo("ᅡᅣᅥᅦᅩᅮᅵ") + u"]\n"
                             u"SFX 2 Y 2\n"
                             u"SFX 2 " + jamo("다") + u" " + jamo("는") + u" " + jamo("다") + u"\n"
                             u"SFX 2 " + jamo("다") + u" \u11B8" + jamo("니다") + u" " + jamo("ᅡ다") + u"\n"
                             u"SFX 3 Y 1\n"
                             u"SFX 3 " + jamo("다") + u" " + jamo("기") + u"/1 " + jamo("다") + u"\n";
  const std::u16string dic = u"6\n" + jamo("한국") + u"/1\n" + jamo("데비안") + u"/1\n" + jamo("하다") + u"/2\n" +
                             jamo("한극") + u"/3\n" + jamo("사용자") + u"/4\n" + jamo("들") + u"/5\n";
  return HangulWordForms::build(aff, dic);
}

}  // namespace

TEST(HangulWordForms, AWordIsAStemWithTheEndingsItsFlagsAllow) {
  const HangulWordForms forms = fixture();
  struct Case {
    const char* word;
    bool known;
  };
  const Case cases[] = {
      {"한국", true},     {"한국을", true},  {"데비안을", true}, {"하다", true},  {"하는", true},
      {"합니다", true},   {"하기를", true},  // an ending after an ending its rule allows
      {"한국를", false},  // 를 follows a vowel only
      {"하기", true},     {"한국는", false}, {"하", false},      {"한극", false},  // forbidden
      {"데비안는", false},
      // A compound: the noun, then the plural with its particle; the plural alone is no word.
      {"사용자들", true}, {"사용자들을", true}, {"사용자를", true}, {"들을", false}, {"들", false},
      {"사용자사용자", false},
  };
  for (const auto& c : cases) EXPECT_EQ(forms.contains(u16(c.word)), c.known) << c.word;
}

// Each kind of slip a typist makes on the two-set layout's keys, undone to the word meant.
TEST(HangulWordForms, GuessesUndoOneSlipOfAKey) {
  const HangulWordForms forms = fixture();
  struct Case {
    const char* typed;
    const char* meant;
  };
  const Case cases[] = {
      {"한국읗", "한국을"},      // ㅎ for ㄹ, its neighbour
      {"데비아늘", "데비안을"},  // ㅇ left out: the final ㄴ begins the next syllable
      {"한는", "하는"},          // ㄴ struck twice
      {"한비다", "합니다"},      // ㅂ and ㄴ swapped
      {"하깅를", "하기를"},      // ㅇ, beside ㄹ, struck too
      {"사용쟈들을", "사용자들을"},  // ㅑ for ㅏ in a compound's first part
  };
  for (const auto& c : cases) {
    const auto found = forms.guesses(u16(c.typed), 3);
    ASSERT_FALSE(found.empty()) << c.typed;
    EXPECT_EQ(utf8(found.front()), c.meant) << c.typed;
  }
  EXPECT_TRUE(HangulWordForms().guesses(u16("한국읗"), 3).empty());
}
