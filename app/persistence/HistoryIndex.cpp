#include "app/persistence/HistoryIndex.h"

#include "platform/SplitWork.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <unordered_set>
#include <utility>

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

HistoryIndex::Entry HistoryIndex::Entry::of(TranscriptionRecord&& r) {
  const auto words = HistoryIndex::words(r);
  return Entry{r.id,
               r.powerModeId,
               r.contextId,
               r.source,
               std::move(r.text),
               r.duration,
               words,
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

namespace {

// Calls `run(chunk, begin, end)` for `chunks` runs of [0, n) cut into nearly equal ranges, side
// by side on the shared pool.
void historyIndexChunks(std::size_t n, std::size_t chunks, const std::function<void(std::size_t, std::size_t, std::size_t)>& run) {
  chunks = std::clamp<std::size_t>(chunks, 1, std::max<std::size_t>(n, 1));
  platform::splitOverPool(chunks, [&](std::size_t c) { run(c, n * c / chunks, n * (c + 1) / chunks); });
}

// The place of a row in the fetch's order: newest first, rows without a time after every timed
// one, ties in row order. Every row has a place of its own, so any sort gives the one order.
struct HistoryIndexPlace {
  std::int64_t at;
  std::uint32_t row;
  bool timed;
};
bool historyIndexBefore(const HistoryIndexPlace& a, const HistoryIndexPlace& b) {
  if (a.timed != b.timed) return a.timed;
  if (a.at != b.at) return a.at > b.at;
  return a.row < b.row;
}

// Sorts the places, cut into `chunks` ranges sorted side by side and then merged pairwise.
void sortHistoryIndexPlaces(std::vector<HistoryIndexPlace>& places, std::size_t chunks) {
  const std::size_t n = places.size();
  chunks = std::clamp<std::size_t>(chunks, 1, std::max<std::size_t>(n / 4096, 1));
  std::vector<std::size_t> bounds(chunks + 1);
  for (std::size_t c = 0; c <= chunks; ++c) bounds[c] = n * c / chunks;
  const auto at = [&](std::size_t i) { return places.begin() + static_cast<std::ptrdiff_t>(i); };
  platform::splitOverPool(chunks, [&](std::size_t c) { std::sort(at(bounds[c]), at(bounds[c + 1]), historyIndexBefore); });
  if (chunks == 1) return;
  std::vector<HistoryIndexPlace> merged(n);
  while (bounds.size() > 2) {
    const std::size_t pairs = (bounds.size() - 1 + 1) / 2;
    std::vector<std::size_t> next;
    for (std::size_t i = 0; i < bounds.size(); i += 2) next.push_back(bounds[i]);
    if (next.back() != n) next.push_back(n);
    platform::splitOverPool(pairs, [&](std::size_t pair) {
      const std::size_t low = bounds[2 * pair], mid = bounds[std::min(2 * pair + 1, bounds.size() - 1)],
                        high = bounds[std::min(2 * pair + 2, bounds.size() - 1)];
      std::merge(at(low), at(mid), at(mid), at(high), merged.begin() + static_cast<std::ptrdiff_t>(low), historyIndexBefore);
    });
    places.swap(merged);
    bounds = std::move(next);
  }
}

// The id's hash mixed again: ids made in a series differ in a few bits only, which a table
// indexed by the low bits would pile up in one place.
std::size_t historyIndexSlotOf(const platform::UUID& id, std::size_t capacity) {
  std::uint64_t x = std::hash<platform::UUID>{}(id);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return static_cast<std::size_t>(x) & (capacity - 1);
}

}  // namespace

HistoryIndex HistoryIndex::ofRows(std::vector<std::vector<Row>>& parts, std::vector<std::int64_t>& unreadable, std::size_t threads) {
  threads = std::max<std::size_t>(threads, 1);
  // Per part, side by side: its readable rows counted and its unreadable keys taken.
  std::vector<std::size_t> readableBefore(parts.size() + 1, 0);
  std::vector<std::vector<std::int64_t>> unreadableOf(parts.size());
  std::atomic<std::size_t> nextPart{0};
  const auto eachPart = [&](const std::function<void(std::size_t)>& run) {
    nextPart = 0;
    platform::splitOverPool(std::min(threads, std::max<std::size_t>(parts.size(), 1)), [&](std::size_t) {
      for (std::size_t p; (p = nextPart.fetch_add(1)) < parts.size();) run(p);
    });
  };
  eachPart([&](std::size_t p) {
    std::size_t readable = 0;
    for (const auto& row : parts[p]) {
      if (row.entry)
        ++readable;
      else
        unreadableOf[p].push_back(row.key);
    }
    readableBefore[p + 1] = readable;
  });
  for (std::size_t p = 0; p < parts.size(); ++p) {
    readableBefore[p + 1] += readableBefore[p];
    unreadable.insert(unreadable.end(), unreadableOf[p].begin(), unreadableOf[p].end());
  }
  const std::size_t total = readableBefore.back();
  // The readable rows in row order, their places, and their texts lower-cased where they are
  // plain ASCII without a NUL (those go into the buffer; the others are kept as they are).
  std::vector<Row*> rows(total);
  std::vector<HistoryIndexPlace> places(total);
  std::vector<std::uint8_t> plain(total);
  std::vector<std::size_t> textBytes(total);  // beside the rows: the buffer's layout is counted without visiting them again
  eachPart([&](std::size_t p) {
    std::size_t i = readableBefore[p];
    for (auto& row : parts[p]) {
      if (!row.entry) continue;
      rows[i] = &row;
      const auto& t = row.timestamp;
      places[i] = {t ? t->time_since_epoch().count() : 0, static_cast<std::uint32_t>(i), t.has_value()};
      auto& text = row.entry->text;
      const bool isPlain = historyIndexIsASCII(text) && text.find('\0') == std::string::npos;
      if (isPlain)
        for (char& c : text) c = historyIndexLower(c);
      plain[i] = isPlain ? 1 : 0;
      textBytes[i] = text.size();
      ++i;
    }
  });
  sortHistoryIndexPlaces(places, threads);
  // One row per id, the first in that order: each id's slot in a flat table ends up holding the
  // least place (plus one) of its rows, the rows of the places written side by side.
  std::size_t capacity = 16;
  while (capacity < 2 * total) capacity *= 2;
  std::vector<std::uint32_t> seen(capacity, 0);
  const auto slotAt = [&](std::size_t slot) { return std::atomic_ref<std::uint32_t>(seen[slot]); };
  const auto idAt = [&](std::uint32_t place) -> const platform::UUID& { return *rows[places[place].row]->id; };
  const auto slotFor = [&](const platform::UUID& id, std::uint32_t place) {
    for (std::size_t slot = historyIndexSlotOf(id, capacity);; slot = (slot + 1) & (capacity - 1)) {
      std::uint32_t held = slotAt(slot).load(std::memory_order_acquire);
      for (;;) {
        if (held == 0) {
          if (slotAt(slot).compare_exchange_weak(held, place + 1, std::memory_order_acq_rel)) return slot;
          continue;  // `held` is what another thread put there
        }
        if (idAt(held - 1) != id) break;  // another id's slot: a slot keeps its id once taken
        if (held <= place + 1 || slotAt(slot).compare_exchange_weak(held, place + 1, std::memory_order_acq_rel)) return slot;
      }
    }
  };
  std::vector<std::uint8_t> kept(total, 1);
  historyIndexChunks(total, threads, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t s = begin; s < end; ++s)
      if (const auto& id = rows[places[s].row]->id) slotFor(*id, static_cast<std::uint32_t>(s));
  });
  historyIndexChunks(total, threads, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t s = begin; s < end; ++s)
      if (const auto& id = rows[places[s].row]->id)
        kept[s] = seen[slotFor(*id, static_cast<std::uint32_t>(s))] == s + 1 ? 1 : 0;
  });
  std::vector<std::uint32_t> listed;  // per position, its readable row
  listed.reserve(total);
  for (std::size_t s = 0; s < total; ++s)
    if (kept[s]) listed.push_back(places[s].row);
  seen = {};
  places = {};
  kept = {};

  // Every array filled side by side, a range of positions each; the texts' places in the buffers
  // (in position order, as one add after another puts them) counted per range first.
  HistoryIndex index;
  const std::size_t n = listed.size();
  index.ids_.resize(n);
  index.powerModes_.resize(n);
  index.contexts_.resize(n);
  index.sources_.resize(n);
  index.rowKeys_.resize(n);
  index.orderedAt_.resize(n);
  index.seconds_.resize(n);
  index.words_.resize(n);
  index.usage_.resize(n);
  index.memory_.resize(n);
  index.textSlots_.resize(n);
  const std::size_t chunks = std::clamp<std::size_t>(threads * 4, 1, std::max<std::size_t>(n, 1));
  struct Texts {
    std::size_t plain = 0, bytes = 0, other = 0;
  };
  std::vector<Texts> before(chunks + 1);
  historyIndexChunks(n, chunks, [&](std::size_t c, std::size_t begin, std::size_t end) {
    Texts t;
    for (std::size_t p = begin; p < end; ++p) {
      if (plain[listed[p]]) {
        ++t.plain;
        t.bytes += textBytes[listed[p]] + 1;
      } else {
        ++t.other;
      }
    }
    before[c + 1] = t;
  });
  for (std::size_t c = 0; c < chunks; ++c) {
    before[c + 1].plain += before[c].plain;
    before[c + 1].bytes += before[c].bytes;
    before[c + 1].other += before[c].other;
  }
  index.lowered_.resize(before[chunks].bytes);
  index.asciiStarts_.resize(before[chunks].plain);
  index.asciiPositions_.resize(before[chunks].plain);
  index.notASCII_.resize(before[chunks].other);
  index.otherTexts_.resize(before[chunks].other);
  historyIndexChunks(n, chunks, [&](std::size_t c, std::size_t begin, std::size_t end) {
    Texts t = before[c];
    for (std::size_t p = begin; p < end; ++p) {
      Row& row = *rows[listed[p]];
      Entry& e = *row.entry;
      index.ids_[p] = e.id;
      index.powerModes_[p] = e.powerModeId;
      index.contexts_[p] = e.contextId;
      index.sources_[p] = e.source;
      index.rowKeys_[p] = row.key;
      index.orderedAt_[p] = row.timestamp.value_or(e.usage.timestamp);
      index.seconds_[p] = e.seconds;
      index.words_[p] = e.words;
      index.usage_[p] = e.usage;
      index.memory_[p] = e.memoryWaits;
      if (plain[listed[p]]) {
        index.textSlots_[p] = static_cast<std::uint32_t>(t.plain);
        index.asciiStarts_[t.plain] = t.bytes;
        index.asciiPositions_[t.plain] = p;
        std::memcpy(index.lowered_.data() + t.bytes, e.text.data(), e.text.size());
        index.lowered_[t.bytes + e.text.size()] = '\0';
        ++t.plain;
        t.bytes += e.text.size() + 1;
      } else {
        index.textSlots_[p] = static_cast<std::uint32_t>(t.other) | kOtherText;
        index.notASCII_[t.other] = p;
        index.otherTexts_[t.other] = std::move(e.text);
        ++t.other;
      }
    }
  });
  // Summed in position order, as one add after another sums them.
  index.totals_.records = static_cast<std::int64_t>(n);
  for (std::size_t p = 0; p < n; ++p) {
    index.totals_.seconds += index.seconds_[p];
    index.totals_.words += index.words_[p];
  }
  // The rows are freed side by side too: a million texts are many frees.
  rows = {};
  eachPart([&](std::size_t p) { parts[p] = {}; });
  return index;
}

