// The Korean two-set layout's keys and its input method's composition, for measuring and
// undoing slips in the units a Korean typist makes them.

#include "platform/spelling/HangulKeys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace orvale::platform {

namespace {

// Compatibility jamo, consonants below kFirstVowel and vowels from it on. The range also holds
// compounds such as ㄳ that no key types, so lying inside it does not make a character a key.
constexpr char16_t kFirstKey = 0x3131;  // ㄱ
constexpr char16_t kLastKey = 0x3163;   // ㅣ
constexpr char16_t kFirstVowel = 0x314F;  // ㅏ
constexpr char16_t kSyllables = 0xAC00;
constexpr char16_t kLastSyllable = 0xD7A3;

// The jamo in the order of the syllable block's arithmetic.
constexpr std::u16string_view kLeads = u"ㄱㄲㄴㄷㄸㄹㅁㅂㅃㅅㅆㅇㅈㅉㅊㅋㅌㅍㅎ";
// ㄸ, ㅃ and ㅉ are missing because no syllable ends in them; composeHangulKeys relies on that to
// start a new syllable with them instead.
constexpr std::u16string_view kTails = u"ㄱㄲㄳㄴㄵㄶㄷㄹㄺㄻㄼㄽㄾㄿㅀㅁㅂㅄㅅㅆㅇㅈㅊㅋㅌㅍㅎ";  // from index 1

// A compound vowel or final and the two keys that make it.
struct HangulPair {
  char16_t first, second, joined;
};
constexpr HangulPair kCompoundVowels[] = {{u'ㅗ', u'ㅏ', u'ㅘ'}, {u'ㅗ', u'ㅐ', u'ㅙ'}, {u'ㅗ', u'ㅣ', u'ㅚ'}, {u'ㅜ', u'ㅓ', u'ㅝ'},
                                    {u'ㅜ', u'ㅔ', u'ㅞ'}, {u'ㅜ', u'ㅣ', u'ㅟ'}, {u'ㅡ', u'ㅣ', u'ㅢ'}};
// ㄲ and ㅆ are absent: each is one shifted key, so ㄱ struck twice does not join into a final.
constexpr HangulPair kCompoundTails[] = {{u'ㄱ', u'ㅅ', u'ㄳ'}, {u'ㄴ', u'ㅈ', u'ㄵ'}, {u'ㄴ', u'ㅎ', u'ㄶ'}, {u'ㄹ', u'ㄱ', u'ㄺ'},
                                   {u'ㄹ', u'ㅁ', u'ㄻ'}, {u'ㄹ', u'ㅂ', u'ㄼ'}, {u'ㄹ', u'ㅅ', u'ㄽ'}, {u'ㄹ', u'ㅌ', u'ㄾ'},
                                   {u'ㄹ', u'ㅍ', u'ㄿ'}, {u'ㄹ', u'ㅎ', u'ㅀ'}, {u'ㅂ', u'ㅅ', u'ㅄ'}};

// The layout's rows, each key with its shifted jamo (0: none).
struct LayoutKey {
  char16_t plain, shifted;
};
// The only row with shifted jamo; hangulShiftTwin and hangulLayoutKeys look for them here alone.
constexpr LayoutKey kRow0[] = {{u'ㅂ', u'ㅃ'}, {u'ㅈ', u'ㅉ'}, {u'ㄷ', u'ㄸ'}, {u'ㄱ', u'ㄲ'}, {u'ㅅ', u'ㅆ'},
                               {u'ㅛ', 0},     {u'ㅕ', 0},     {u'ㅑ', 0},     {u'ㅐ', u'ㅒ'}, {u'ㅔ', u'ㅖ'}};
constexpr LayoutKey kRow1[] = {{u'ㅁ', 0}, {u'ㄴ', 0}, {u'ㅇ', 0}, {u'ㄹ', 0}, {u'ㅎ', 0},
                               {u'ㅗ', 0}, {u'ㅓ', 0}, {u'ㅏ', 0}, {u'ㅣ', 0}};
constexpr LayoutKey kRow2[] = {{u'ㅋ', 0}, {u'ㅌ', 0}, {u'ㅊ', 0}, {u'ㅍ', 0}, {u'ㅠ', 0}, {u'ㅜ', 0}, {u'ㅡ', 0}};

bool isVowelKey(char16_t c) { return c >= kFirstVowel && c <= kLastKey; }
bool isConsonantKey(char16_t c) { return c >= kFirstKey && c < kFirstVowel; }

char16_t joinedHangulPair(const HangulPair* begin, const HangulPair* end, char16_t a, char16_t b) {
  for (const HangulPair* p = begin; p != end; ++p)
    if (p->first == a && p->second == b) return p->joined;
  return 0;
}
char16_t joinedHangulVowel(char16_t a, char16_t b) {
  return joinedHangulPair(std::begin(kCompoundVowels), std::end(kCompoundVowels), a, b);
}
char16_t joinedHangulTail(char16_t a, char16_t b) {
  return joinedHangulPair(std::begin(kCompoundTails), std::end(kCompoundTails), a, b);
}

const HangulPair* splitHangulPair(const HangulPair* begin, const HangulPair* end, char16_t c) {
  for (const HangulPair* p = begin; p != end; ++p)
    if (p->joined == c) return p;
  return nullptr;
}

// Writes a compound as its two keys and another jamo as itself. One split is enough, since the
// halves in both tables are single keys.
void appendKeys(std::u16string& out, char16_t jamo) {
  const HangulPair* p = splitHangulPair(std::begin(kCompoundVowels), std::end(kCompoundVowels), jamo);
  if (!p) p = splitHangulPair(std::begin(kCompoundTails), std::end(kCompoundTails), jamo);
  if (p) {
    out += p->first;
    out += p->second;
  } else {
    out += jamo;
  }
}

// Works out which keys touch from their places: a key's column is its index in the row plus half a
// key per row down, and two keys are neighbours when they lie at most one row and one column
// apart. ㄹ is at row 1, column 3.5, so it gets ㄱ (3) and ㅅ (4) above, ㅇ and ㅎ beside it, ㅊ (3) and
// ㅍ (4) below. Compounds keep an empty list, which is how isHangulKey tells them from keys.
struct HangulNeighbourTable {
  std::array<std::u16string, kLastKey - kFirstKey + 1> of;
  HangulNeighbourTable() {
    struct Place {
      LayoutKey key;
      int row;
      double column;
    };
    std::vector<Place> places;
    const auto addRow = [&](const LayoutKey* begin, const LayoutKey* end, int row) {
      for (const LayoutKey* k = begin; k != end; ++k) places.push_back({*k, row, static_cast<double>(k - begin) + 0.5 * row});
    };
    addRow(std::begin(kRow0), std::end(kRow0), 0);
    addRow(std::begin(kRow1), std::end(kRow1), 1);
    addRow(std::begin(kRow2), std::end(kRow2), 2);
    for (const Place& a : places)
      for (const bool shifted : {false, true}) {
        const char16_t key = shifted ? a.key.shifted : a.key.plain;
        if (key == 0) continue;
        std::u16string& list = of[static_cast<std::size_t>(key - kFirstKey)];
        for (const Place& b : places) {
          if (&a == &b || std::abs(a.row - b.row) > 1 || std::abs(a.column - b.column) > 1.0) continue;
          // A neighbour without a shifted jamo is listed plain even for a shifted key: ㄲ gets ㄸ
          // and ㅆ, but ㅇ and ㄹ.
          list += shifted && b.key.shifted ? b.key.shifted : b.key.plain;
        }
      }
  }
};

const HangulNeighbourTable& hangulNeighbourTable() {
  // Built on the first call and kept to the program's end, so the views hangulNeighbourKeys gives
  // out stay valid.
  static const HangulNeighbourTable table;
  return table;
}

// ---- What a slip costs --------------------------------------------------------------

constexpr double kKeyTwin = 0.6;         // the shift held or not
constexpr double kKeyNeighbour = 0.6;    // the key beside the right one
constexpr double kKeyWrong = 1.0;
// Keys that spell one sound (ㅐ and ㅔ; a plain, tense and aspirated consonant): a slip of the
// ear as much as of the finger.
constexpr double kKeySound = 0.5;
// A key left out could have been any of the layout's: each such guess is the less likely.
constexpr double kKeyLeftOut = 0.55;
constexpr double kKeyTwice = 0.5;        // struck twice
constexpr double kKeyOnce = 0.5;         // struck once where it is meant twice
constexpr double kKeyBesideAdded = 0.7;  // a neighbour of the key before or after struck too
constexpr double kKeyAdded = 1.0;
constexpr double kKeySwap = 0.5;

bool neighbourKeys(char16_t a, char16_t b) {
  const std::u16string_view n = hangulNeighbourKeys(a);
  return n.find(b) != std::u16string_view::npos;
}

bool soundAlikeKeys(char16_t a, char16_t b) {
  static constexpr std::u16string_view groups[] = {u"ㄱㄲㅋ", u"ㄷㄸㅌ", u"ㅂㅃㅍ", u"ㅅㅆ", u"ㅈㅉㅊ", u"ㅐㅔㅒㅖ"};
  for (const auto g : groups)
    if (g.find(a) != std::u16string_view::npos && g.find(b) != std::u16string_view::npos) return true;
  return false;
}

// Sound is tested before place: ㅐ and ㅔ lie side by side too, but count as one sound at 0.5 and
// not as neighbours at 0.6.
double substitution(char16_t typed, char16_t meant) {
  if (typed == meant) return 0;
  if (soundAlikeKeys(typed, meant)) return kKeySound;
  if (hangulShiftTwin(typed) == meant) return kKeyTwin;
  // The twin's neighbours are tried too because the lists keep one shift state: ㄲ lists ㅆ but not
  // ㅅ, while its twin ㄱ lists ㅅ.
  if (neighbourKeys(typed, meant) || neighbourKeys(hangulShiftTwin(typed), meant)) return kKeyNeighbour;
  return kKeyWrong;
}

}  // namespace

