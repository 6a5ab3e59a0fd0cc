#include "app/persistence/HistoryIndex.h"

#include "platform/text/Text.h"

#include <algorithm>
#include <unordered_set>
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

HistoryIndex::Usage HistoryIndex::usageOf(const TranscriptionRecord& r) {
  Usage u;
  u.timestamp = r.timestamp;
  u.provider = r.provider;
  if (const auto& b = r.costBreakdown) {
    u.hasBreakdown = true;
    u.all = b->total();
    u.transcription = b->transcriptionCost;
    u.formatting = b->formattingCost;
    u.powerMode = b->powerModeCost.value_or(0);
    u.translation = b->translationCost.value_or(0);
    u.prediction = b->predictionCost.value_or(0);
    u.storedWords = b->wordCount.value_or(0);
  } else {
    u.all = r.estimatedCost.value_or(0);
  }
  return u;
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
  orderedAt_.reserve(n);
  seconds_.reserve(n);
  words_.reserve(n);
  usage_.reserve(n);
  memory_.reserve(n);
}

HistoryIndex::Entry HistoryIndex::Entry::of(const TranscriptionRecord& r) {
  return Entry{r.id,
               r.powerModeId,
               r.contextId,
               r.source,
               r.text,
               r.duration,
               HistoryIndex::words(r),
               usageOf(r),
               memoryWaitsOf(r.globalMemoryEnabled, r.usedForGlobalMemory, r.contextMemoryEnabled, r.usedForContextMemory,
                             r.powerModeMemoryEnabled, r.usedForPowerModeMemory)};
}

std::uint8_t HistoryIndex::memoryWaitsOf(bool globalEnabled, bool usedForGlobal, bool contextEnabled, bool usedForContext,
                                         bool powerModeEnabled, bool usedForPowerMode) {
  std::uint8_t waits = 0;
  if (globalEnabled && !usedForGlobal) waits |= memoryBit(MemoryTier::global);
  if (contextEnabled && !usedForContext) waits |= memoryBit(MemoryTier::context);
  if (powerModeEnabled && !usedForPowerMode) waits |= memoryBit(MemoryTier::powerMode);
  return waits;
}

void HistoryIndex::add(const TranscriptionRecord& r, std::int64_t rowKey, std::optional<platform::Date> orderedAt) {
  add(Entry::of(r), rowKey, orderedAt);
}

void HistoryIndex::add(Entry e, std::int64_t rowKey, std::optional<platform::Date> orderedAt) {
  const std::size_t i = ids_.size();
  ids_.push_back(e.id);
  powerModes_.push_back(e.powerModeId);
  contexts_.push_back(e.contextId);
  sources_.push_back(e.source);
  rowKeys_.push_back(rowKey);
  orderedAt_.push_back(orderedAt.value_or(e.usage.timestamp));
  seconds_.push_back(e.seconds);
  words_.push_back(e.words);
  usage_.push_back(e.usage);
  memory_.push_back(e.memoryWaits);
  ++totals_.records;
  totals_.seconds += e.seconds;
  totals_.words += e.words;
  textSlots_.push_back(0);
  putText(i, std::move(e.text));
}

// Appends the text of `position` to the buffers and points its slot there.
void HistoryIndex::putText(std::size_t position, std::string text) {
  // A text holding a NUL is kept out of the buffer too: the NUL ends each text there.
  if (!historyIndexIsASCII(text) || text.find('\0') != std::string::npos) {
    textSlots_[position] = static_cast<std::uint32_t>(notASCII_.size()) | kOtherText;
    notASCII_.push_back(position);
    otherTexts_.push_back(std::move(text));
    return;
  }
  textSlots_[position] = static_cast<std::uint32_t>(asciiStarts_.size());
  asciiStarts_.push_back(lowered_.size());
  asciiPositions_.push_back(position);
  for (char c : text) lowered_.push_back(historyIndexLower(c));
  lowered_.push_back('\0');
}

