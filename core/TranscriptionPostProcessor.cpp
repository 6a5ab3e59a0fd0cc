/*
 * Scores parts of a transcript against each other and cuts the repeats, in three passes that each
 * work on the text the one before returned. Texts are split into characters, each character
 * becomes a small integer, and slices of that split are compared without copying. Slices of up to
 * 500 characters are scored by edit distance, longer ones by shared words, and 0.85 or more counts
 * as a repeat. Integers from different interners mean nothing to each other, so both sides of a
 * comparison must use the same one.
 */
#include "core/TranscriptionPostProcessor.h"

#include "platform/text/Text.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <set>
#include <unordered_map>

namespace orvale::TranscriptionPostProcessor {

namespace text = platform::text;

namespace {

constexpr double similarityThreshold = 0.85;
constexpr std::size_t wordOverlapAbove = 500;

// Characters compare under canonical equivalence: each distinct normalised character gets a
// small integer, so the edit distance compares integers.
class Interner {
public:
  int id(std::string_view character) {
    std::string key = text::nfc(character);
    // The number is the map's size before the insertion, so new keys get 0, 1, 2 and so on, and a
    // known key keeps its own.
    auto [it, inserted] = ids_.try_emplace(std::move(key), static_cast<int>(ids_.size()));
    return it->second;
  }

private:
  std::unordered_map<std::string, int> ids_;
};

// A text split into characters, with views into the original bytes.
struct Chars {
  std::vector<std::string_view> chars;
  std::vector<int> ids;

  // The views point into s, so its bytes must outlive this object.
  Chars(std::string_view s, Interner& interner) : chars(text::characters(s)) {
    ids.reserve(chars.size());
    for (auto c : chars) ids.push_back(interner.id(c));
  }
  std::size_t size() const { return chars.size(); }
};

// Characters [begin, end) of a Chars.
struct Slice {
  const Chars* of;
  std::size_t begin, end;

