#pragma once
// Reads what the history's index keeps of a record (HistoryIndex::Entry) straight from the
// record's stored JSON, without building the record: a large history's start reads its index
// this way, many times faster than decoding every record in full.
//
// It answers only when it is sure: the text must be a record the full decoding reads (every
// key the record's reading requires, of the types and raw values it takes, also in the parts
// the index does not keep), and the entry is then the one HistoryIndex::Entry::of gives for the
// decoded record. Anything it does not follow to the end (damaged JSON, a key twice, a number
// that two parsers could read apart) gets no answer, and the caller decodes that record in full,
// so a row counts as readable exactly when its record decodes.
//
// One reader per thread: it keeps its parser's buffers from one record to the next.

#include "app/persistence/HistoryIndex.h"

#include <memory>
#include <optional>
#include <string_view>

namespace orvale {

class HistoryEntryReader {
public:
  HistoryEntryReader();
  ~HistoryEntryReader();
  HistoryEntryReader(const HistoryEntryReader&) = delete;
  HistoryEntryReader& operator=(const HistoryEntryReader&) = delete;

  // The entry of the record stored as `json`, when this reader is sure of it; none otherwise.
  std::optional<HistoryIndex::Entry> tryRead(std::string_view json);
  // The entry, decoding the record in full where tryRead() gives none; none for a text that is
  // no readable record.
  std::optional<HistoryIndex::Entry> read(std::string_view json);

private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};

}  // namespace orvale
