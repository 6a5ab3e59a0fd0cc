#include "app/persistence/HistoryIndex.h"

#include "platform/text/Text.h"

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
  reserve(history.size());
  for (const auto& r : history) add(r);
}

void HistoryIndex::reserve(std::size_t n) {
  ids_.reserve(n);
  powerModes_.reserve(n);
  contexts_.reserve(n);
  sources_.reserve(n);
  asciiStarts_.reserve(n);
  asciiPositions_.reserve(n);
  textSlots_.reserve(n);
  rowKeys_.reserve(n);
  memory_.reserve(n);
}

void HistoryIndex::add(const TranscriptionRecord& r, std::int64_t rowKey) {
  const std::size_t i = ids_.size();
  ids_.push_back(r.id);
  powerModes_.push_back(r.powerModeId);
  contexts_.push_back(r.contextId);
  sources_.push_back(r.source);
  rowKeys_.push_back(rowKey);
  std::uint8_t waits = 0;
  if (r.globalMemoryEnabled && !r.usedForGlobalMemory) waits |= memoryBit(MemoryTier::global);
  if (r.contextMemoryEnabled && !r.usedForContextMemory) waits |= memoryBit(MemoryTier::context);
  if (r.powerModeMemoryEnabled && !r.usedForPowerModeMemory) waits |= memoryBit(MemoryTier::powerMode);
  memory_.push_back(waits);
  addToHistoryTotals(totals_, r);
  // A text holding a NUL is kept out of the buffer too: the NUL ends each text there.
  if (!historyIndexIsASCII(r.text) || r.text.find('\0') != std::string::npos) {
    textSlots_.push_back(static_cast<std::uint32_t>(notASCII_.size()) | kOtherText);
    notASCII_.push_back(i);
    otherTexts_.push_back(r.text);
    return;
  }
  textSlots_.push_back(static_cast<std::uint32_t>(asciiStarts_.size()));
  asciiStarts_.push_back(lowered_.size());
  asciiPositions_.push_back(i);
  for (char c : r.text) lowered_.push_back(historyIndexLower(c));
  lowered_.push_back('\0');
}

void HistoryIndex::addFrom(const HistoryIndex& other, std::size_t position, const Totals& figures) {
  const std::size_t i = ids_.size();
  totals_.records += figures.records;
  totals_.seconds += figures.seconds;
  totals_.words += figures.words;
  ids_.push_back(other.ids_[position]);
  powerModes_.push_back(other.powerModes_[position]);
  contexts_.push_back(other.contexts_[position]);
  sources_.push_back(other.sources_[position]);
  rowKeys_.push_back(other.rowKeys_[position]);
  memory_.push_back(other.memory_[position]);
  const std::uint32_t slot = other.textSlots_[position];
  if ((slot & kOtherText) != 0) {
    textSlots_.push_back(static_cast<std::uint32_t>(notASCII_.size()) | kOtherText);
    notASCII_.push_back(i);
    otherTexts_.push_back(other.otherTexts_[slot & ~kOtherText]);
  } else {
    const char* text = other.lowered_.data() + other.asciiStarts_[slot];
    textSlots_.push_back(static_cast<std::uint32_t>(asciiStarts_.size()));
    asciiStarts_.push_back(lowered_.size());
    asciiPositions_.push_back(i);
    lowered_.append(text, std::strlen(text) + 1);  // with its NUL
  }
}

std::optional<std::size_t> HistoryIndex::positionOf(const platform::UUID& id) const {
  const auto it = std::find(ids_.begin(), ids_.end(), id);
  if (it == ids_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - ids_.begin());
}

std::vector<char> HistoryIndex::textMatches(std::string_view term) const {
  std::vector<char> found(size(), 0);
  if (term.empty()) {
    std::fill(found.begin(), found.end(), 1);
    return found;
  }
  // A term beyond ASCII folds by the Unicode rules, which may join it to ASCII letters: every
  // text is compared in full, as a term with a NUL is.
  // An ASCII text is compared in its lower-cased form: it folds as the text itself does.
  if (!historyIndexIsASCII(term) || term.find('\0') != std::string_view::npos) {
    for (std::size_t t = 0; t < asciiStarts_.size(); ++t)
      found[asciiPositions_[t]] = platform::text::containsIgnoringCase(std::string_view(lowered_.data() + asciiStarts_[t]), term) ? 1 : 0;
    for (std::size_t t = 0; t < notASCII_.size(); ++t)
      found[notASCII_[t]] = platform::text::containsIgnoringCase(otherTexts_[t], term) ? 1 : 0;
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
  for (std::size_t t = 0; t < notASCII_.size(); ++t)
    found[notASCII_[t]] = platform::text::containsIgnoringCase(otherTexts_[t], term) ? 1 : 0;
  return found;
}

}  // namespace orvale
