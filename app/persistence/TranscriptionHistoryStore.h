#pragma once
// What the settings store needs of the dictation history: the records newest first, and
// deleting, clearing and rewriting them by id. The record store implements it; tests and
// benchmarks use the in-memory form.

#include "core/models/TranscriptionRecord.h"
#include "platform/UUID.h"

#include <algorithm>
#include <vector>

namespace orvale {

class TranscriptionHistoryStore {
public:
  virtual ~TranscriptionHistoryStore() = default;
  // Newest first.
  virtual std::vector<TranscriptionRecord> transcriptionHistory() const = 0;
  virtual void deleteTranscription(const platform::UUID& id) = 0;
  virtual void clearHistory() = 0;
  // Replaces the stored record with the same id; nothing when there is none.
  virtual void updateTranscription(const TranscriptionRecord& record) = 0;
};

class InMemoryTranscriptionHistory final : public TranscriptionHistoryStore {
public:
  explicit InMemoryTranscriptionHistory(std::vector<TranscriptionRecord> newestFirst = {})
      : records_(std::move(newestFirst)) {}

  std::vector<TranscriptionRecord> transcriptionHistory() const override { return records_; }
  void deleteTranscription(const platform::UUID& id) override {
    std::erase_if(records_, [&](const TranscriptionRecord& r) { return r.id == id; });
  }
  void clearHistory() override { records_.clear(); }
  void updateTranscription(const TranscriptionRecord& record) override {
    for (auto& r : records_)
      if (r.id == record.id) r = record;
  }

private:
  std::vector<TranscriptionRecord> records_;
};

}  // namespace orvale
