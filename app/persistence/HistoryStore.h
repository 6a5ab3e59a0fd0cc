#pragma once
// The dictation history in the record store: its read, its pages, the index of the times, the
// search and the totals behind the History tab and the statistics, the rows that cannot be
// read, and the history's writes. The record manager (CoreDataManager.h) holds one and publishes
// its list and its version to the screens; this store fills and moves them.
//
// The history, which can be large, is not kept whole unless a caller asks for the whole list:
// its index (ids, the keys the filters compare, the texts a search reads, the totals, each
// record's costs and row) is read at start on the shared pool rather than before the first
// screen, the rows read side by side on the store's read-only connections and what the index
// keeps of each record read from its JSON (HistoryEntryReader); the records the History tab
// shows are read from their rows as they are shown, a page of neighbours at a time, a few pages
// kept. Until the start's read is in, the tab lists the store's rows themselves, newest first
// through the store's index of the rows' times (newest saved first while an older file gains
// that index on the pool), a page at a time; a change meanwhile has the read made again on the
// pool rather than waited for on the main loop. The whole list is read at its first read and
// from then on kept. A save, an edit or a delete made here is followed in the index (and the
// list when held) in place when it was the store's one write since they were read (the store
// counts its writes in the file); after any other write (another device's records, another
// program on the same file) they are read again.
//
// Rows whose blob is absent or unreadable are skipped, never deleted; they are counted and
// logged (unreadableHistoryRecords()), so the History tab can say so. The list holds one record
// per id (the first by time); saving a record replaces the row of its id; deleting removes
// every row of the id. Main loop only; nothing here throws.

#include "app/persistence/HistoryIndex.h"
#include "app/persistence/MemoryTier.h"
#include "app/persistence/TranscriptionHistoryStore.h"
#include "core/models/LogEntry.h"
#include "core/models/TranscriptionRecord.h"
#include "platform/Published.h"
#include "platform/Signal.h"
#include "platform/UUID.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class PersistenceController;

namespace platform {
class ManagedObject;
}  // namespace platform

class HistoryStore {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;

  struct Dependencies {
    PersistenceController* persistence = nullptr;  // required
    boost::asio::any_io_executor executor;         // the main loop; required
    Logger log;                                    // required
    // The published values this store fills and moves (the record manager's): the whole
    // history newest first, read at its first read; and its version, moved on at every change of
    // the history and when the start's read is in.
    platform::Published<std::vector<TranscriptionRecord>>* list = nullptr;
    platform::Published<std::uint64_t>* version = nullptr;
  };

  // Reads nothing yet: start() begins the start's read.
  explicit HistoryStore(Dependencies deps);
  // A read or a delete that has begun on the pool ends first.
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Takes the totals the store keeps and begins the start's read on the shared pool.
  void start();
  // Reads the history again (a failed fetch is logged and keeps the list as it was).
  void load();

  // The index of the history as it is now, position by position as the list lists it (the list
  // itself is not read for it). Valid until the next change of the history.
  const HistoryIndex& historyIndex();
  // The record at a position of historyIndex(), read from its row (with the page of records
  // around it) unless the whole list is held; nothing past the end or for a row that is gone.
  std::optional<TranscriptionRecord> historyRecord(std::size_t position);
  std::optional<TranscriptionRecord> historyRecord(const platform::UUID& id);
  // The start's read is still on its way and nothing has taken it: historyIndex() would wait for
  // it now. Answers at once; a screen that must not wait shows that it is loading and draws
  // again at the version's change, which announces the read's arrival.
  bool isHistoryArriving() const;
  // Completes once the start's read is in (at once when it is), without holding the main loop
  // meanwhile.
  boost::asio::awaitable<void> untilHistoryIsIn();
  // Runs `run` once the start's read is in: now when it is, else on the main loop after its
  // arrival (not at all when the store goes first).
  void whenHistoryIsIn(std::function<void()> run);
  // While the start's read is on its way (isHistoryArriving()): the store's history rows newest
  // first by their time, read a page at a time as they are asked for, none of the rest decoded.
  // How many there are (rows without a readable record and copies of an id, which the read
  // leaves out, included), and the record at a position (none for a row without one).
  std::size_t arrivingHistoryCount();
  std::optional<TranscriptionRecord> arrivingHistoryRecord(std::size_t position);
  // How many history rows the last full read found without a readable record (the blob absent or
  // damaged): they are kept in the store, left out of the history and logged when found.
  std::size_t unreadableHistoryRecords() const;
  // The newest `count` records (while the start's read is on its way, from the store's rows
  // without waiting for it), and those of one conversation context, through the index.
  std::vector<TranscriptionRecord> recentHistory(std::size_t count);
  std::vector<TranscriptionRecord> historyInContext(const platform::UUID& contextId);
  // The newest `count` records whose position `keeps` answers true for, through the index.
  std::vector<TranscriptionRecord> recentHistory(std::size_t count, const std::function<bool(const HistoryIndex&, std::size_t)>& keeps);
  // The records still to be taken into a memory (isPendingForMemory), newest first, until
  // `more` answers false for one: only those are read from their rows.
  void forEachPendingForMemory(MemoryTier tier, const std::optional<platform::UUID>& contextId,
                               const std::optional<platform::UUID>& powerModeId,
                               const std::function<bool(const TranscriptionRecord&)>& more);
  // The home screen's figures. While the start's read is on its way they are those the store
  // keeps beside the rows, worked out at the last full read of them, or nothing when a write of
  // rows came since.
  std::optional<HistoryIndex::Totals> historyTotals();