HistoryIndex::Totals HistoryIndex::totalsOfRows(const std::vector<std::vector<Row>>& parts, std::size_t threads) {
  threads = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(parts.size(), 1));
  std::atomic<std::size_t> nextPart{0};
  const auto eachPart = [&](const std::function<void(std::size_t)>& run) {
    nextPart = 0;
    platform::splitOverPool(threads, [&](std::size_t) {
      for (std::size_t p; (p = nextPart.fetch_add(1)) < parts.size();) run(p);
    });
  };
  // Each readable row's id as a 64-bit print in a flat table filled side by side: a print met
  // twice is an id that may be met twice (two ids of one print are only set aside, not merged).
  std::size_t rows = 0;
  for (const auto& part : parts) rows += part.size();
  std::size_t capacity = 16;
  while (capacity < 2 * rows) capacity *= 2;
  const auto printOf = [](const platform::UUID& id) {
    std::uint64_t a, b;
    std::memcpy(&a, id.bytes().data(), 8);
    std::memcpy(&b, id.bytes().data() + 8, 8);
    std::uint64_t x = a ^ (b * 0x9E3779B97F4A7C15ULL);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x == 0 ? 1 : x;  // 0 marks a free slot
  };
  std::vector<std::uint64_t> table(capacity, 0);
  std::vector<std::vector<std::uint64_t>> twiceOf(parts.size());
  eachPart([&](std::size_t p) {
    for (const auto& row : parts[p]) {
      if (!row.entry || !row.id) continue;
      const std::uint64_t print = printOf(*row.id);
      for (std::size_t slot = ((print * 0xc4ceb9fe1a85ec53ULL) >> 20) & (capacity - 1);; slot = (slot + 1) & (capacity - 1)) {
        std::atomic_ref<std::uint64_t> at(table[slot]);
        std::uint64_t held = at.load(std::memory_order_relaxed);
        if (held == 0 && at.compare_exchange_strong(held, print, std::memory_order_relaxed)) break;
        if (held == print) {
          twiceOf[p].push_back(print);
          break;
        }
      }
    }
  });
  table = {};
  std::unordered_set<std::uint64_t> twice;
  for (const auto& prints : twiceOf) twice.insert(prints.begin(), prints.end());
  // Per part: the rows of no such print summed, the others set aside with their place.
  struct SetAside {
    const Row* row;
    std::size_t part, at;
  };
  std::vector<Totals> sums(parts.size());
  std::vector<std::vector<SetAside>> setAside(parts.size());
  eachPart([&](std::size_t p) {
    Totals t;
    for (std::size_t i = 0; i < parts[p].size(); ++i) {
      const Row& row = parts[p][i];
      if (!row.entry) continue;
      if (row.id && !twice.empty() && twice.contains(printOf(*row.id))) {
        setAside[p].push_back({&row, p, i});
        continue;
      }
      ++t.records;
      t.seconds += row.entry->seconds;
      t.words += row.entry->words;
    }
    sums[p] = t;
  });
  Totals totals;
  for (const auto& t : sums) {
    totals.records += t.records;
    totals.seconds += t.seconds;
    totals.words += t.words;
  }
  // Of the rows set aside, one per id: the first in the fetch's order (newest first, rows
  // without a time last, ties in row order), as the index keeps it.
  std::vector<SetAside> aside;
  for (auto& part : setAside) aside.insert(aside.end(), part.begin(), part.end());
  const auto before = [](const SetAside& a, const SetAside& b) {
    const auto& ta = a.row->timestamp;
    const auto& tb = b.row->timestamp;
    if (ta.has_value() != tb.has_value()) return ta.has_value();
    if (ta && *ta != *tb) return *ta > *tb;
    return std::pair(a.part, a.at) < std::pair(b.part, b.at);
  };
  std::sort(aside.begin(), aside.end(), before);
  std::unordered_set<platform::UUID> counted;
  for (const auto& a : aside) {
    if (!counted.insert(*a.row->id).second) continue;
    ++totals.records;
    totals.seconds += a.row->entry->seconds;
    totals.words += a.row->entry->words;
  }
  return totals;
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
