/*
 * Builds a compact sorted word list and answers spelling guesses and prefix completions from it.
 * The builder turns each word into a lower-case, normalized search key and a display spelling,
 * then sorts, merges equal keys and packs the text into two shared strings addressed by offset.
 * Both searches make their query key by the same steps and rely on the sort order, in which keys
 * with a common prefix lie side by side. Each ranks its candidates and passes them through one
 * filter that applies the caller's refusals and the limit.
 */
#include "platform/TextCheckerLexicon.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace orvale::platform {

namespace {

// Decomposed form for jamo, composed otherwise. ICU owns both instances, so the reference must not
// be deleted.
const icu::Normalizer2& normalizer(TextCheckerLexicon::KeyForm form) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = form == TextCheckerLexicon::KeyForm::jamo ? icu::Normalizer2::getNFDInstance(status)
                                                                        : icu::Normalizer2::getNFCInstance(status);
  return *n;  // the built-in instances always exist
}

// Falls back to the text as given when ICU reports an error, so a word is never lost here.
icu::UnicodeString normalized(const icu::UnicodeString& text, const icu::Normalizer2& n) {
  UErrorCode status = U_ZERO_ERROR;
  if (n.isNormalized(text, status) && U_SUCCESS(status)) return text;
  status = U_ZERO_ERROR;
  icu::UnicodeString out = n.normalize(text, status);
  return U_SUCCESS(status) ? out : text;
}

// Picks out text that lower-casing and either normal form would leave unchanged, so makeKey can
// skip ICU. Digits and punctuation pass as well.
bool isAsciiLower(const icu::UnicodeString& text) {
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t c = text.charAt(i);
    if (c >= 0x80 || (c >= 'A' && c <= 'Z')) return false;
  }
  return true;
}

std::u16string toU16(const icu::UnicodeString& s) { return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length())); }

// Lower-casing comes first because it can produce sequences that are not normalized. The root
// locale keeps keys independent of the user's language, so "I" becomes "i" everywhere.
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

}  // namespace

// Words that are empty, or whose key or UTF-8 spelling exceeds 65535 units, are dropped silently,
// because an entry stores both lengths in 16 bits.
void TextCheckerLexicon::Builder::add(std::u16string_view word, std::uint32_t frequency) {
  if (word.empty()) return;
  // A read-only alias of the caller's buffer, not a copy; it is used only during this call.
  icu::UnicodeString text(false, word.data(), static_cast<int32_t>(word.size()));
  icu::UnicodeString display = normalized(text, normalizer(KeyForm::composed));
  std::u16string key = makeKey(display, form_);
  if (key.empty() || key.size() > std::numeric_limits<std::uint16_t>::max()) return;
  std::string utf8;
  display.toUTF8String(utf8);
  if (utf8.size() > std::numeric_limits<std::uint16_t>::max()) return;
  // The second test is needed for jamo keys: a lower-case Hangul or accented word differs from its
  // decomposed key, though its spelling is already lower case.
  const bool lower = toU16(display) == key || [&] {
    icu::UnicodeString l = display;
    l.toLower(icu::Locale::getRoot());
    return l == display;
  }();
  words_.push_back(Pending{std::move(key), std::move(utf8), frequency, lower});
}

void TextCheckerLexicon::Builder::add(std::string_view utf8Word, std::uint32_t frequency) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8Word.data(), static_cast<int32_t>(utf8Word.size())));
  add(std::u16string_view(text.getBuffer(), static_cast<std::size_t>(text.length())), frequency);
}

