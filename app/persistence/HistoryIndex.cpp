#include "app/persistence/HistoryIndex.h"

#include "platform/Text.h"

#include <algorithm>
#include <cstring>

namespace orvale {

namespace {

bool historyIndexIsASCII(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

char historyIndexLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void addToHistoryTotals(HistoryIndex::Totals& totals, const TranscriptionRecord& r) {
  ++totals.records;
  totals.seconds += r.duration;
  totals.words += HistoryIndex::words(r);
}

}  // namespace

std::int64_t HistoryIndex::words(const TranscriptionRecord& record) {
  if (record.costBreakdown && record.costBreakdown->wordCount) return *record.costBreakdown->wordCount;
  return CostBreakdown::countWords(record.text);
}

HistoryIndex::Totals HistoryIndex::totalsOf(const std::vector<TranscriptionRecord>& history) {
  Totals t;
  for (const auto& r : history) addToHistoryTotals(t, r);
  return t;
}

HistoryIndex::HistoryIndex(const std::vector<TranscriptionRecord>& history) {
  const std::size_t n = history.size();
  ids_.reserve(n);
  powerModes_.reserve(n);
  contexts_.reserve(n);
  sources_.reserve(n);
  asciiStarts_.reserve(n);
  asciiPositions_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& r = history[i];
    ids_.push_back(r.id);
    powerModes_.push_back(r.powerModeId);
    contexts_.push_back(r.contextId);
    sources_.push_back(r.source);
    addToHistoryTotals(totals_, r);
    // A text holding a NUL is kept out of the buffer too: the NUL ends each text there.
    if (!historyIndexIsASCII(r.text) || r.text.find('\0') != std::string::npos) {
      notASCII_.push_back(i);
      continue;
    }
    asciiStarts_.push_back(lowered_.size());
    asciiPositions_.push_back(i);
    for (char c : r.text) lowered_.push_back(historyIndexLower(c));
    lowered_.push_back('\0');
  }
}

std::vector<char> HistoryIndex::textMatches(const std::vector<TranscriptionRecord>& history, std::string_view term) const {
  std::vector<char> found(size(), 0);
  if (term.empty()) {
    std::fill(found.begin(), found.end(), 1);
    return found;
  }
  // A term beyond ASCII folds by the Unicode rules, which may join it to ASCII letters: every
  // text is compared in full, as a term with a NUL is.
  if (!historyIndexIsASCII(term) || term.find('\0') != std::string_view::npos) {
    for (std::size_t i = 0; i < found.size() && i < history.size(); ++i)
      found[i] = platform::text::containsIgnoringCase(history[i].text, term) ? 1 : 0;
    return found;
  }
  std::string needle(term);
  for (char& c : needle) c = historyIndexLower(c);
  // Every text ends in a NUL the term does not hold, so a match never runs into the next text;
  // after one match the search goes on at the next text.
  const char* begin = lowered_.data();
  const std::size_t total = lowered_.size();
  std::size_t from = 0, text = 0;
  while (from < total) {
    const void* hit = ::memmem(begin + from, total - from, needle.data(), needle.size());
    if (hit == nullptr) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - begin);
    while (text + 1 < asciiStarts_.size() && asciiStarts_[text + 1] <= at) ++text;
    found[asciiPositions_[text]] = 1;
    if (text + 1 >= asciiStarts_.size()) break;
    from = asciiStarts_[++text];
  }
  for (auto i : notASCII_)
    if (i < history.size()) found[i] = platform::text::containsIgnoringCase(history[i].text, term) ? 1 : 0;
  return found;
}

}  // namespace orvale