  // Stores the record in place of any row of its id. True once the record is in the store file.
  bool saveTranscription(const TranscriptionRecord& record);
  void deleteTranscription(const platform::UUID& id);
  // Removes every row of each id in one change, followed in the index as a save is; ids no row
  // carries are ignored. The rows are deleted in the store by id, none of them read, unless the
  // context holds unsaved changes (then through the context, as they are).
  void deleteTranscriptions(const std::vector<platform::UUID>& ids);
  // Removes every history row (in the store, none of them read, as above); the list is empty
  // afterwards even when the change fails.
  void clearHistory();
  // Removes the records made at or before `cutoff` and tells `done` (on the main loop) how many
  // went. Asked while the start's read is on its way, it waits for that read's arrival without
  // holding the main loop; the rows are deleted on the shared pool.
  void deleteRecordedUpTo(platform::Date cutoff, std::function<void(std::size_t removed)> done);
  // Rewrites the blob of every row of the record's id (memory marks); nothing when none.
  void updateTranscription(const TranscriptionRecord& record);

  // Saves the context's rows of other entities: the history's index stays that of the store.
  bool saveBesideHistory();

  // The history as the settings store sees it.
  TranscriptionHistoryStore& settingsView() { return settingsView_; }

private:
  class SettingsView final : public TranscriptionHistoryStore {
  public:
    explicit SettingsView(HistoryStore& store) : store_(store) {}
    std::vector<TranscriptionRecord> transcriptionHistory() const override { return store_.list_.get(); }
    std::vector<TranscriptionRecord> recentTranscriptions(std::size_t count) const override { return store_.recentHistory(count); }
    std::vector<TranscriptionRecord> transcriptionsInContext(const platform::UUID& contextId) const override {
      return store_.historyInContext(contextId);
    }
    std::size_t transcriptionCount() const override { return store_.historyIndex().size(); }
    std::vector<platform::UUID> idsRecordedUpTo(platform::Date cutoff) const override {
      std::vector<platform::UUID> ids;
      const auto& index = store_.historyIndex();
      for (std::size_t i = 0; i < index.size(); ++i)
        if (index.usage(i).timestamp <= cutoff) ids.push_back(index.id(i));
      return ids;
    }
    void deleteTranscription(const platform::UUID& id) override { store_.deleteTranscription(id); }
    void deleteTranscriptions(const std::vector<platform::UUID>& ids) override { store_.deleteTranscriptions(ids); }
    void clearHistory() override { store_.clearHistory(); }
    void deleteRecordedUpTo(platform::Date cutoff, std::function<void(std::size_t)> done) override {
      store_.deleteRecordedUpTo(cutoff, std::move(done));
    }
    void updateTranscription(const TranscriptionRecord& record) override { store_.updateTranscription(record); }
    platform::Connection onRecordsRemovedOrRewritten(std::function<void()> f) override {
      return store_.removedOrRewritten_.connect(std::move(f));
    }

  private:
    HistoryStore& store_;
  };
  struct HistoryRead;
  struct PoolWork;
  struct ArrivalWait;

