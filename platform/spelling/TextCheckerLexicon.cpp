#include "platform/spelling/TextCheckerLexicon.h"

#include "platform/spelling/HangulKeys.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace orvale::platform {

namespace {

// Longer "words" are not words; the trie's shared-prefix lengths fit a byte.
constexpr std::size_t kMaxKeyLength = 255;

const icu::Normalizer2& normalizer(TextCheckerLexicon::KeyForm form) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = form == TextCheckerLexicon::KeyForm::jamo ? icu::Normalizer2::getNFDInstance(status)
                                                                        : icu::Normalizer2::getNFCInstance(status);
  return *n;  // the built-in instances always exist
}

icu::UnicodeString normalized(const icu::UnicodeString& text, const icu::Normalizer2& n) {
  UErrorCode status = U_ZERO_ERROR;
  if (n.isNormalized(text, status) && U_SUCCESS(status)) return text;
  status = U_ZERO_ERROR;
  icu::UnicodeString out = n.normalize(text, status);
  return U_SUCCESS(status) ? out : text;
}

bool isAsciiLower(const icu::UnicodeString& text) {
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t c = text.charAt(i);
    if (c >= 0x80 || (c >= 'A' && c <= 'Z')) return false;
  }
  return true;
}

std::u16string toU16(const icu::UnicodeString& s) { return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length())); }

std::u16string makeKey(icu::UnicodeString text, TextCheckerLexicon::KeyForm form) {
  if (!isAsciiLower(text)) {
    text.toLower(icu::Locale::getRoot());
    text = normalized(text, normalizer(form));
  }
  return toU16(text);
}

bool startsWith(std::u16string_view key, std::u16string_view prefix) {
  return key.size() >= prefix.size() && key.compare(0, prefix.size(), prefix) == 0;
}

std::size_t commonPrefix(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// ---- What a slip costs --------------------------------------------------------------

constexpr double kSlipAccent = 0.1;
constexpr double kSlipDoubled = 0.5;
constexpr double kSlipSwap = 0.5;
constexpr double kSlipSound = 0.5;
constexpr double kSlipSilentH = 0.4;
// A letter left out is the commonest slip of all, a vowel most; one typed too many is rarer.
constexpr double kSlipVowelLeftOut = 0.5;
constexpr double kSlipLetterLeftOut = 0.6;
constexpr double kSlipLetterAdded = 1.0;
constexpr double kSlipVowel = 0.8;
constexpr double kSlipNeighbourKey = 0.8;
// What a wrong first letter adds (people seldom miss how a word begins), but for the key beside
// the right one, which a finger slips to at the start of a word as anywhere else (on the
// spelling bench's tuning half a surcharge there lost the word meant to another word one slip
// inside it, "xen" -> "ken" for "den").
constexpr double kSlipFirstLetter = 0.6;
// A first letter left out is a slip of the word's first key, not a wrong word: the rest of
// the word is typed as meant ("ocale" for "locale", "rdine" for "ordine"). With the whole
// surcharge the nearest word one slip inside won ("osale"); a little of it keeps a tie going
// to the word that begins as typed.
constexpr double kSlipFirstLetterLeftOut = 0.15;
// A key struck with its neighbour before a word's first letter ("dcerto" for "certo": two keys
// at once) is half a wrong first letter.
constexpr double kSlipFirstLetterBesideNeighbour = 0.3;
// A letter typed too many is mostly one whose key neighbours a letter beside it (two keys struck
// at once): that costs a little less than the neighbour's key struck instead of the letter, a
// vowel less still; any other letter typed too many, a vowel too, a whole edit.
constexpr double kSlipNeighbourAdded = 0.75;
constexpr double kSlipVowelAdded = 0.65;
// A letter written out in others, or those written as the letter ("daß" for "dass").
constexpr double kSlipRespelt = 0.2;
// Changing or dropping a typed final "s", mostly a plural or a verb's ending meant as typed.
constexpr double kSlipEndingS = 1.5;
// A tenfold frequency is worth this much of an edit (tuned on the spelling bench's tuning half:
// more lets a frequent word one edit away take the place of the rarer word meant).
constexpr double kSlipFrequencyWeight = 0.2;

// The first unit of the letter's canonical decomposition; the letter itself when it has none.
char16_t decomposedBaseLetter(char16_t c) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString parts;
  if (U_FAILURE(status) || !nfd->getDecomposition(c, parts) || parts.isEmpty()) return c;
  return parts.charAt(0);
}