std::string_view HistoryIndex::textAt(std::size_t position) const {
  const std::uint32_t slot = textSlots_[position];
  if ((slot & kOtherText) != 0) return otherTexts_[slot & ~kOtherText];
  return std::string_view(lowered_.data() + asciiStarts_[slot]);
}

// --- Changes in place ---

std::size_t HistoryIndex::placeFor(std::optional<platform::Date> orderedAt, std::int64_t rowKey) const {
  const platform::Date t = orderedAt.value_or(platform::Date::min());
  // Newest first, and at one time in row order: the positions are sorted by (time descending, key).
  std::size_t low = 0, high = size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    const bool before = orderedAt_[mid] > t || (orderedAt_[mid] == t && rowKeys_[mid] < rowKey);
    if (before)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

std::optional<std::size_t> HistoryIndex::positionOfRow(std::int64_t rowKey) const {
  const auto it = std::find(rowKeys_.begin(), rowKeys_.end(), rowKey);
  if (it == rowKeys_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - rowKeys_.begin());
}

// Every text whose record is at `from` or later moves by `by` positions.
void HistoryIndex::shiftTexts(std::size_t from, std::ptrdiff_t by) {
  for (auto& p : asciiPositions_)
    if (p != kGone && p >= from) p = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p) + by);
  for (auto& p : notASCII_)
    if (p != kGone && p >= from) p = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p) + by);
}

void HistoryIndex::insert(std::size_t position, const TranscriptionRecord& r, std::int64_t rowKey,
                          std::optional<platform::Date> orderedAt) {
  position = std::min(position, size());
  const auto at = [position](auto& v) { return v.begin() + static_cast<std::ptrdiff_t>(position); };
  auto e = Entry::of(r);
  shiftTexts(position, 1);
  ids_.insert(at(ids_), e.id);
  powerModes_.insert(at(powerModes_), e.powerModeId);
  contexts_.insert(at(contexts_), e.contextId);
  sources_.insert(at(sources_), e.source);
  rowKeys_.insert(at(rowKeys_), rowKey);
  orderedAt_.insert(at(orderedAt_), orderedAt.value_or(e.usage.timestamp));
  seconds_.insert(at(seconds_), e.seconds);
  words_.insert(at(words_), e.words);
  usage_.insert(at(usage_), e.usage);
  memory_.insert(at(memory_), e.memoryWaits);
  textSlots_.insert(at(textSlots_), 0);
  putText(position, std::move(e.text));
  sumTotals();
}

void HistoryIndex::erase(std::size_t position) {
  if (position >= size()) return;
  const auto at = [position](auto& v) { return v.begin() + static_cast<std::ptrdiff_t>(position); };
  const std::uint32_t slot = textSlots_[position];
  if ((slot & kOtherText) != 0) {
    notASCII_[slot & ~kOtherText] = kGone;
    otherTexts_[slot & ~kOtherText] = {};
  } else {
    asciiPositions_[slot] = kGone;
  }
  ++goneTexts_;
  ids_.erase(at(ids_));
  powerModes_.erase(at(powerModes_));
  contexts_.erase(at(contexts_));
  sources_.erase(at(sources_));
  rowKeys_.erase(at(rowKeys_));
  orderedAt_.erase(at(orderedAt_));
  seconds_.erase(at(seconds_));
  words_.erase(at(words_));
  usage_.erase(at(usage_));
  memory_.erase(at(memory_));
  textSlots_.erase(at(textSlots_));
  shiftTexts(position + 1, -1);
  if (goneTexts_ > 64 && goneTexts_ > size()) compactTexts();
  sumTotals();
}

