#pragma once
// What the history's readers scan, kept contiguous beside the records: each record's final
// text lower-cased in one buffer (texts that are plain ASCII; the others go through the full
// Unicode test), the keys the filters compare (id, Power Mode, context, source) in flat arrays,
// and the totals the home screen shows. A search streams through the buffer instead of following
// every record to its text, which costs one cache miss per record.
//
// An index describes the list it was built from, position by position; the record store keeps
// one for its history, built again after each change of the list (CoreDataManager::historyIndex()).

#include "core/models/TranscriptionRecord.h"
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

  HistoryIndex() = default;
  explicit HistoryIndex(const std::vector<TranscriptionRecord>& history);

  // A record's stored word count, else its text's pieces between U+0020 spaces.
  static std::int64_t words(const TranscriptionRecord& record);
  static Totals totalsOf(const std::vector<TranscriptionRecord>& history);

  std::size_t size() const { return ids_.size(); }
  const Totals& totals() const { return totals_; }
  const platform::UUID& id(std::size_t position) const { return ids_[position]; }
  const std::optional<platform::UUID>& powerModeId(std::size_t position) const { return powerModes_[position]; }
  const std::optional<platform::UUID>& contextId(std::size_t position) const { return contexts_[position]; }
  TranscriptionSource source(std::size_t position) const { return sources_[position]; }

  // Per position: 1 when the record's final text contains `term` caselessly (an empty term is
  // in every text). `history` is the list the index was built from; a text beyond ASCII, or
  // any text for a term beyond ASCII, is read from there and compared by the full Unicode rule.
  std::vector<char> textMatches(const std::vector<TranscriptionRecord>& history, std::string_view term) const;

private:
  std::string lowered_;                      // the ASCII texts in history order, lower-cased, each ended by a NUL
  std::vector<std::size_t> asciiStarts_;     // where each of them starts in `lowered_`
  std::vector<std::size_t> asciiPositions_;  // and its record's position
  std::vector<std::size_t> notASCII_;        // the positions whose text is not plain ASCII (or holds a NUL)
  std::vector<platform::UUID> ids_;
  std::vector<std::optional<platform::UUID>> powerModes_;
  std::vector<std::optional<platform::UUID>> contexts_;
  std::vector<TranscriptionSource> sources_;
  Totals totals_;
};

}  // namespace orvale