// The letter without its marks ("é" -> "e"), for the letters that have them. A guess's cost
// asks it several times for every pair of letters, so the scripts typed here (Latin, Greek,
// Cyrillic, Arabic) are looked up once in a table rather than decomposed each time.
char16_t slipBaseLetter(char16_t c) {
  if (c < 0xC0) return c;
  constexpr char16_t kTabled = 0x800;
  if (c >= kTabled) return decomposedBaseLetter(c);
  static const std::array<char16_t, kTabled> bases = [] {
    std::array<char16_t, kTabled> table{};
    for (char16_t letter = 0; letter < kTabled; ++letter) table[letter] = letter < 0xC0 ? letter : decomposedBaseLetter(letter);
    return table;
  }();
  return bases[c];
}

bool slipIsVowel(char16_t c) {
  switch (slipBaseLetter(c)) {
    case u'a': case u'e': case u'i': case u'o': case u'u': case u'y': return true;
    default: return false;
  }
}

// Letters that spell one sound in the languages typed here.
bool slipSoundAlike(char16_t a, char16_t b) {
  static constexpr char16_t pairs[][2] = {{u'b', u'v'}, {u'c', u's'}, {u's', u'z'}, {u'c', u'z'}, {u'c', u'k'},
                                          {u'i', u'y'}, {u'g', u'j'}, {u'm', u'n'}};
  for (const auto& p : pairs)
    if ((a == p[0] && b == p[1]) || (a == p[1] && b == p[0])) return true;
  return false;
}

// Neighbours on the QWERTY layout the keyboard draws (rows offset by half a key).
bool slipNeighbourKeys(char16_t a, char16_t b) {
  static constexpr std::u16string_view rows[] = {u"qwertyuiop", u"asdfghjkl", u"zxcvbnm"};
  const auto place = [&](char16_t c, int& row, double& column) {
    for (int r = 0; r < 3; ++r)
      if (auto i = rows[r].find(c); i != std::u16string_view::npos) {
        row = r;
        column = static_cast<double>(i) + 0.5 * r;
        return true;
      }
    return false;
  };
  int ra = 0, rb = 0;
  double ca = 0, cb = 0;
  if (!place(a, ra, ca) || !place(b, rb, cb)) return false;
  return std::abs(ra - rb) <= 1 && std::abs(ca - cb) <= 1.0;
}

// The letters written out in plain ones, wherever the language writes them so ("Strasse",
// "Maedchen", "coeur"): the one letter and its two.
constexpr std::pair<char16_t, std::u16string_view> kWrittenOut[] = {
    {u'\u00DF', u"ss"}, {u'\u00E4', u"ae"}, {u'\u00F6', u"oe"}, {u'\u00FC', u"ue"}, {u'\u00E6', u"ae"}, {u'\u0153', u"oe"}};

// Whether the letter `one` is written out as the two at `two`.
bool writtenOut(char16_t one, std::u16string_view two) {
  for (const auto& [letter, spelt] : kWrittenOut)
    if (letter == one && two == spelt) return true;
  return false;
}

double slipSubstitution(char16_t typed, char16_t meant) {
  if (typed == meant) return 0;
  if (slipBaseLetter(typed) == slipBaseLetter(meant)) return kSlipAccent;
  if (slipSoundAlike(typed, meant)) return kSlipSound;
  // A vowel for another is a sound spelt wrong, but "y" sounds like none but "i" (a pair above).
  if (slipIsVowel(typed) && slipIsVowel(meant) && typed != u'y' && meant != u'y') return kSlipVowel;
  if (slipNeighbourKeys(typed, meant)) return kSlipNeighbourKey;
  return 1.0;
}

}  // namespace