std::vector<std::size_t> HistoryIndex::eraseRows(const std::vector<std::int64_t>& rowKeys) {
  std::vector<std::size_t> erased;
  if (rowKeys.empty() || size() == 0) return erased;
  if (rowKeys.size() == 1) {
    if (const auto position = positionOfRow(rowKeys.front())) {
      erase(*position);
      erased.push_back(*position);
    }
    return erased;
  }
  const std::unordered_set<std::int64_t> gone(rowKeys.begin(), rowKeys.end());
  for (std::size_t i = 0; i < size(); ++i)
    if (gone.contains(rowKeys_[i])) erased.push_back(i);
  if (erased.empty()) return erased;
  // Every per-position array keeps what stays, in order; the text slots still point into the
  // old buffers, which are then built again from the positions that stay.
  const auto keep = [&](auto& v) {
    std::size_t out = erased.front(), next = 0;
    for (std::size_t i = erased.front(); i < v.size(); ++i) {
      if (next < erased.size() && erased[next] == i) {
        ++next;
        continue;
      }
      if (out != i) v[out] = std::move(v[i]);
      ++out;
    }
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(out), v.end());
  };
  keep(ids_);
  keep(powerModes_);
  keep(contexts_);
  keep(sources_);
  keep(rowKeys_);
  keep(orderedAt_);
  keep(seconds_);
  keep(words_);
  keep(usage_);
  keep(memory_);
  keep(textSlots_);
  compactTexts();
  sumTotals();
  return erased;
}

// Builds the text buffers again from the texts still there, in position order.
void HistoryIndex::compactTexts() {
  std::string lowered;
  std::vector<std::size_t> starts, positions, notASCII;
  std::vector<std::string> others;
  for (std::size_t i = 0; i < size(); ++i) {
    const std::uint32_t slot = textSlots_[i];
    if ((slot & kOtherText) != 0) {
      textSlots_[i] = static_cast<std::uint32_t>(notASCII.size()) | kOtherText;
      notASCII.push_back(i);
      others.push_back(std::move(otherTexts_[slot & ~kOtherText]));
    } else {
      const char* text = lowered_.data() + asciiStarts_[slot];
      textSlots_[i] = static_cast<std::uint32_t>(starts.size());
      starts.push_back(lowered.size());
      positions.push_back(i);
      lowered.append(text, std::strlen(text) + 1);
    }
  }
  lowered_ = std::move(lowered);
  asciiStarts_ = std::move(starts);
  asciiPositions_ = std::move(positions);
  notASCII_ = std::move(notASCII);
  otherTexts_ = std::move(others);
  goneTexts_ = 0;
}

// Summed in position order, as a read of the whole history sums them.
void HistoryIndex::sumTotals() {
  Totals t;
  t.records = static_cast<std::int64_t>(size());
  for (std::size_t i = 0; i < size(); ++i) {
    t.seconds += seconds_[i];
    t.words += words_[i];
  }
  totals_ = t;
}

bool HistoryIndex::operator==(const HistoryIndex& o) const {
  if (size() != o.size() || !(totals_ == o.totals_)) return false;
  if (ids_ != o.ids_ || powerModes_ != o.powerModes_ || contexts_ != o.contexts_ || sources_ != o.sources_ ||
      rowKeys_ != o.rowKeys_ || orderedAt_ != o.orderedAt_ || seconds_ != o.seconds_ || words_ != o.words_ || usage_ != o.usage_ ||
      memory_ != o.memory_)
    return false;
  for (std::size_t i = 0; i < size(); ++i)
    if (textAt(i) != o.textAt(i)) return false;
  return true;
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
      if (asciiPositions_[t] != kGone)
        found[asciiPositions_[t]] = platform::text::containsIgnoringCase(std::string_view(lowered_.data() + asciiStarts_[t]), term) ? 1 : 0;
    for (std::size_t t = 0; t < notASCII_.size(); ++t)
      if (notASCII_[t] != kGone) found[notASCII_[t]] = platform::text::containsIgnoringCase(otherTexts_[t], term) ? 1 : 0;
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
    if (asciiPositions_[text] != kGone) found[asciiPositions_[text]] = 1;
    if (text + 1 >= asciiStarts_.size()) break;
    from = asciiStarts_[++text];
  }
  for (std::size_t t = 0; t < notASCII_.size(); ++t)
    if (notASCII_[t] != kGone) found[notASCII_[t]] = platform::text::containsIgnoringCase(otherTexts_[t], term) ? 1 : 0;
  return found;
}

}  // namespace orvale