bool isHangulKey(char16_t key) { return key >= kFirstKey && key <= kLastKey && !hangulNeighbourKeys(key).empty(); }

std::u16string_view hangulNeighbourKeys(char16_t key) {
  // Checked before the subtraction, which would otherwise index outside the table.
  if (key < kFirstKey || key > kLastKey) return {};
  return hangulNeighbourTable().of[static_cast<std::size_t>(key - kFirstKey)];
}

char16_t hangulShiftTwin(char16_t key) {
  for (const LayoutKey& k : kRow0) {
    if (k.shifted == 0) continue;
    if (k.plain == key) return k.shifted;
    if (k.shifted == key) return k.plain;
  }
  return key;
}

std::u16string_view hangulLayoutKeys() {
  static const std::u16string keys = [] {
    std::u16string out;
    for (const auto& k : kRow0) out += k.plain;
    for (const auto& k : kRow1) out += k.plain;
    for (const auto& k : kRow2) out += k.plain;
    for (const auto& k : kRow0)
      if (k.shifted) out += k.shifted;
    return out;
  }();
  return keys;
}

bool hasHangul(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) {
    return (c >= kSyllables && c <= kLastSyllable) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3131 && c <= 0x318E);
  });
}

std::u16string hangulKeys(std::u16string_view text) {
  std::u16string out;
  // The usual size, not a limit: a syllable can take five keys, one for the lead and two each for
  // a compound vowel and final.
  out.reserve(text.size() * 3);
  for (const char16_t c : text) {
    if (c >= kSyllables && c <= kLastSyllable) {
      // A syllable's code is (lead * 21 + vowel) * 28 + final, and 588 is 21 * 28. 닭 has code
      // 1773: 1773 / 588 gives lead 3 (ㄷ), the rest 9 / 28 gives vowel 0 (ㅏ), and 1773 % 28 gives
      // final 9 (ㄺ), which goes out as ㄹ ㄱ.
      const int code = c - kSyllables;
      out += kLeads[static_cast<std::size_t>(code / 588)];
      // Compatibility vowels stand in the syllable block's order, so an offset finds them; the
      // consonants do not, hence kLeads and kTails.
      appendKeys(out, static_cast<char16_t>(kFirstVowel + (code % 588) / 28));
      if (const int tail = code % 28) appendKeys(out, kTails[static_cast<std::size_t>(tail - 1)]);
    } else if (c >= 0x1100 && c <= 0x1112) {
      out += kLeads[static_cast<std::size_t>(c - 0x1100)];
    } else if (c >= 0x1161 && c <= 0x1175) {
      appendKeys(out, static_cast<char16_t>(kFirstVowel + (c - 0x1161)));
    } else if (c >= 0x11A8 && c <= 0x11C2) {
      appendKeys(out, kTails[static_cast<std::size_t>(c - 0x11A8)]);
    } else if (c >= kFirstKey && c <= kLastKey) {
      appendKeys(out, c);
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string composeHangulKeys(std::u16string_view keys) {
  std::u16string out;
  out.reserve(keys.size());
  char16_t lead = 0, vowel = 0, tail = 0;  // the syllable being composed, as keys
  // Writes what is held so far and clears it. With nothing held it writes nothing, so it can be
  // called before each break and once more at the end, where the last syllable is still waiting.
  const auto flush = [&] {
    if (lead && vowel) {
      const auto l = kLeads.find(lead);
      const auto t = tail ? kTails.find(tail) + 1 : 0;
      // 국 is lead 0, vowel 13, final 1: (0 * 21 + 13) * 28 + 1 = 365, which is U+AD6D.
      out += static_cast<char16_t>(kSyllables + (static_cast<int>(l) * 21 + (vowel - kFirstVowel)) * 28 + static_cast<int>(t));
    } else if (lead) {
      out += lead;
    } else if (vowel) {
      out += vowel;
    }
    lead = vowel = tail = 0;
  };
  for (const char16_t c : keys) {
    if (isConsonantKey(c)) {
      if (lead && vowel && !tail && kTails.find(c) != std::u16string_view::npos) {
        tail = c;
      } else if (lead && vowel && tail && joinedHangulTail(tail, c)) {
        // ㄹ then ㄱ becomes ㄺ for now; a vowel after it takes the ㄱ away again.
        tail = joinedHangulTail(tail, c);
      } else {
        flush();
        if (kLeads.find(c) != std::u16string_view::npos)
          lead = c;
        else
          out += c;  // a compound final typed as one character: no syllable begins with it
      }
    } else if (isVowelKey(c)) {
      if (lead && vowel && tail) {
        // The final consonant (or a compound's second key) begins the next syllable.
        char16_t next = tail;
        // After ㄷㅏㄹㄱ an ㅣ splits ㄺ: 달 is written and ㄱ leads 기. A final that is one key, ㅆ
        // included, moves over whole and leaves its syllable open.
        if (const HangulPair* p = splitHangulPair(std::begin(kCompoundTails), std::end(kCompoundTails), tail)) {
          tail = p->first;
          next = p->second;
        } else {
          tail = 0;
        }
        flush();
        lead = next;
        vowel = c;
      } else if (vowel && joinedHangulVowel(vowel, c)) {
        vowel = joinedHangulVowel(vowel, c);
      } else if (lead && !vowel) {
        vowel = c;
      } else {
        flush();
        vowel = c;
      }
    } else {
      flush();
      out += c;
    }
  }
  flush();
  return out;
}

// An edit distance over keys: d[i * width + j] is the least cost of reading the first i typed keys
// as the first j meant ones. It is not symmetric, as a key left out costs less than a stray one.
// 한구거 against 한국어 lacks one ㅇ and costs 0.55.
double hangulSlipCost(std::u16string_view t, std::u16string_view m) {
  const std::size_t n = t.size(), k = m.size();
  const std::size_t width = k + 1;
  std::vector<double> d((n + 1) * width, 0.0);
  // A typed key that is not meant: struck twice, beside a key typed next to it, or astray.
  const auto dropped = [&](std::size_t i) {
    // Both sides are looked at, since either of two equal keys may be the extra one.
    const bool twice = (i > 0 && t[i - 1] == t[i]) || (i + 1 < n && t[i + 1] == t[i]);
    if (twice) return kKeyTwice;
    const bool beside = (i > 0 && neighbourKeys(t[i - 1], t[i])) || (i + 1 < n && neighbourKeys(t[i + 1], t[i]));
    return beside ? kKeyBesideAdded : kKeyAdded;
  };
  // A meant key not typed: once where it is meant twice costs least.
  const auto missing = [&](std::size_t j) {
    const bool twice = (j > 0 && m[j - 1] == m[j]) || (j + 1 < k && m[j + 1] == m[j]);
    return twice ? kKeyOnce : kKeyLeftOut;
  };
  for (std::size_t i = 1; i <= n; ++i) d[i * width] = d[(i - 1) * width] + dropped(i - 1);
  for (std::size_t j = 1; j <= k; ++j) d[j] = d[j - 1] + missing(j - 1);
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= k; ++j) {
      double v = std::min({d[(i - 1) * width + j] + dropped(i - 1), d[i * width + j - 1] + missing(j - 1),
                           d[(i - 1) * width + j - 1] + substitution(t[i - 1], m[j - 1])});
      // Two keys typed in each other's place cost one swap instead of two substitutions. The step
      // reads two rows and two columns back, hence i and j above 1.
      if (i > 1 && j > 1 && t[i - 1] == m[j - 2] && t[i - 2] == m[j - 1] && t[i - 1] != t[i - 2])
        v = std::min(v, d[(i - 2) * width + j - 2] + kKeySwap);
      d[i * width + j] = v;
    }
  return d[n * width + k];
}

}  // namespace orvale::platform