double TextCheckerLexicon::correctionCost(std::u16string_view t, std::u16string_view m) {
  // Hangul is typed in keys, and slips in them.
  if (hasHangul(t) || hasHangul(m)) return hangulSlipCost(hangulKeys(t), hangulKeys(m));
  const std::size_t n = t.size(), k = m.size();
  const std::size_t width = k + 1;
  std::vector<double> d((n + 1) * width, 0.0);
  // A letter one word has and the other lacks: half an edit where it doubles a neighbour, less
  // for a silent "h"; otherwise a letter left out (`typed` false: the meant word has it) costs
  // less than one typed too many, a vowel less than another letter, and one typed too many
  // less beside a neighbouring key's letter.
  const auto doubles = [](std::u16string_view w, std::size_t i) {
    return (i > 0 && w[i - 1] == w[i]) || (i + 1 < w.size() && w[i + 1] == w[i]);
  };
  const auto extra = [&](std::u16string_view w, std::size_t i, bool typed) {
    const char16_t c = w[i];
    if (doubles(w, i)) return kSlipDoubled;
    if (c == u'h') return kSlipSilentH;
    if (typed) {
      const bool besideNeighbour =
          (i > 0 && slipNeighbourKeys(c, w[i - 1])) || (i + 1 < w.size() && slipNeighbourKeys(c, w[i + 1]));
      if (!besideNeighbour) return kSlipLetterAdded;
      return slipIsVowel(c) ? kSlipVowelAdded : kSlipNeighbourAdded;
    }
    return slipIsVowel(c) ? kSlipVowelLeftOut : kSlipLetterLeftOut;
  };
  const auto endingS = [&](std::size_t i) { return i + 1 == n && t[i] == u's' ? kSlipEndingS : 0.0; };
  // What each letter costs left out or typed too many, worked out once for the table below.
  std::vector<double> droppedCost(n), missingCost(k);
  for (std::size_t i = 0; i < n; ++i) droppedCost[i] = extra(t, i, true) + endingS(i);
  for (std::size_t j = 0; j < k; ++j) missingCost[j] = extra(m, j, false);
  const auto dropped = [&](std::size_t i) { return droppedCost[i]; };  // the typed letter i is not meant
  const auto missing = [&](std::size_t j) { return missingCost[j]; };  // the meant letter j is not typed
  // A first letter typed where none is meant, or the meant one left out, is a wrong first
  // letter too, unless it only doubles its neighbour or is a silent "h"; less so for one typed
  // with its neighbour's key, or left out (`typed` false).
  const auto firstLetter = [&](std::u16string_view w, bool typed) {
    if (doubles(w, 0) || w[0] == u'h') return 0.0;
    if (!typed) return kSlipFirstLetterLeftOut;
    return w.size() > 1 && slipNeighbourKeys(w[0], w[1]) ? kSlipFirstLetterBesideNeighbour : kSlipFirstLetter;
  };
  for (std::size_t i = 1; i <= n; ++i) d[i * width] = d[(i - 1) * width] + dropped(i - 1) + (i == 1 ? firstLetter(t, true) : 0.0);
  for (std::size_t j = 1; j <= k; ++j) d[j] = d[j - 1] + missing(j - 1) + (j == 1 ? firstLetter(m, false) : 0.0);
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= k; ++j) {
      double sub = slipSubstitution(t[i - 1], m[j - 1]);
      if (i == 1 && j == 1 && sub > kSlipSound && !slipNeighbourKeys(t[0], m[0])) sub += kSlipFirstLetter;
      if (sub > 0) sub += endingS(i - 1);
      double v = std::min({d[(i - 1) * width + j] + dropped(i - 1), d[i * width + j - 1] + missing(j - 1),
                           d[(i - 1) * width + j - 1] + sub});
      if (i > 1 && j > 1 && t[i - 1] == m[j - 2] && t[i - 2] == m[j - 1] && t[i - 1] != t[i - 2])
        v = std::min(v, d[(i - 2) * width + j - 2] + kSlipSwap);
      // One letter for its two written out, either way ("daß"/"dass", "Maedchen"/"Mädchen").
      if (j > 1 && writtenOut(t[i - 1], m.substr(j - 2, 2))) v = std::min(v, d[(i - 1) * width + j - 2] + kSlipRespelt);
      if (i > 1 && writtenOut(m[j - 1], t.substr(i - 2, 2))) v = std::min(v, d[(i - 2) * width + j - 1] + kSlipRespelt);
      d[i * width + j] = v;
    }
  return d[n * width + k];
}