  std::size_t size() const { return end - begin; }
  // Runs from the first character's first byte to the last one's end, which works because the
  // characters lie side by side in one buffer. The spelling is the original, not the normalised
  // one.
  std::string_view view() const {
    if (begin == end) return {};
    const char* start = of->chars[begin].data();
    const char* stop = of->chars[end - 1].data() + of->chars[end - 1].size();
    return {start, static_cast<std::size_t>(stop - start)};
  }
  int id(std::size_t i) const { return of->ids[begin + i]; }
  Slice prefix(std::size_t n) const { return {of, begin, begin + std::min(n, size())}; }
  bool sameAs(const Slice& o) const {
    return size() == o.size() && std::equal(of->ids.begin() + static_cast<std::ptrdiff_t>(begin),
                                            of->ids.begin() + static_cast<std::ptrdiff_t>(end),
                                            o.of->ids.begin() + static_cast<std::ptrdiff_t>(o.begin));
  }
  bool startsWith(const Slice& o) const { return o.size() <= size() && prefix(o.size()).sameAs(o); }
};

Slice whole(const Chars& c) { return {&c, 0, c.size()}; }

// Shared words divided by all distinct words, whatever their case, order or count: "The cat sat"
// and "the dog sat" share 2 of 4 and score 0.5. Only U+0020 splits words.
double wordOverlap(std::string_view a, std::string_view b) {
  auto words = [](std::string_view s) {
    std::set<std::string> out;
    std::string lower = text::lowercased(s);
    std::size_t i = 0;
    while (i <= lower.size()) {
      std::size_t j = lower.find(' ', i);
      if (j == std::string::npos) j = lower.size();
      if (j > i) out.insert(text::nfc(std::string_view(lower).substr(i, j - i)));
      i = j + 1;
    }
    return out;
  };
  auto wa = words(a), wb = words(b);
  if (wa.empty() || wb.empty()) return 0;
  std::size_t common = 0;
  for (const auto& w : wa) common += wb.count(w);
  std::size_t unionSize = wa.size() + wb.size() - common;
  return static_cast<double>(common) / static_cast<double>(unionSize);
}

// Keeps two rows of the edit-distance table instead of the whole: previous is finished, current is
// being filled. The swap leaves the newest row in previous, so the answer is read from there.
std::size_t levenshtein(const Slice& a, const Slice& b) {
  const std::size_t n = a.size(), m = b.size();
  const int* x = a.of->ids.data() + a.begin;
  const int* y = b.of->ids.data() + b.begin;
  std::vector<std::uint32_t> previous(m + 1), current(m + 1);
  for (std::size_t j = 0; j <= m; ++j) previous[j] = static_cast<std::uint32_t>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    current[0] = static_cast<std::uint32_t>(i);
    const int xi = x[i - 1];
    for (std::size_t j = 1; j <= m; ++j) {
      const std::uint32_t substitution = previous[j - 1] + (xi == y[j - 1] ? 0u : 1u);
      current[j] = std::min(std::min(previous[j], current[j - 1]) + 1u, substitution);
    }
    std::swap(previous, current);
  }
  return previous[m];
}

// An empty side scores 0 even against another empty one, and equal texts score 1 at any length.
// "kitten" to "sitting" takes 3 edits over 7 characters, which gives 1 - 3/7, about 0.57.
double similarity(const Slice& a, const Slice& b) {
  if (a.size() == 0 || b.size() == 0) return 0;
  if (a.sameAs(b)) return 1;
  if (a.size() > wordOverlapAbove || b.size() > wordOverlapAbove) return wordOverlap(a.view(), b.view());
  const double d = static_cast<double>(levenshtein(a, b));
  return 1.0 - d / static_cast<double>(std::max(a.size(), b.size()));
}

std::string normalize(std::string_view s) {
  std::string lower = text::lowercased(s);
  std::string out;
  for (auto piece : text::splitWhitespaceAndNewlines(lower)) {
    if (piece.empty()) continue;
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

bool isSentenceMark(std::string_view c) { return c == "." || c == "!" || c == "?"; }

// The first scalar of a character and whether it has more than one.
std::pair<char32_t, bool> firstScalar(std::string_view character) {
  auto scalars = text::toScalars(character);
  if (scalars.empty()) return {0, false};
  return {scalars.front(), scalars.size() > 1};
}

// Digits have the emoji property too, so the bound keeps "3.14" whole, unless the digit is part of
// a longer character such as a keycap.
bool endsSentenceBefore(std::string_view next) {
  auto [first, several] = firstScalar(next);
  if (text::isWhitespaceOrNewline(first)) return true;
  return text::hasEmojiProperty(first) && (first > 0x238C || several);
}

}  // namespace

namespace detail {

double textSimilarity(std::string_view a, std::string_view b) {
  Interner interner;
  Chars ca(a, interner), cb(b, interner);
  return similarity(whole(ca), whole(cb));
}

double wordOverlapSimilarity(std::string_view a, std::string_view b) { return wordOverlap(a, b); }

std::string normalizeForComparison(std::string_view s) { return normalize(s); }

// In "?!" only the second mark can end the sentence, since the first is followed by a mark. The
// trim leaves newlines alone, so one after a mark opens the next piece.
std::vector<std::string> splitIntoSentences(std::string_view input) {
  std::vector<std::string> sentences;
  auto chars = text::characters(input);
  std::string current;
  auto finish = [&] {
    auto trimmed = text::trimWhitespace(current);
    if (!trimmed.empty()) sentences.emplace_back(trimmed);
    current.clear();
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    current += chars[i];
    if (!isSentenceMark(chars[i])) continue;
    if (i + 1 == chars.size() || endsSentenceBefore(chars[i + 1])) finish();
  }
  finish();
  return sentences;
}

std::string removeWholeTextRepetition(std::string_view input) {
  Interner interner;
  Chars t(text::trimWhitespaceAndNewlines(input), interner);
  const std::size_t c = t.size();
  if (c < 40) return std::string(input);

  // Copies may differ in length, so several cuts are tried. A 47-character sentence said twice
  // with a blank between gives c = 95, and the 0.50 cut falls at 47. The second part starts with
  // the blank, which costs 2 edits of 47 and scores about 0.96.
  for (double r : {0.40, 0.45, 0.50, 0.55, 0.60}) {
    const auto p = static_cast<std::size_t>(r * static_cast<double>(c));
    Slice first{&t, 0, p};
    Slice second{&t, p, c};
    const Slice beginning = second.prefix(first.size());
    const bool matches = second.startsWith(first) || similarity(first, beginning) >= similarityThreshold;
    // Returning first drops everything after it, so 20 or more characters beyond the compared part
    // rule this cut out.
    const std::size_t remaining = second.size() - beginning.size();
    if (matches && remaining < 20) return std::string(first.view());
  }

  if (c >= 60) {
    const std::size_t k = c / 3;
    // The last block is measured from the end. Three 39-character copies joined by blanks give c =
    // 119 and k = 39: the middle starts on a blank and scores about 0.95, the last lines up
    // exactly.
    Slice first{&t, 0, k}, middle{&t, k, 2 * k}, last{&t, c - k, c};
    if (similarity(first, middle) >= similarityThreshold && similarity(first, last) >= similarityThreshold)
      return std::string(first.view());
  }
  return std::string(input);
}

// The first saying stays. Sentences are joined with one blank, so spacing can change even when
// nothing is dropped.
std::string removeDuplicateSentences(std::string_view input) {
  auto sentences = splitIntoSentences(input);
  if (sentences.size() < 2) return std::string(input);

  Interner interner;
  std::deque<std::string> seenTexts;  // a deque keeps each text in place, so the views stay valid
  std::deque<Chars> seen;
  std::string out;
  auto keep = [&](const std::string& sentence) {
    if (!out.empty()) out += ' ';
    out += sentence;
  };
  for (const auto& sentence : sentences) {
    seenTexts.push_back(normalize(sentence));
    Chars cn(seenTexts.back(), interner);
    // "ok." has 3 characters and is kept every time; "thank you." has 10 and is compared.
    if (cn.size() <= 9) {
      seenTexts.pop_back();
      keep(sentence);
      continue;
    }
    bool duplicate = std::any_of(seen.begin(), seen.end(),
                                 [&](const Chars& s) { return similarity(whole(cn), whole(s)) >= similarityThreshold; });
    if (duplicate) {
      // cn still views this text, so it must not be read after the pop.
      seenTexts.pop_back();
      continue;
    }
    seen.push_back(std::move(cn));
    keep(sentence);
  }
  return out;
}

std::string removeTrailingRepetition(std::string_view input) {
  Interner interner;
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(input);
  Chars t(trimmed, interner);
  const std::size_t c = t.size();
  if (c < 40) return std::string(input);
  const std::size_t h = c / 2;
  // The text is cut only where a blank stands on either side of the cut: the first tail that
  // passes the threshold may start inside a word, and cutting there leaves half a word.
  auto isBlank = [&](std::size_t i) { return text::trimWhitespaceAndNewlines(t.chars[i]).empty(); };
  // The longest tail comes first, so the first match removes the most. If the last 28 of 80
  // characters repeat the opening after a blank at index 51, the tail from 51 has 29 characters,
  // costs 2 edits and scores about 0.93, and the cut falls there.
  for (std::size_t i = 0; h + i < c; ++i) {
    Slice tail{&t, h + i, c};
    if (tail.size() < 20) continue;
    if (!isBlank(h + i) && !isBlank(h + i - 1)) continue;
    if (similarity(tail, Slice{&t, 0, tail.size()}) >= similarityThreshold)
      return std::string(text::trimWhitespaceAndNewlines(Slice{&t, 0, h + i}.view()));
  }
  return std::string(input);
}

}  // namespace detail

std::string removeRepetitions(std::string_view from) {
  std::string s = detail::removeWholeTextRepetition(from);
  s = detail::removeDuplicateSentences(s);
  s = detail::removeTrailingRepetition(s);
  // A pass may return its input with the outer blanks still on, so the trim comes last.
  return std::string(text::trimWhitespaceAndNewlines(s));
}

}  // namespace orvale::TranscriptionPostProcessor
