#pragma once
// What the dictation orchestrators need of the record store: the history (newest first) and
// storing one new record. The app's record store serves it; tests use the in-memory form.

#include "app/persistence/TranscriptionHistoryStore.h"

#include <functional>
#include <optional>
#include <string>

namespace orvale {

class DictationRecordStore : public TranscriptionHistoryStore {
public:
  // Stores the record as the newest; never fails the caller. True once the record is stored
  // (a caller that replaces another record deletes that one only then).
  virtual bool saveTranscription(const TranscriptionRecord& record) = 0;
  // Why the last save failed, in words for the user (a dictation says it was not kept);
  // nothing after a save that worked.
  virtual std::optional<std::string> lastSaveFailure() const { return std::nullopt; }
};

class InMemoryDictationRecords final : public DictationRecordStore {
public:
  std::vector<TranscriptionRecord> transcriptionHistory() const override { return store_.transcriptionHistory(); }
  void deleteTranscription(const platform::UUID& id) override { store_.deleteTranscription(id); }
  void clearHistory() override { store_.clearHistory(); }
  void updateTranscription(const TranscriptionRecord& record) override { store_.updateTranscription(record); }
  bool saveTranscription(const TranscriptionRecord& record) override {
    auto all = store_.transcriptionHistory();
    all.insert(all.begin(), record);
    store_ = InMemoryTranscriptionHistory(std::move(all));
    return true;
  }

private:
  InMemoryTranscriptionHistory store_;
};

class CoreDataManager;

// The app's record store as the orchestrators see it.
class CoreDataRecordStore final : public DictationRecordStore {
public:
  explicit CoreDataRecordStore(CoreDataManager& manager) : manager_(manager) {}
  // Over CoreDataManager::shared().
  static CoreDataRecordStore& shared();

  std::vector<TranscriptionRecord> transcriptionHistory() const override;
  std::vector<TranscriptionRecord> recentTranscriptions(std::size_t count) const override;
  std::vector<TranscriptionRecord> transcriptionsInContext(const platform::UUID& contextId) const override;
  void deleteTranscription(const platform::UUID& id) override;
  void clearHistory() override;
  void updateTranscription(const TranscriptionRecord& record) override;
  bool saveTranscription(const TranscriptionRecord& record) override;
  std::optional<std::string> lastSaveFailure() const override;

private:
  CoreDataManager& manager_;
};

// Puts a text on the general pasteboard.
using PasteboardWriter = std::function<void(const std::string& text)>;

// The app group's general pasteboard.
PasteboardWriter generalPasteboard();

}  // namespace orvale