bool TextCheckerLexicon::neighbouringKeys(char32_t a, char32_t b) {
  if (a > 0x7F || b > 0x7F) return false;
  const auto lower = [](char32_t c) { return static_cast<char16_t>(u_tolower(static_cast<UChar32>(c))); };
  return slipNeighbourKeys(lower(a), lower(b));
}

double TextCheckerLexicon::guessScore(double cost, std::uint32_t frequency) {
  return cost - kSlipFrequencyWeight * std::log10(1.0 + static_cast<double>(frequency));
}

bool TextCheckerLexicon::isRespelling(std::u16string_view typed, std::u16string_view meant) {
  const auto lower = [](std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out) c = static_cast<char16_t>(u_tolower(c));
    return out;
  };
  const std::u16string a = lower(typed), b = lower(meant);
  return (a.size() == 1 && writtenOut(a[0], b)) || (b.size() == 1 && writtenOut(b[0], a));
}

void TextCheckerLexicon::Builder::respell(std::u16string_view typed, std::u16string_view meant) {
  if (!isRespelling(typed, meant)) return;
  const auto key = [&](std::u16string_view s) {
    return makeKey(icu::UnicodeString(false, s.data(), static_cast<int32_t>(s.size())), form_);
  };
  std::pair<std::u16string, std::u16string> pair{key(typed), key(meant)};
  if (std::find(respellings_.begin(), respellings_.end(), pair) == respellings_.end()) respellings_.push_back(std::move(pair));
}

void TextCheckerLexicon::Builder::reserve(std::size_t words) {
  words_.reserve(words);
  keys_.reserve(words * 10);
  displays_.reserve(words * 12);
}

void TextCheckerLexicon::Builder::add(std::u16string_view word, std::uint32_t frequency) {
  if (word.empty()) return;
  // Most forms of the Latin-script dictionaries are plain ASCII: normal already, their key
  // their lower case, their display their bytes.
  if (word.size() <= kMaxKeyLength && std::all_of(word.begin(), word.end(), [](char16_t c) { return c < 0x80; })) {
    const std::size_t keyStart = keys_.size(), displayStart = displays_.size();
    if (keyStart + word.size() > std::numeric_limits<std::uint32_t>::max() ||
        displayStart + word.size() > std::numeric_limits<std::uint32_t>::max())
      return;
    bool lower = true;
    for (char16_t c : word) {
      const bool upper = c >= u'A' && c <= u'Z';
      lower = lower && !upper;
      keys_.push_back(upper ? static_cast<char16_t>(c - u'A' + u'a') : c);
      displays_.push_back(static_cast<char>(c));
    }
    words_.push_back(Pending{static_cast<std::uint32_t>(keyStart), static_cast<std::uint32_t>(displayStart), frequency,
                             static_cast<std::uint16_t>(word.size()), static_cast<std::uint16_t>(word.size()), lower});
    return;
  }
  icu::UnicodeString text(false, word.data(), static_cast<int32_t>(word.size()));
  icu::UnicodeString display = normalized(text, normalizer(KeyForm::composed));
  std::u16string key = makeKey(display, form_);
  if (key.empty() || key.size() > kMaxKeyLength) return;
  const std::size_t displayStart = displays_.size();
  display.toUTF8String(displays_);
  const std::size_t displayLength = displays_.size() - displayStart;
  if (displayLength > std::numeric_limits<std::uint16_t>::max() ||
      keys_.size() + key.size() > std::numeric_limits<std::uint32_t>::max() ||
      displays_.size() > std::numeric_limits<std::uint32_t>::max()) {
    displays_.resize(displayStart);
    return;
  }
  const bool lower = toU16(display) == key || [&] {
    icu::UnicodeString l = display;
    l.toLower(icu::Locale::getRoot());
    return l == display;
  }();
  words_.push_back(Pending{static_cast<std::uint32_t>(keys_.size()), static_cast<std::uint32_t>(displayStart), frequency,
                           static_cast<std::uint16_t>(key.size()), static_cast<std::uint16_t>(displayLength), lower});
  keys_ += key;
}