  void log(std::string message, LogEntry::LogLevel level) const;
  // Deletes every row of the ids through the context, with whatever it holds unsaved.
  void deleteThroughContext(const std::vector<platform::UUID>& ids);
  // Deletes the given history rows in one save, then reloads the history.
  void removeRows(const std::vector<std::shared_ptr<platform::ManagedObject>>& rows);
  // History rows can be deleted in the store itself: it is loaded and the context holds nothing
  // unsaved that a delete there would pass by.
  bool deletesInStore();
  // After history rows (`removed`, keys) were deleted in the store in one change from generation
  // `before`: the index follows, or the history is read again; the removal is announced.
  void historyRowsDeleted(std::uint64_t before, const std::vector<std::int64_t>& removed);
  // The start's read is taken or set aside: what waited for it runs (posted to the main loop).
  void historyReadSettled();
  // The history read of the start: begun on the pool, taken when it is in or when the list is read first.
  void startHistoryRead();
  void historyReadArrived(const std::shared_ptr<HistoryRead>& read);
  // The totals the start's read counted before building its index: the home screen's figures
  // meanwhile.
  void historyTotalsCounted(const std::shared_ptr<HistoryRead>& read, const HistoryIndex::Totals& totals, std::uint64_t generation);
  // The store's history changed while the start's read is pending and nobody holds the history:
  // the read is made again on the pool (now, or once the one under way is in), not waited for.
  void rereadHistoryBeside();
  void fillHistory(std::vector<TranscriptionRecord>& list);
  std::vector<std::optional<TranscriptionRecord>> readArrivingPage(std::size_t page, std::size_t count);
  // The store's rows shown meanwhile changed: read again when next asked for, and announced.
  void arrivingChanged();
  // The rows a full read found without a readable record (logged when their number changes).
  void setUnreadableRows(std::vector<std::int64_t> rows);
  // The whole list as a load publishes it; nothing when the read failed (logged).
  std::optional<std::vector<TranscriptionRecord>> readHistoryList(std::optional<HistoryIndex>* index = nullptr);
  // Holds `index` (when there is one) as the history's, read at the store's `generation`.
  void takeHistoryIndex(std::optional<HistoryIndex> index, std::uint64_t generation);
  // The key of a history row in the file; none for a row not saved yet.
  std::optional<std::int64_t> historyRowKey(const platform::ManagedObject& row);
  // After a save of history rows this store made: the index (and the list when held) follows
  // it in place — the rows of `removedRows` taken out, `put` (on its row `putRow`) put in at its
  // place — when the save was the store's one write since the index was read, else false and
  // nothing is changed (the caller reads the history again).
  bool followHistoryChange(std::uint64_t before, const std::vector<std::int64_t>& removedRows,
                           const std::optional<TranscriptionRecord>& put, std::optional<std::int64_t> putRow);
  // After a change of the whole list: the index and the pages go, the change is announced.
  void historyRowsChanged();
  std::vector<std::optional<TranscriptionRecord>> readHistoryPage(std::size_t page);
  // The store's generation, 0 when it is not loaded or cannot be read.
  std::uint64_t storeGeneration();
  // The figures the store keeps, when they are those of its rows as they are now.
  void readKeptTotals();
  // Keeps the list's figures in the store as those of the generation the list was read at.
  void keepHistoryTotals(const HistoryIndex::Totals& totals, std::uint64_t generation);

  PersistenceController& persistence_;
  boost::asio::any_io_executor executor_;
  Logger log_;
  platform::Published<std::vector<TranscriptionRecord>>& list_;
  platform::Published<std::uint64_t>& version_;
  SettingsView settingsView_{*this};

  std::shared_ptr<HistoryRead> historyRead_;  // the start's read of the history
  bool historyReadPending_ = false;            // that read is neither taken nor set aside yet
  bool rereadWanted_ = false;                  // the store changed while the read was under way
  // While it is pending: the store's history rows, their number and pages of them by date.
  std::optional<std::size_t> arrivingCount_;
  std::list<std::pair<std::size_t, std::vector<std::optional<TranscriptionRecord>>>> arrivingPages_;
  std::vector<std::int64_t> unreadableRows_;  // keys of the rows without a readable record (0: not known)
  std::optional<HistoryIndex> historyIndex_;   // of the history as it is; none after a change
  // The store's generation historyIndex_ was read at or has followed to; 0: not known, so no
  // change is followed in place.
  std::uint64_t historyIndexGeneration_ = 0;
  bool followingInPlace_ = false;  // the list's change is one the index has followed already
  // Decoded records by page of the index, the most recently used first.
  std::list<std::pair<std::size_t, std::vector<std::optional<TranscriptionRecord>>>> historyPages_;
  std::optional<HistoryIndex::Totals> keptTotals_;  // the store's figures, until the list is in
  std::vector<std::function<void()>> afterHistoryRead_;  // run once the start's read is in
  std::shared_ptr<ArrivalWait> arrivalWait_;             // woken when it is
  std::vector<std::shared_ptr<PoolWork>> poolWork_;     // deletes on the pool, ended before the store
  platform::ScopedConnection historyChanged_;
  platform::Signal<> removedOrRewritten_;  // after a delete, a clear or an update
  std::shared_ptr<HistoryStore*> alive_;
};

}  // namespace orvale
