#pragma once
// What the history's readers scan, kept contiguous beside the records: each record's final
// text lower-cased in one buffer (texts that are plain ASCII; the others go through the full
// Unicode test), the keys the filters compare (id, Power Mode, context, source) in flat arrays,
// and the totals the home screen shows. A search streams through the buffer instead of following
// every record to its text, which costs one cache miss per record.
//
// An index describes the list it was built from, position by position; the record store keeps
// one for its history (CoreDataManager::historyIndex()), read from the store's rows a batch at a
// time (or from the list when that is held), so that a large history is searched, filtered and
// counted without keeping its records: each position keeps the key of the row it came from, and
// a record is read again from there when it is shown. A change the store makes itself is
// followed in place (insert, erase): each position keeps the time its row is ordered by, so a
// row's place is found as a full read would find it, newest first and, at equal times, in row
// order.

#include "app/persistence/MemoryTier.h"
#include "core/models/TranscriptionRecord.h"
#include "platform/text/Dates.h"
#include "platform/UUID.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

class HistoryIndex {
public:
  // The home screen's figures of a history.
  struct Totals {
    std::int64_t records = 0;
    double seconds = 0;  // recorded time, summed
    std::int64_t words = 0;
    bool operator==(const Totals&) const = default;
  };

  // What the usage and cost figures read of a record: its time, provider and costs (the parts
  // of its breakdown; `all` is the breakdown's total, else the estimate, else 0).
  struct Usage {
    platform::Date timestamp{};
    AIProvider provider = AIProvider::openAI;
    bool hasBreakdown = false;
    double all = 0, transcription = 0, formatting = 0, powerMode = 0, translation = 0, prediction = 0;
    std::int64_t storedWords = 0;  // the breakdown's word count, 0 without one
    bool operator==(const Usage&) const = default;
  };
  static Usage usageOf(const TranscriptionRecord& record);

  // What the index keeps of one record: read from the record, or straight from its stored form
  // (HistoryEntryReader), which gives the same.
  struct Entry {
    platform::UUID id;
    std::optional<platform::UUID> powerModeId;
    std::optional<platform::UUID> contextId;
    TranscriptionSource source = TranscriptionSource::app;
    std::string text;  // the final text, as it is
    double seconds = 0;
    std::int64_t words = 0;
    Usage usage;
    std::uint8_t memoryWaits = 0;  // memoryWaitsOf the record's memory flags
    bool operator==(const Entry&) const = default;
    static Entry of(const TranscriptionRecord& record);
    static Entry of(TranscriptionRecord&& record);  // the same, the text moved over
  };
  // The memory tiers a record with these flags waits for (switched on, not taken in yet).
  static std::uint8_t memoryWaitsOf(bool globalEnabled, bool usedForGlobal, bool contextEnabled, bool usedForContext,
                                    bool powerModeEnabled, bool usedForPowerMode);

  HistoryIndex() = default;
  explicit HistoryIndex(const std::vector<TranscriptionRecord>& history);

  // One row of the store's history as a read of the whole index takes it: its key, its
  // timestamp and id columns, and what the index keeps of its record (none: no readable record).
  struct Row {
    std::int64_t key = 0;
    std::optional<platform::Date> timestamp;
    std::optional<platform::UUID> id;
    std::optional<Entry> entry;
  };
  // The index of the rows (the parts' rows one after the other: row order) in the order a fetch
  // of the history lists them: stably by timestamp, newest first (rows without one last), one
  // per id (the first in that order), unreadable rows left out (their keys go to `unreadable`,
  // in row order). The same as adding the rows' entries one by one in that order, built side by
  // side on up to `threads` threads of the shared pool; the parts' rows are used up.
  static HistoryIndex ofRows(std::vector<std::vector<Row>>& parts, std::vector<std::int64_t>& unreadable, std::size_t threads);
  // The totals that index of the rows has (the recorded time summed in row order, so it may
  // differ from the index's in its last bits), without ordering or building it: summed side by
  // side per part, the few rows whose id may be met twice set aside and the first of each id in
  // the fetch's order taken from those. What a read shows before its index is built.
  static Totals totalsOfRows(const std::vector<std::vector<Row>>& parts, std::size_t threads);