void TextCheckerLexicon::Builder::add(std::string_view utf8Word, std::uint32_t frequency) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8Word.data(), static_cast<int32_t>(utf8Word.size())));
  add(std::u16string_view(text.getBuffer(), static_cast<std::size_t>(text.length())), frequency);
}

TextCheckerLexicon TextCheckerLexicon::Builder::build() {
  const auto keyOf = [&](const Pending& p) { return std::u16string_view(keys_.data() + p.keyOffset, p.keyLength); };
  const auto displayOf = [&](const Pending& p) { return std::string_view(displays_.data() + p.displayOffset, p.displayLength); };
  std::vector<std::uint32_t> order(words_.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Equal keys stay in the order they were added, so the first spelling wins a tie.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return keyOf(words_[a]) < keyOf(words_[b]); });

  TextCheckerLexicon lexicon;
  lexicon.form_ = form_;
  lexicon.respellings_ = std::move(respellings_);
  lexicon.keys_.reserve(keys_.size());
  lexicon.displays_.reserve(displays_.size());
  lexicon.entries_.reserve(words_.size());
  for (std::size_t i = 0; i < order.size();) {
    const Pending& first = words_[order[i]];
    const Pending* shown = &first;
    std::uint32_t frequency = first.frequency;
    const std::u16string_view key = keyOf(first);
    std::size_t j = i + 1;
    for (; j < order.size() && keyOf(words_[order[j]]) == key; ++j) {
      const Pending& other = words_[order[j]];
      frequency = std::max(frequency, other.frequency);
      // The dictionary's own spelling first (a count may come from a dictionary of another
      // country, "java" for Portugal's "Java"), then the lower-case one.
      const auto rank = [](const Pending& p) { return (p.frequency == 0 ? 2 : 0) + (p.displayIsLower ? 1 : 0); };
      if (rank(other) > rank(*shown)) shown = &other;
    }
    Entry e{static_cast<std::uint32_t>(lexicon.keys_.size()), static_cast<std::uint32_t>(lexicon.displays_.size()),
            frequency, static_cast<std::uint16_t>(key.size()), shown->displayLength};
    lexicon.keys_ += key;
    lexicon.displays_ += displayOf(*shown);
    lexicon.entries_.push_back(e);
    lexicon.longestKey_ = std::max(lexicon.longestKey_, key.size());
    i = j;
  }
  words_ = {};
  keys_ = {};
  displays_ = {};
  // Each key adds the nodes of its prefixes that the key before does not share; the nodes
  // deeper than what it shares end where it begins.
  std::vector<std::uint32_t> open;  // the nodes on the path to the last key, by depth
  for (std::size_t i = 0; i < lexicon.entries_.size(); ++i) {
    const std::u16string_view key = lexicon.keyAt(i);
    const std::size_t shared = i == 0 ? 0 : commonPrefix(lexicon.keyAt(i - 1), key);
    while (open.size() > shared) {
      lexicon.nodes_[open.back()].endNode = static_cast<std::uint32_t>(lexicon.nodes_.size());
      lexicon.nodes_[open.back()].endEntry = static_cast<std::uint32_t>(i);
      open.pop_back();
    }
    for (std::size_t d = shared + 1; d <= key.size(); ++d) {
      open.push_back(static_cast<std::uint32_t>(lexicon.nodes_.size()));
      lexicon.nodes_.push_back(TrieNode{0, 0, key[d - 1], static_cast<std::uint8_t>(d), d == key.size()});
    }
  }
  for (auto node : open) {
    lexicon.nodes_[node].endNode = static_cast<std::uint32_t>(lexicon.nodes_.size());
    lexicon.nodes_[node].endEntry = static_cast<std::uint32_t>(lexicon.entries_.size());
  }
  lexicon.nodes_.shrink_to_fit();
  lexicon.keys_.shrink_to_fit();
  lexicon.displays_.shrink_to_fit();
  lexicon.entries_.shrink_to_fit();
  return lexicon;
}