// Sorts indices rather than words, then folds each run of equal keys into one entry with the
// highest frequency and the first lower-case spelling, or the first spelling if none is. "Polish"
// with 0 and "polish" with 7 become "polish" with 7. The builder is left empty afterwards.
TextCheckerLexicon TextCheckerLexicon::Builder::build() {
  std::vector<std::uint32_t> order(words_.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Equal keys stay in the order they were added, so the first spelling wins a tie.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return words_[a].key < words_[b].key; });

  TextCheckerLexicon lexicon;
  lexicon.form_ = form_;
  std::size_t keyBytes = 0, displayBytes = 0;
  for (const auto& w : words_) {
    keyBytes += w.key.size();
    displayBytes += w.display.size();
  }
  lexicon.keys_.reserve(keyBytes);
  lexicon.displays_.reserve(displayBytes);
  lexicon.entries_.reserve(words_.size());
  for (std::size_t i = 0; i < order.size();) {
    const Pending& first = words_[order[i]];
    const Pending* shown = &first;
    std::uint32_t frequency = first.frequency;
    std::size_t j = i + 1;
    for (; j < order.size() && words_[order[j]].key == first.key; ++j) {
      const Pending& other = words_[order[j]];
      frequency = std::max(frequency, other.frequency);
      if (!shown->displayIsLower && other.displayIsLower) shown = &other;
    }
    // Offsets are 32-bit, so packing stops at the first entry that would pass their range; that
    // entry and those sorted after it are left out.
    if (lexicon.keys_.size() + first.key.size() > std::numeric_limits<std::uint32_t>::max() ||
        lexicon.displays_.size() + shown->display.size() > std::numeric_limits<std::uint32_t>::max())
      break;
    Entry e{static_cast<std::uint32_t>(lexicon.keys_.size()), static_cast<std::uint32_t>(lexicon.displays_.size()),
            frequency, static_cast<std::uint16_t>(first.key.size()), static_cast<std::uint16_t>(shown->display.size())};
    lexicon.keys_ += first.key;
    lexicon.displays_ += shown->display;
    lexicon.entries_.push_back(e);
    lexicon.longestKey_ = std::max(lexicon.longestKey_, first.key.size());
    i = j;
  }
  lexicon.keys_.shrink_to_fit();
  lexicon.displays_.shrink_to_fit();
  lexicon.entries_.shrink_to_fit();
  words_.clear();
  words_.shrink_to_fit();
  return lexicon;
}

// Counts reserved capacity rather than used length, and leaves out the object itself.
std::size_t TextCheckerLexicon::memoryBytes() const {
  return keys_.capacity() * sizeof(char16_t) + displays_.capacity() + entries_.capacity() * sizeof(Entry);
}

// Must follow the same steps as Builder::add, or a typed word would miss its own entry. An "e"
// followed by a combining acute finds a word stored with the composed letter.
std::u16string TextCheckerLexicon::keyOf(std::string_view utf8Word) const {
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8Word.data(), static_cast<int32_t>(utf8Word.size())));
  return makeKey(normalized(text, normalizer(KeyForm::composed)), form_);
}

// Binary search for the first entry at or after `from` whose key lacks the prefix. It needs the
// matching keys, if there are any, to start right at `from`; otherwise the halving is not valid.
// With no match there it returns `from`.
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

// Walks the ranking from the best down. Refused words do not use up the limit, and an empty
// `accept` refuses nothing.
std::vector<std::string> TextCheckerLexicon::accepted(std::vector<std::size_t>& ranked, std::size_t limit,
                                                      const Accept& accept) const {
  std::vector<std::string> out;
  for (std::size_t i : ranked) {
    if (out.size() >= limit) break;
    const std::string_view word = displayAt(i);
    if (accept && !accept(word)) continue;
    if (std::find(out.begin(), out.end(), word) != out.end()) continue;
    out.emplace_back(word);
  }
  return out;
}