  // Adds a record at the end, with the key of the store row it was read from (0: none) and the
  // time the row is ordered by (its record's timestamp when none is given).
  void add(const TranscriptionRecord& record, std::int64_t rowKey = 0, std::optional<platform::Date> orderedAt = {});
  // The same with what the index keeps of the record (its time: `entry.usage.timestamp`).
  void add(Entry entry, std::int64_t rowKey = 0, std::optional<platform::Date> orderedAt = {});
  // Puts a record in at `position` (at most size()), the later ones moving up by one.
  void insert(std::size_t position, const TranscriptionRecord& record, std::int64_t rowKey,
              std::optional<platform::Date> orderedAt = {});
  // Takes the record at `position` out, the later ones moving down by one.
  void erase(std::size_t position);
  // Takes out the records of these row keys (keys it does not hold are passed over) in one pass,
  // the rest keeping their order; gives the positions they had, ascending.
  std::vector<std::size_t> eraseRows(const std::vector<std::int64_t>& rowKeys);
  // Where a row ordered at `orderedAt` with key `rowKey` belongs among the positions: after every
  // newer one and, at the same time, after every one of a smaller key.
  std::size_t placeFor(std::optional<platform::Date> orderedAt, std::int64_t rowKey) const;
  // The position holding the row of this key, if any.
  std::optional<std::size_t> positionOfRow(std::int64_t rowKey) const;
  void reserve(std::size_t records);

  // A record's stored word count, else its text's pieces between U+0020 spaces.
  static std::int64_t words(const TranscriptionRecord& record);
  static Totals totalsOf(const std::vector<TranscriptionRecord>& history);

  std::size_t size() const { return ids_.size(); }
  const Totals& totals() const { return totals_; }
  const platform::UUID& id(std::size_t position) const { return ids_[position]; }
  const std::optional<platform::UUID>& powerModeId(std::size_t position) const { return powerModes_[position]; }
  const std::optional<platform::UUID>& contextId(std::size_t position) const { return contexts_[position]; }
  TranscriptionSource source(std::size_t position) const { return sources_[position]; }
  const Usage& usage(std::size_t position) const { return usage_[position]; }
  double duration(std::size_t position) const { return seconds_[position]; }
  std::int64_t wordsAt(std::size_t position) const { return words_[position]; }
  std::int64_t rowKey(std::size_t position) const { return rowKeys_[position]; }
  // The record has the tier's memory switched on and has not been taken into it yet: the part of
  // isPendingForMemory that is not the context's or Power Mode's id.
  bool waitsForMemory(std::size_t position, MemoryTier tier) const { return (memory_[position] & memoryBit(tier)) != 0; }
  // The position of the record with this id, if any.
  std::optional<std::size_t> positionOf(const platform::UUID& id) const;

  // Per position: 1 when the record's final text contains `term` caselessly (an empty term is
  // in every text). A text beyond ASCII, or any text for a term beyond ASCII, is compared by the
  // full Unicode rule; the index holds every text it needs for that.
  std::vector<char> textMatches(std::string_view term) const;

  // Equal when they list the same records in the same order with the same keys, texts and totals.
  bool operator==(const HistoryIndex& other) const;
  // The same; `history` (the list the index was built from) is not needed any more.
  std::vector<char> textMatches(const std::vector<TranscriptionRecord>& history, std::string_view term) const {
    (void)history;
    return textMatches(term);
  }

private:
  // The texts are kept in the order they came in, not in position order: an insert appends its
  // text, an erase marks its text gone (kGone), and the buffers are compacted when most of them
  // is gone.
  std::string lowered_;                      // the ASCII texts, lower-cased, each ended by a NUL
  std::vector<std::size_t> asciiStarts_;     // where each of them starts in `lowered_`
  std::vector<std::size_t> asciiPositions_;  // and its record's position (kGone: erased)
  std::vector<std::size_t> notASCII_;        // the positions whose text is not plain ASCII (or holds a NUL)
  std::vector<std::string> otherTexts_;      // and their texts as they are
  std::size_t goneTexts_ = 0;                // texts marked kGone in either
  static constexpr std::size_t kGone = static_cast<std::size_t>(-1);
  void putText(std::size_t position, std::string text);
  void shiftTexts(std::size_t from, std::ptrdiff_t by);
  void compactTexts();
  std::string_view textAt(std::size_t position) const;
  void sumTotals();
  std::vector<platform::Date> orderedAt_;    // per position: the time its row is ordered by (min: none)
  std::vector<double> seconds_;              // per position: its record's duration
  std::vector<std::int64_t> words_;          // and its words
  std::vector<Usage> usage_;                 // and its usage figures
  // Per position: where its text is, in asciiStarts_ or (with kOtherText) in notASCII_.
  std::vector<std::uint32_t> textSlots_;
  static constexpr std::uint32_t kOtherText = 0x8000'0000U;
  std::vector<std::int64_t> rowKeys_;
  std::vector<std::uint8_t> memory_;  // per position: the tiers it waits for, by memoryBit
  static std::uint8_t memoryBit(MemoryTier tier) { return static_cast<std::uint8_t>(1U << static_cast<unsigned>(tier)); }
  std::vector<platform::UUID> ids_;
  std::vector<std::optional<platform::UUID>> powerModes_;
  std::vector<std::optional<platform::UUID>> contexts_;
  std::vector<TranscriptionSource> sources_;
  Totals totals_;
};

}  // namespace orvale