std::size_t TextCheckerLexicon::memoryBytes() const {
  return keys_.capacity() * sizeof(char16_t) + displays_.capacity() + entries_.capacity() * sizeof(Entry) +
         nodes_.capacity() * sizeof(TrieNode);
}

std::size_t TextCheckerLexicon::entryOf(std::u16string_view key) const {
  const auto it = std::partition_point(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return std::u16string_view(keys_.data() + e.keyOffset, e.keyLength) < key;
  });
  if (it == entries_.end() || std::u16string_view(keys_.data() + it->keyOffset, it->keyLength) != key) return entries_.size();
  return static_cast<std::size_t>(it - entries_.begin());
}

std::uint32_t TextCheckerLexicon::frequencyOf(std::u16string_view key) const {
  const std::size_t e = entryOf(key);
  return e < entries_.size() ? entries_[e].frequency : 0;
}

std::u16string TextCheckerLexicon::keyOf(std::string_view utf8Word) const {
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8Word.data(), static_cast<int32_t>(utf8Word.size())));
  return makeKey(normalized(text, normalizer(KeyForm::composed)), form_);
}

std::size_t TextCheckerLexicon::knownPrefixLength(std::u16string_view key) const {
  std::size_t node = 0, end = nodes_.size(), walked = 0;
  for (const char16_t unit : key) {
    while (node < end && nodes_[node].unit != unit) node = nodes_[node].endNode;
    if (node >= end) break;
    ++walked;
    end = nodes_[node].endNode;
    ++node;  // its first child
  }
  return walked;
}

bool TextCheckerLexicon::hasKey(std::u16string_view key) const {
  std::size_t node = 0, end = nodes_.size();
  bool terminal = false;
  for (const char16_t unit : key) {
    while (node < end && nodes_[node].unit != unit) node = nodes_[node].endNode;
    if (node >= end) return false;
    terminal = nodes_[node].terminal;
    end = nodes_[node].endNode;
    ++node;
  }
  return terminal;
}

std::u16string TextCheckerLexicon::following(std::u16string_view prefix) const {
  std::size_t node = 0, end = nodes_.size();
  for (const char16_t unit : prefix) {
    while (node < end && nodes_[node].unit != unit) node = nodes_[node].endNode;
    if (node >= end) return {};
    end = nodes_[node].endNode;
    ++node;
  }
  std::u16string units;
  for (; node < end; node = nodes_[node].endNode) units += nodes_[node].unit;
  return units;
}

