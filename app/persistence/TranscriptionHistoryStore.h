#pragma once
// What the settings store needs of the dictation history: the records newest first, and
// deleting, clearing and rewriting them by id, and word when a record was removed or rewritten
// by anyone (the copy the keyboard reads must follow). The record store implements it; tests
// and benchmarks use the in-memory form.

#include "core/models/TranscriptionRecord.h"
#include "platform/Signal.h"
#include "platform/UUID.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace orvale {

class TranscriptionHistoryStore {
public:
  virtual ~TranscriptionHistoryStore() = default;
  // Newest first: every record, for a caller that needs them all.
  virtual std::vector<TranscriptionRecord> transcriptionHistory() const = 0;
  // The newest `count` records, and the records of one conversation context (newest first): a
  // store that keeps an index reads only those.
  virtual std::vector<TranscriptionRecord> recentTranscriptions(std::size_t count) const {
    auto all = transcriptionHistory();
    if (all.size() > count) all.resize(count);
    return all;
  }
  virtual std::vector<TranscriptionRecord> transcriptionsInContext(const platform::UUID& contextId) const {
    auto all = transcriptionHistory();
    std::erase_if(all, [&](const TranscriptionRecord& r) { return r.contextId != contextId; });
    return all;
  }
  // How many records there are, and the ids of those made at or before `cutoff`, newest first:
  // a store that keeps an index answers without reading the records.
  virtual std::size_t transcriptionCount() const { return transcriptionHistory().size(); }
  virtual std::vector<platform::UUID> idsRecordedUpTo(platform::Date cutoff) const {
    std::vector<platform::UUID> ids;
    for (const auto& r : transcriptionHistory())
      if (r.timestamp <= cutoff) ids.push_back(r.id);
    return ids;
  }
  virtual void deleteTranscription(const platform::UUID& id) = 0;
  // Deletes the records of each id (ids no record carries are ignored), in one change where the
  // store can.
  virtual void deleteTranscriptions(const std::vector<platform::UUID>& ids) {
    for (const auto& id : ids) deleteTranscription(id);
  }
  virtual void clearHistory() = 0;
  // Deletes the records made at or before `cutoff`, then tells `done` how many went. At once
  // here; a store that reads its history at start may wait for that read and delete on another
  // thread, calling `done` later on its main loop.
  virtual void deleteRecordedUpTo(platform::Date cutoff, std::function<void(std::size_t removed)> done) {
    const auto before = transcriptionCount();
    deleteTranscriptions(idsRecordedUpTo(cutoff));
    const auto after = transcriptionCount();
    done(before > after ? before - after : 0);
  }
  // Replaces the stored record with the same id; nothing when there is none.
  virtual void updateTranscription(const TranscriptionRecord& record) = 0;
  // Called after records were deleted, cleared or rewritten, on the thread that changed them
  // (a saved new record is shared by whoever saved it). None by default.
  virtual platform::Connection onRecordsRemovedOrRewritten(std::function<void()>) { return {}; }
};

class InMemoryTranscriptionHistory final : public TranscriptionHistoryStore {
public:
  explicit InMemoryTranscriptionHistory(std::vector<TranscriptionRecord> newestFirst = {})
      : records_(std::move(newestFirst)) {}
  // A copy takes the records; the connections stay with the object they were made to.
  InMemoryTranscriptionHistory(const InMemoryTranscriptionHistory& other) : records_(other.records_) {}
  InMemoryTranscriptionHistory& operator=(const InMemoryTranscriptionHistory& other) {
    records_ = other.records_;
    return *this;
  }

  std::vector<TranscriptionRecord> transcriptionHistory() const override { return records_; }
  void deleteTranscription(const platform::UUID& id) override {
    std::erase_if(records_, [&](const TranscriptionRecord& r) { return r.id == id; });
    changed_->emit();
  }
  void clearHistory() override {
    records_.clear();
    changed_->emit();
  }
  void updateTranscription(const TranscriptionRecord& record) override {
    for (auto& r : records_)
      if (r.id == record.id) r = record;
    changed_->emit();
  }
  platform::Connection onRecordsRemovedOrRewritten(std::function<void()> f) override { return changed_->connect(std::move(f)); }

private:
  std::vector<TranscriptionRecord> records_;
  std::shared_ptr<platform::Signal<>> changed_ = std::make_shared<platform::Signal<>>();
};

}  // namespace orvale