// Walks the sorted keys as if they were a trie, filling one edit-distance row per key unit. Rows
// for a prefix shared with the previous key are reused, and a prefix that is already too far off
// skips its whole run of keys.
std::vector<std::string> TextCheckerLexicon::guesses(std::string_view word, std::size_t limit, const Accept& accept) const {
  const std::u16string query = keyOf(word);
  if (query.empty() || entries_.empty() || limit == 0) return {};
  icu::UnicodeString counted(false, query.data(), static_cast<int32_t>(query.size()));
  const int characters = counted.countChar32();
  // Counted in code points, while the rows below work in UTF-16 units. "cot" allows 1 edit,
  // "wrold" allows 2.
  const int maxDistance = characters < 5 ? 1 : 2;
  const std::size_t m = query.size();
  const std::size_t width = m + 1;
  // A key longer than this needs more insertions than the bound allows, so no rows are kept for
  // it.
  const std::size_t depthLimit = std::min(longestKey_, m + static_cast<std::size_t>(maxDistance));
  // rows[d] holds the distances between the first d units of the key and every prefix of
  // the query; one block for the whole search.
  std::vector<int> rows((depthLimit + 1) * width);
  // Against an empty key, the first j query units cost j edits.
  for (std::size_t j = 0; j <= m; ++j) rows[j] = static_cast<int>(j);

  struct Found {
    std::size_t entry;
    int distance;
  };
  std::vector<Found> found;
  std::u16string_view previous;
  std::size_t validDepth = 0;  // rows 0..validDepth belong to the prefix of `previous`
  std::size_t i = 0;
  const std::size_t n = entries_.size();
  while (i < n) {
    const std::u16string_view key = keyAt(i);
    // After "word" has been fully walked, "world" shares "wor" and starts at depth 3, computing
    // only rows 4 and 5. validDepth caps the reuse when the previous key was abandoned partway.
    std::size_t depth = std::min(commonPrefix(key, previous), validDepth);
    bool skipped = false;
    while (depth < key.size()) {
      if (depth + 1 > depthLimit) {
        // Longer than the query allows: nothing under this prefix can be near enough.
        previous = key;
        validDepth = depth;
        i = endOfRun(i + 1, key.substr(0, depth + 1));
        skipped = true;
        break;
      }
      ++depth;
      int* row = &rows[depth * width];
      const int* above = &rows[(depth - 1) * width];
      const char16_t c = key[depth - 1];
      row[0] = static_cast<int>(depth);
      int best = row[0];
      for (std::size_t j = 1; j <= m; ++j) {
        // The cheapest of leaving out a key unit, leaving out a query unit, or pairing the two,
        // which is free when they match.
        int v = std::min({above[j] + 1, row[j - 1] + 1, above[j - 1] + (query[j - 1] == c ? 0 : 1)});
        // An adjacent swap costs 1 on top of the row two above. For "hte" against "the", depth 2
        // and j 2 give rows[0] + 1 = 1.
        if (depth > 1 && j > 1 && c == query[j - 2] && key[depth - 2] == query[j - 1])
          v = std::min(v, rows[(depth - 2) * width + j - 2] + 1);
        row[j] = v;
        best = std::min(best, v);
      }
      // Later rows cannot fall below this minimum. A swap does reach back two rows, but it adds 1,
      // and a row's minimum is at most 1 above that of the row before it.
      if (best > maxDistance) {
        previous = key;
        validDepth = depth;
        i = endOfRun(i + 1, key.substr(0, depth));
        skipped = true;
        break;
      }
    }
    if (skipped) continue;
    const int distance = rows[key.size() * width + m];
    if (distance <= maxDistance) found.push_back(Found{i, distance});
    previous = key;
    validDepth = key.size();
    ++i;
  }

  // Nearest first, then most frequent, then closest in length to the query. The entry index
  // settles what is left, so the order does not depend on the sort algorithm.
  std::sort(found.begin(), found.end(), [&](const Found& a, const Found& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    const auto fa = entries_[a.entry].frequency, fb = entries_[b.entry].frequency;
    if (fa != fb) return fa > fb;
    const auto la = static_cast<std::ptrdiff_t>(entries_[a.entry].keyLength) - static_cast<std::ptrdiff_t>(m);
    const auto lb = static_cast<std::ptrdiff_t>(entries_[b.entry].keyLength) - static_cast<std::ptrdiff_t>(m);
    if (std::abs(la) != std::abs(lb)) return std::abs(la) < std::abs(lb);
    return a.entry < b.entry;
  });
  std::vector<std::size_t> ranked;
  ranked.reserve(found.size());
  for (const auto& f : found) ranked.push_back(f.entry);
  return accepted(ranked, limit, accept);
}

// Finds the first key not below the query, then takes the run that starts with it. A word equal to
// the prefix is therefore among the candidates.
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
  auto out = accepted(top, limit, accept);
  // If the head already covered every candidate, a full sort could add nothing.
  if (out.size() < limit && head < ranked.size()) {
    std::sort(ranked.begin(), ranked.end(), better);
    // Starts again from the top, so `accept` is asked a second time about words in the head.
    out = accepted(ranked, limit, accept);
  }
  return out;
}

}  // namespace orvale::platform