std::size_t TextCheckerLexicon::endOfRun(std::size_t from, std::u16string_view prefix) const {
  std::size_t lo = from, hi = entries_.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (startsWith(keyAt(mid), prefix))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void TextCheckerLexicon::accepted(const std::vector<std::size_t>& ranked, std::size_t limit, const Accept& accept,
                                  std::vector<std::string>& out) const {
  for (std::size_t i : ranked) {
    if (out.size() >= limit) break;
    const std::string_view word = displayAt(i);
    if (accept && !accept(word)) continue;
    if (std::find(out.begin(), out.end(), word) != out.end()) continue;
    out.emplace_back(word);
  }
}

void TextCheckerLexicon::search(std::u16string_view query, int maxDistance, std::u16string_view parents,
                                std::size_t node, std::size_t nodeEnd, std::size_t entry, std::vector<Found>& found) const {
  constexpr int kFar = 1 << 20;
  const std::size_t m = query.size();
  const std::size_t width = m + 1;
  const auto k = static_cast<std::size_t>(maxDistance);
  const std::size_t depthLimit = std::min(longestKey_, m + k);
  if (node >= nodeEnd || parents.size() >= depthLimit) return;
  // rows[d] holds the distances between the first d units of the key and the prefixes of the
  // query, inside the band |d - j| <= k (nothing outside it can come back under the bound).
  std::vector<int> rows((depthLimit + 1) * width, kFar);
  for (std::size_t j = 0; j <= std::min(m, k); ++j) rows[j] = static_cast<int>(j);
  std::u16string path(depthLimit + 1, u'\0');  // path[d - 1]: the unit of the node at depth d
  const auto computeRow = [&](std::size_t depth) {
    int* row = &rows[depth * width];
    const int* above = &rows[(depth - 1) * width];
    const int* twoAbove = depth > 1 ? &rows[(depth - 2) * width] : nullptr;
    const char16_t c = path[depth - 1];
    const std::size_t lo = depth > k ? depth - k : 1;
    const std::size_t hi = std::min(m, depth + k);
    row[0] = depth <= k ? static_cast<int>(depth) : kFar;
    if (lo > 1) row[lo - 1] = kFar;
    int best = row[0];
    for (std::size_t j = lo; j <= hi; ++j) {
      int v = std::min({above[j] + 1, row[j - 1] + 1, above[j - 1] + (query[j - 1] == c ? 0 : 1)});
      if (twoAbove && j > 1 && c == query[j - 2] && path[depth - 2] == query[j - 1]) v = std::min(v, twoAbove[j - 2] + 1);
      row[j] = v;
      best = std::min(best, v);
    }
    if (hi < m) row[hi + 1] = kFar;
    return best;
  };
  for (std::size_t d = 1; d <= parents.size(); ++d) {
    path[d - 1] = parents[d - 1];
    computeRow(d);
  }
  // Depth first: a node's row follows from its parent's, which the walk computed last at the
  // row above; a node too far from every prefix of the query has nothing near it below.
  while (node < nodeEnd) {
    const TrieNode& n = nodes_[node];
    // Where the walk goes if this node is pruned: its children are on the same line.
    __builtin_prefetch(&nodes_[std::min<std::size_t>(n.endNode, nodes_.size() - 1)]);
    const std::size_t depth = n.depth;
    if (depth > depthLimit) {
      entry = n.endEntry;
      node = n.endNode;
      continue;
    }
    path[depth - 1] = n.unit;
    if (computeRow(depth) > maxDistance) {
      entry = n.endEntry;
      node = n.endNode;
      continue;
    }
    if (n.terminal) {
      if (depth + k >= m && depth <= m + k) {
        const int distance = rows[depth * width + m];
        if (distance <= maxDistance) found.push_back(Found{entry, distance});
      }
      ++entry;
    }
    ++node;
  }
}

std::vector<std::string> TextCheckerLexicon::guesses(std::string_view word, std::size_t limit, const Accept& accept,
                                                     bool alwaysTwoEdits, bool oneEditOnly) const {
  const std::u16string query = keyOf(word);
  if (query.empty() || entries_.empty() || limit == 0) return {};
  const std::size_t m = query.size();
  std::vector<Found> found;
  std::vector<std::size_t> confirmed;  // entries accept() took already
  // A longer word also gets words two edits away that keep its first letter (a wrong first
  // letter is a rare slip, and two edits over every word would take milliseconds in the
  // larger dictionaries). The words under its first letter are then walked once, within two
  // edits, and the others within one; the ranking below orders them whatever the order found.
  icu::UnicodeString counted(false, query.data(), static_cast<int32_t>(query.size()));
  std::size_t node = nodes_.size(), entry = 0;  // the first letter's node and its first entry
  if (counted.countChar32() >= 5)
    // The root's children, one jump apart.
    for (node = 0; node < nodes_.size() && nodes_[node].unit != query[0]; node = nodes_[node].endNode)
      entry = nodes_[node].endEntry;
  if (node < nodes_.size()) {
    search(query, 1, {}, 0, node, 0, found);
    search(query, 1, {}, nodes_[node].endNode, nodes_.size(), nodes_[node].endEntry, found);
    // Two edits over the words under the first letter, unless a word one edit away is one cheap
    // slip from it.
    const std::size_t under = entry + (nodes_[node].terminal ? 1 : 0);
    std::vector<Found> near;
    // A word the checker refuses is no word: the cheap ones are confirmed here (and not again).
    const auto cheapIn = [&](const std::vector<Found>& words) {
      for (const Found& f : words)
        if (correctionCost(query, keyAt(f.entry)) <= kCheapSlip) {
          if (accept && !accept(displayAt(f.entry))) continue;
          confirmed.push_back(f.entry);
          return true;
        }
      return false;
    };
    bool cheap = false;
    if (!alwaysTwoEdits || oneEditOnly) {
      search(query, 1, query.substr(0, 1), node + 1, nodes_[node].endNode, under, near);
      cheap = oneEditOnly || cheapIn(near) || cheapIn(found);
    }
    if (cheap)
      found.insert(found.end(), near.begin(), near.end());
    else
      search(query, 2, query.substr(0, 1), node + 1, nodes_[node].endNode, under, found);
  } else {
    search(query, 1, {}, 0, nodes_.size(), 0, found);
  }
  // The typed word with one of the language's respellings undone, however far that is in
  // edits ("daß" is two from "dass", and a short word is searched one edit away only).
  for (const auto& [typed, meant] : respellings_)
    for (std::size_t at = query.find(typed); at != std::u16string::npos; at = query.find(typed, at + 1)) {
      std::u16string candidate = query;
      candidate.replace(at, typed.size(), meant);
      if (const std::size_t e = entryOf(candidate); e < entries_.size()) found.push_back(Found{e, 2, true});
    }
  struct Ranked {
    std::size_t entry;
    double score;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(found.size());
  for (const auto& f : found) {
    const double cost = correctionCost(query, keyAt(f.entry));
    ranked.push_back({f.entry, guessScore(f.respelt ? std::min(cost, kSlipRespelt) : cost, entries_[f.entry].frequency)});
  }
  std::sort(ranked.begin(), ranked.end(), [&](const Ranked& a, const Ranked& b) {
    if (a.score != b.score) return a.score < b.score;
    const auto fa = entries_[a.entry].frequency, fb = entries_[b.entry].frequency;
    if (fa != fb) return fa > fb;
    const auto la = static_cast<std::ptrdiff_t>(entries_[a.entry].keyLength) - static_cast<std::ptrdiff_t>(m);
    const auto lb = static_cast<std::ptrdiff_t>(entries_[b.entry].keyLength) - static_cast<std::ptrdiff_t>(m);
    if (std::abs(la) != std::abs(lb)) return std::abs(la) < std::abs(lb);
    return a.entry < b.entry;
  });
  std::vector<std::size_t> order;
  order.reserve(ranked.size());
  for (const auto& r : ranked) order.push_back(r.entry);
  std::vector<std::string> out;
  const Accept confirmedOrAccepted = [&](std::string_view w) {
    for (const std::size_t e : confirmed)
      if (displayAt(e) == w) return true;
    return !accept || accept(w);
  };
  accepted(order, limit, confirmed.empty() ? accept : confirmedOrAccepted, out);
  return out;
}

std::vector<std::string> TextCheckerLexicon::completions(std::string_view prefix, std::size_t limit,
                                                         const Accept& accept) const {
  const std::u16string query = keyOf(prefix);
  if (query.empty() || limit == 0) return {};
  const auto first = std::partition_point(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return std::u16string_view(keys_.data() + e.keyOffset, e.keyLength) < std::u16string_view(query);
  });
  const std::size_t begin = static_cast<std::size_t>(first - entries_.begin());
  const std::size_t end = endOfRun(begin, query);
  std::vector<std::size_t> ranked;
  ranked.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) ranked.push_back(i);
  const auto better = [&](std::size_t a, std::size_t b) {
    const auto& ea = entries_[a];
    const auto& eb = entries_[b];
    if (ea.frequency != eb.frequency) return ea.frequency > eb.frequency;
    if (ea.keyLength != eb.keyLength) return ea.keyLength < eb.keyLength;
    return a < b;
  };
  // Only the head is needed unless many of it are refused.
  const std::size_t head = std::min(ranked.size(), limit * 4 + 8);
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(head), ranked.end(), better);
  std::vector<std::size_t> top(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(head));
  std::vector<std::string> out;
  accepted(top, limit, accept, out);
  if (out.size() < limit && head < ranked.size()) {
    std::sort(ranked.begin(), ranked.end(), better);
    out.clear();
    accepted(ranked, limit, accept, out);
  }
  return out;
}

}  // namespace orvale::platform
