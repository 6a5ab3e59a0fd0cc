#include "app/persistence/HistoryStore.h"

#include "app/persistence/HistoryEntryReader.h"
#include "app/persistence/OrvaleModel.h"
#include "app/persistence/PersistenceController.h"
#include "app/persistence/StoredRecords.h"
#include "core/LogSanitizer.h"
#include "platform/Mutex.h"
#include "platform/SplitWork.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace orvale {

namespace asio = boost::asio;
using Level = LogEntry::LogLevel;
using platform::ManagedObject;
using stored::blobOf;
using stored::idEquals;
using stored::recordOf;

namespace {

// Rows a run of the history's decoding takes: enough that handing it to another thread pays.
constexpr std::size_t kHistoryRowsPerRun = 2048;
// Rows read from the store at a time: the store is free for the main loop between batches, and
// no more than a batch's blobs are held at once.
constexpr std::size_t kHistoryRowsPerBatch = 8192;

// The start's read decodes on half the cores: the other half serve the first page meanwhile.
std::size_t historyReadRuns(std::size_t rows) {
  return platform::runsFor(rows, kHistoryRowsPerRun, std::max(1u, std::thread::hardware_concurrency() / 2));
}

// Where the history entity keeps what a read of it needs.
struct HistoryColumns {
  const platform::EntityDescription* entity;
  std::size_t timestamp, blob, id;

  explicit HistoryColumns(platform::ObjectStore& store) : entity(store.model().entity(TranscriptionRecordEntity::entityName)) {
    if (entity == nullptr) throw std::invalid_argument("The model has no history entity");
    const auto at = [this](std::string_view name) {
      const auto index = entity->indexOf(name);
      if (!index) throw std::invalid_argument("The history entity has no attribute " + std::string(name));
      return *index;
    };
    timestamp = at(TranscriptionRecordEntity::timestamp.name);
    blob = at(TranscriptionRecordEntity::jsonData.name);
    id = at(TranscriptionRecordEntity::id.name);
  }
};

// One history row as a full read orders it: its timestamp and id columns, and what the reader
// made of its record (none: no readable record).
struct HistoryRowPlace {
  platform::AttributeValue timestamp;
  std::optional<platform::UUID> id;
  std::size_t taken = 0;
  bool readable = false;
};

// Reads every history row a batch at a time in row order, decoding each batch's blobs side by
// side on the pool, and hands each readable record with its row's key and the time it is ordered
// by (none: no timestamp) to `take` (in row order, on the calling thread), which gives where it
// put it. Then the places in the order the main context's fetch lists them (stably by
// timestamp, newest first), one per id (the first in that order, as the history keeps no change
// time), unreadable rows left out: their keys go to `unreadable`.
template <class Take>
std::vector<std::size_t> readHistoryRows(platform::ObjectStore& store, Take&& take, std::vector<std::int64_t>* unreadable) {
  const HistoryColumns columns(store);
  std::vector<HistoryRowPlace> places;
  std::int64_t after = 0;
  for (;;) {
    auto rows = store.fetchRowsAfter(*columns.entity, after, kHistoryRowsPerBatch);
    if (rows.empty()) break;
    after = rows.back().key;
    std::vector<std::optional<TranscriptionRecord>> records(rows.size());
    const std::size_t runs = historyReadRuns(rows.size());
    const std::size_t perRun = (rows.size() + runs - 1) / runs;
    platform::splitOverPool(runs, [&](std::size_t run) {
      const std::size_t end = std::min(rows.size(), (run + 1) * perRun);
      for (std::size_t i = run * perRun; i < end; ++i)
        if (const auto* bytes = std::get_if<platform::Bytes>(&rows[i].values[columns.blob])) records[i] = recordOf<TranscriptionRecord>(*bytes);
    });
    for (std::size_t i = 0; i < rows.size(); ++i) {
      HistoryRowPlace place;
      place.timestamp = std::move(rows[i].values[columns.timestamp]);
      if (const auto* v = std::get_if<platform::UUID>(&rows[i].values[columns.id])) place.id = *v;
      if (!records[i] && unreadable != nullptr) unreadable->push_back(rows[i].key);
      if (records[i]) {
        place.readable = true;
        const auto* orderedAt = std::get_if<platform::Date>(&place.timestamp);
        place.taken = take(std::move(*records[i]), rows[i].key, orderedAt != nullptr ? std::optional(*orderedAt) : std::nullopt);
      }
      places.push_back(std::move(place));
    }
    if (rows.size() < kHistoryRowsPerBatch) break;
  }
  std::vector<std::size_t> order(places.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return platform::valueLess(places[b].timestamp, places[a].timestamp); });
  std::vector<std::size_t> listed;
  listed.reserve(order.size());
  std::unordered_set<platform::UUID> seen;
  seen.reserve(order.size());
  for (auto i : order) {
    const auto& place = places[i];
    if (!place.readable) continue;
    if (place.id && !seen.insert(*place.id).second) continue;
    listed.push_back(place.taken);
  }
  return listed;
}

// The history as the main context's fetch lists it, read straight from the store, which any
// thread may use; with its index when `index` is given.
std::vector<TranscriptionRecord> readHistoryFromStore(platform::ObjectStore& store, HistoryIndex* index,
                                                      std::vector<std::int64_t>* unreadable) {
  std::vector<TranscriptionRecord> decoded;
  std::vector<std::pair<std::int64_t, std::optional<platform::Date>>> rowsOf;  // per decoded record
  const auto listed = readHistoryRows(
      store,
      [&](TranscriptionRecord&& r, std::int64_t key, std::optional<platform::Date> orderedAt) {
        decoded.push_back(std::move(r));
        if (index != nullptr) rowsOf.emplace_back(key, orderedAt);
        return decoded.size() - 1;
      },
      unreadable);
  std::vector<TranscriptionRecord> list;
  list.reserve(listed.size());
  if (index != nullptr) {
    *index = {};
    index->reserve(listed.size());
  }
  for (auto i : listed) {
    if (index != nullptr) index->add(decoded[i], rowsOf[i].first, rowsOf[i].second);
    list.push_back(std::move(decoded[i]));
  }
  return list;
}

// The history's index as that list lists it (the history as the main context's fetch lists it),
// without keeping a record, and the store's generation the rows were read at (none: the store
// was written while they were read, so they are no history of one generation).
struct HistoryIndexRead {
  HistoryIndex index;
  std::optional<std::uint64_t> generation;
  std::vector<std::int64_t> unreadable;  // the rows without a readable record, in row order
};

// One history row as the index's read orders it (HistoryIndex::ofRows orders them and builds
// the index on the read's threads).
using HistoryIndexRow = HistoryIndex::Row;
std::size_t historyReadThreads();
HistoryIndex indexOfRows(std::vector<std::vector<HistoryIndexRow>>& parts, std::vector<std::int64_t>& unreadable) {
  return HistoryIndex::ofRows(parts, unreadable, historyReadThreads());
}

// The start's read decodes on half of the processors this process may use: the other half
// serve the start and its first page meanwhile. (On every processor but one the figures came a
// quarter of a second sooner at a million records, but the first page and the History tab's
// first rows a quarter and a tenth of a second later.)
std::size_t historyReadThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int usable = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : static_cast<int>(std::thread::hardware_concurrency());
  return static_cast<std::size_t>(std::max(1, usable / 2));
}

// The index read the same way as readHistoryFromStore reads the list, without decoding a
// record: the rows are read side by side on the store's read-only connections and what the
// index keeps of each record is read from its JSON (HistoryEntryReader), a record decoded in
// full only where that reader is not sure. `counted`, when given, is told the totals of that
// index and their generation as soon as the rows are read, before the index is built from them.
using HistoryTotalsCounted = std::function<void(const HistoryIndex::Totals&, std::uint64_t generation)>;
HistoryIndexRead readHistoryIndexFromStore(platform::ObjectStore& store, const HistoryTotalsCounted& counted = {}) {
  const HistoryColumns columns(store);
  const std::vector<std::string> attributes{std::string(TranscriptionRecordEntity::timestamp.name),
                                            std::string(TranscriptionRecordEntity::id.name),
                                            std::string(TranscriptionRecordEntity::jsonData.name)};
  const std::size_t threads = historyReadThreads();
  // More parts than threads, so that a thread the machine holds up leaves its share to the others.
  const std::size_t parts = threads * 4;
  std::vector<std::vector<HistoryIndexRow>> read(parts);
  HistoryIndexRead out;
  try {
    std::vector<std::unique_ptr<HistoryEntryReader>> readers(parts);
    out.generation = store.scanRows(*columns.entity, attributes, parts, threads, [&](std::size_t part, const platform::ObjectStore::RowView& r) {
      auto& reader = readers[part];
      if (!reader) reader = std::make_unique<HistoryEntryReader>();
      HistoryIndexRow row;
      row.key = r.key;
      if (const auto* t = std::get_if<platform::Date>(&r.values[0])) row.timestamp = *t;
      if (const auto* id = std::get_if<platform::UUID>(&r.values[1])) row.id = *id;
      if (r.data[2]) row.entry = reader->read(*r.data[2]);
      read[part].push_back(std::move(row));
    });
  } catch (const platform::ObjectStoreError&) {
    // The store's own connection, a batch at a time, as the list is read.
    read.assign(1, {});
    const auto generation = store.generation();
    HistoryEntryReader reader;
    std::int64_t after = 0;
    for (;;) {
      auto rows = store.fetchRowsAfter(*columns.entity, after, kHistoryRowsPerBatch);
      for (auto& r : rows) {
        HistoryIndexRow row;
        row.key = r.key;
        if (const auto* t = std::get_if<platform::Date>(&r.values[columns.timestamp])) row.timestamp = *t;
        if (const auto* id = std::get_if<platform::UUID>(&r.values[columns.id])) row.id = *id;
        if (const auto* bytes = std::get_if<platform::Bytes>(&r.values[columns.blob]))
          row.entry = reader.read(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        read[0].push_back(std::move(row));
      }
      if (rows.size() < kHistoryRowsPerBatch) break;
      after = rows.back().key;
    }
    out.generation = store.generation() == generation ? std::optional(generation) : std::nullopt;
  }
  if (counted && out.generation) counted(HistoryIndex::totalsOfRows(read, threads), *out.generation);
  out.index = indexOfRows(read, out.unreadable);
  read = {};
  // What the read held is freed now, spread over the pool threads' heaps; what is free is given
  // back, so a large history's read does not stay in the process's memory.
  ::malloc_trim(0);
  return out;
}

// A time as the store gives it back: what a read of the row orders it by.
platform::Date asStored(platform::Date t) {
  return platform::dateFromSecondsSinceReferenceDate(platform::secondsSinceReferenceDate(t));
}

}  // namespace

// The start's read of the history, shared with the pool job that does it. The job reads only
// when it begins before the main loop has given it up; the main loop waits for a read that has
// begun, never for one that has not.
struct HistoryStore::HistoryRead {
  enum class Stage { waiting, reading, done, dropped };
  struct Result {
    std::optional<HistoryIndex> index;  // none: the read failed, or is stale
    // The store was written while the rows were read: the read is no history of one generation
    // and is made again (on the pool, as the first).
    bool stale = false;
    std::uint64_t generation = 0;          // the store's, taken before the rows were read
    std::vector<std::int64_t> unreadable;  // the rows without a readable record
  };

  // The pool job takes the read: false when it was given up first.
  bool begin() {
    platform::MutexLock lock(mutex_);
    if (stage_ != Stage::waiting) return false;
    stage_ = Stage::reading;
    return true;
  }
  // The pool job's result; `announce` runs while the read still counts as reading, so a store
  // that waits for it to end is still there to be told.
  template <class Announce>
  void finish(Result result, Announce&& announce) {
    {
      platform::MutexLock lock(mutex_);
      result_ = std::move(result);
      announce();
      stage_ = Stage::done;
    }
    finished_.notify_all();
  }
  // Gives the read up when it has not begun; waits for it when it has. True when it was done.
  bool settle() {
    platform::MutexLock lock(mutex_);
    if (stage_ == Stage::waiting) stage_ = Stage::dropped;
    while (stage_ == Stage::reading) lock.wait(finished_);
    return stage_ == Stage::done;
  }
  // Given up if not begun; a result in is let go (one still reading is dropped when it arrives).
  void drop() {
    platform::MutexLock lock(mutex_);
    if (stage_ == Stage::waiting) stage_ = Stage::dropped;
    if (stage_ == Stage::done) result_ = {};
  }
  Stage stage() const {
    platform::MutexLock lock(mutex_);
    return stage_;
  }
  // The result of a read that is done (taken once: nothing after).
  std::optional<Result> take() {
    platform::MutexLock lock(mutex_);
    if (stage_ != Stage::done) return std::nullopt;
    return std::exchange(result_, std::nullopt);
  }
  // The generation a done read's index holds, without taking it; none without one.
  std::optional<std::uint64_t> doneGeneration() const {
    platform::MutexLock lock(mutex_);
    if (stage_ != Stage::done || !result_ || !result_->index) return std::nullopt;
    return result_->generation;
  }
  bool isStale() const {
    platform::MutexLock lock(mutex_);
    return result_ && result_->stale;
  }

private:
  mutable platform::Mutex mutex_;
  std::condition_variable finished_;
  Stage stage_ ORVALE_GUARDED_BY(mutex_) = Stage::waiting;
  std::optional<Result> result_ ORVALE_GUARDED_BY(mutex_);
};

// Work on the shared pool that uses the store: given up when it has not begun by the time the
// store goes, waited for when it has.
struct HistoryStore::PoolWork {
  bool begin() {
    platform::MutexLock lock(mutex_);
    if (stage_ != Stage::waiting) return false;
    stage_ = Stage::running;
    return true;
  }
  void finish() {
    {
      platform::MutexLock lock(mutex_);
      stage_ = Stage::done;
    }
    finished_.notify_all();
  }
  void settle() {
    platform::MutexLock lock(mutex_);
    if (stage_ == Stage::waiting) stage_ = Stage::dropped;
    while (stage_ == Stage::running) lock.wait(finished_);
  }
  bool over() const {
    platform::MutexLock lock(mutex_);
    return stage_ == Stage::done || stage_ == Stage::dropped;
  }

private:
  enum class Stage { waiting, running, done, dropped };
  mutable platform::Mutex mutex_;
  std::condition_variable finished_;
  Stage stage_ ORVALE_GUARDED_BY(mutex_) = Stage::waiting;
};

// What untilHistoryIsIn() waits on: a timer that never expires, cancelled when the read is in.
struct HistoryStore::ArrivalWait {
  asio::steady_timer timer;
  explicit ArrivalWait(const asio::any_io_executor& executor) : timer(executor, asio::steady_timer::time_point::max()) {}
};

HistoryStore::HistoryStore(Dependencies deps)
    : persistence_(*deps.persistence),
      executor_(std::move(deps.executor)),
      log_(std::move(deps.log)),
      list_(*deps.list),
      version_(*deps.version),
      alive_(std::make_shared<HistoryStore*>(this)) {
  historyChanged_ = list_.subscribe([this](const std::vector<TranscriptionRecord>&) { historyRowsChanged(); });
  list_.fillOnFirstRead([this](std::vector<TranscriptionRecord>& list) { fillHistory(list); });
}

HistoryStore::~HistoryStore() {
  alive_.reset();
  // A read that has begun still uses the store: it ends before this store does.
  if (historyRead_) historyRead_->settle();
  for (const auto& work : poolWork_) work->settle();
}

void HistoryStore::start() {
  readKeptTotals();
  startHistoryRead();
}

void HistoryStore::log(std::string message, Level level) const {
  try {
    log_(std::move(message), std::string(PersistenceController::kCategory), level);
  } catch (...) {
    // Logging never fails the caller.
  }
}

// --- Reading ---

namespace {
constexpr const char* kHistoryLoadFailure = "Failed to load transcription history: ";
}  // namespace

void HistoryStore::load() {
  if (historyReadPending_ && !historyIndex_ && !list_.isFilled() && persistence_.isStoreLoaded()) {
    // The start's read is on its way and nobody has the history yet: it is read again beside
    // (the History tab shows the store's rows meanwhile) rather than here on the main loop.
    rereadHistoryBeside();
    return;
  }
  if (historyRead_) historyRead_->drop();  // what the store holds now replaces the start's read
  historyReadSettled();
  keptTotals_.reset();
  if (!list_.isFilled()) {
    // Nobody holds the whole list: only the index is read again (its totals kept for the next
    // start), without keeping a record.
    historyIndex_.reset();
    historyIndexGeneration_ = 0;
    historyPages_.clear();
    historyIndex();
    version_.set(version_.get() + 1);
    return;
  }
  const auto generation = storeGeneration();
  std::optional<HistoryIndex> index;
  if (auto records = readHistoryList(&index)) {
    list_ = std::move(*records);
    keepHistoryTotals(HistoryIndex::totalsOf(list_.get()), generation);
    takeHistoryIndex(std::move(index), generation);
  }
}

void HistoryStore::takeHistoryIndex(std::optional<HistoryIndex> index, std::uint64_t generation) {
  if (!index) return;
  historyIndex_ = std::move(index);
  historyIndexGeneration_ = generation;
}

std::optional<std::vector<TranscriptionRecord>> HistoryStore::readHistoryList(std::optional<HistoryIndex>* index) {
  // Nothing unsaved to add: straight from the store, without an object per row.
  if (persistence_.isStoreLoaded() && !persistence_.viewContext().hasChanges()) {
    try {
      HistoryIndex read;
      std::vector<std::int64_t> unreadable;
      auto list = readHistoryFromStore(persistence_.viewContext().store(), index != nullptr ? &read : nullptr, &unreadable);
      if (index != nullptr) *index = std::move(read);
      setUnreadableRows(std::move(unreadable));
      return list;
    } catch (const std::exception& e) {
      log(kHistoryLoadFailure + LogSanitizer::sanitizeError(e), Level::error);
      return std::nullopt;
    }
  }
  std::size_t unreadable = 0;
  std::vector<TranscriptionRecord> list;
  try {
    list = stored::fetchRecords<TranscriptionRecord, TranscriptionRecordEntity>(persistence_.viewContext(), {{"timestamp", false}},
                                                                                nullptr, &unreadable);
  } catch (const std::exception& e) {
    log(kHistoryLoadFailure + LogSanitizer::sanitizeError(e), Level::error);
    return std::nullopt;
  }
  // Through the context the rows' keys are not known (0): the count is what is shown.
  setUnreadableRows(std::vector<std::int64_t>(unreadable, 0));
  return list;
}

void HistoryStore::setUnreadableRows(std::vector<std::int64_t> rows) {
  if (rows.size() != unreadableRows_.size() && !rows.empty())
    log(std::to_string(rows.size()) + (rows.size() == 1 ? " history record" : " history records") +
            " could not be read (no readable record in the row); the rows are kept as they are",
        Level::warning);
  unreadableRows_ = std::move(rows);
}

std::size_t HistoryStore::unreadableHistoryRecords() const { return unreadableRows_.size(); }

void HistoryStore::historyRowsChanged() {
  if (!followingInPlace_) {
    historyIndex_.reset();
    historyIndexGeneration_ = 0;
  }
  historyPages_.clear();
  version_.set(version_.get() + 1);
}

std::optional<std::int64_t> HistoryStore::historyRowKey(const ManagedObject& row) {
  try {
    return persistence_.viewContext().store().keyOf(row.entity(), row.recordName());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool HistoryStore::followHistoryChange(std::uint64_t before, const std::vector<std::int64_t>& removedRows,
                                          const std::optional<TranscriptionRecord>& put, std::optional<std::int64_t> putRow) {
  // Only a change that was the store's one write since the index was read is followed: any
  // other write (another device's records, another program on the same file, rows written past
  // this store) may have changed rows the index does not know of.
  // Rows that go (or take a readable record) are no longer rows that cannot be read.
  std::erase_if(unreadableRows_, [&](std::int64_t key) {
    return key != 0 && std::find(removedRows.begin(), removedRows.end(), key) != removedRows.end();
  });
  if (put && !putRow) return false;
  if (!historyIndex_ && historyReadPending_ && !list_.isFilled()) {
    // The start's read, when it is in and read the store as it was before this change, is taken
    // and followed; one still on its way is not waited for: it is read again beside.
    if (historyRead_->doneGeneration() != before) {
      if (!persistence_.isStoreLoaded()) return false;
      // The home screen's figures meanwhile: a new record adds its own; after any other change
      // they are not known until the read is in.
      if (keptTotals_ && put && removedRows.empty()) {
        const auto figures = HistoryIndex::totalsOf({*put});
        keptTotals_->records += figures.records;
        keptTotals_->seconds += figures.seconds;
        keptTotals_->words += figures.words;
        keepHistoryTotals(*keptTotals_, storeGeneration());
      } else {
        keptTotals_.reset();
      }
      rereadHistoryBeside();
      return true;
    }
    historyIndex();
  }
  if (!historyIndex_ || historyIndexGeneration_ == 0 || before != historyIndexGeneration_) return false;
  if (persistence_.viewContext().hasChanges() || storeGeneration() != before + 1) return false;
  const bool listHeld = list_.isFilled();
  if (listHeld && list_.get().size() != historyIndex_->size()) return false;
  auto& index = *historyIndex_;
  // In one pass however many go: positions as they were, ascending.
  const std::vector<std::size_t> erased = index.eraseRows(removedRows);
  std::optional<std::size_t> placed;
  if (put) {
    const auto orderedAt = asStored(put->timestamp);
    placed = index.placeFor(orderedAt, *putRow);
    index.insert(*placed, *put, *putRow, orderedAt);
  }
  historyIndexGeneration_ = before + 1;
  keepHistoryTotals(index.totals(), historyIndexGeneration_);
  if (listHeld) {
    followingInPlace_ = true;
    list_.modify([&](std::vector<TranscriptionRecord>& list) {
      if (!erased.empty()) {
        std::size_t out = erased.front(), next = 0;
        for (std::size_t i = erased.front(); i < list.size(); ++i) {
          if (next < erased.size() && erased[next] == i) {
            ++next;
            continue;
          }
          if (out != i) list[out] = std::move(list[i]);
          ++out;
        }
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(out), list.end());
      }
      if (placed) list.insert(list.begin() + static_cast<std::ptrdiff_t>(*placed), *put);
    });
    followingInPlace_ = false;
  } else {
    historyPages_.clear();
    version_.set(version_.get() + 1);
  }
  return true;
}

bool HistoryStore::saveBesideHistory() {
  const auto before = historyIndex_ && historyIndexGeneration_ != 0 ? storeGeneration() : 0;
  const bool saved = persistence_.save();
  // The history's rows are not among these: an index of the generation before holds after it.
  if (saved && before != 0 && before == historyIndexGeneration_ && storeGeneration() == before + 1)
    historyIndexGeneration_ = before + 1;
  return saved;
}

// --- The start's read of the history ---

void HistoryStore::startHistoryRead() {
  if (list_.isFilled()) return;  // read already
  if (!persistence_.isStoreLoaded()) return;  // nothing to read beside: the first read reads as before
  auto read = std::make_shared<HistoryRead>();
  historyRead_ = read;
  historyReadPending_ = true;
  rereadWanted_ = false;
  platform::ObjectStore* store = &persistence_.viewContext().store();
  std::weak_ptr<HistoryStore*> weak = alive_;
  asio::post(platform::sharedPool(), [read, store, weak, executor = executor_] {
    if (!read->begin()) return;
    HistoryRead::Result result;
    try {
      // An older file's indexes (the history's ids and times) are made here, once, not before
      // the first page: meanwhile the History tab lists the rows in the order they were saved
      // (readArrivingPage), and by their times once the index is there.
      if (store->makeMissingIndexes())
        asio::post(executor, [weak] {
          if (auto self = weak.lock(); self && (**self).isHistoryArriving()) (**self).arrivingChanged();
        });
      // The home screen's figures are drawn as soon as the rows are read, before the index is
      // built from them.
      const auto counted = [weak, pending = read, executor](const HistoryIndex::Totals& totals, std::uint64_t generation) {
        asio::post(executor, [weak, pending, totals, generation] {
          if (auto self = weak.lock()) (**self).historyTotalsCounted(pending, totals, generation);
        });
      };
      auto read = readHistoryIndexFromStore(*store, counted);
      // The rows are read in parts: a write between two of them (a save on the main loop) may
      // be in the read or not, so it is no history of one generation and is set aside (the
      // main loop has it read again).
      if (read.generation) {
        result.generation = *read.generation;
        result.index = std::move(read.index);
        result.unreadable = std::move(read.unreadable);
      } else {
        result.stale = true;
      }
    } catch (const std::exception&) {
      result.index.reset();  // the main loop reads it again as before, logging what fails there
    }
    read->finish(std::move(result), [&] {
      asio::post(executor, [weak, read] {
        if (auto self = weak.lock()) (**self).historyReadArrived(read);
      });
    });
  });
}

void HistoryStore::rereadHistoryBeside() {
  arrivingChanged();
  switch (historyRead_->stage()) {
    case HistoryRead::Stage::waiting:
      return;  // it reads the store as it is now
    case HistoryRead::Stage::reading:
      rereadWanted_ = true;  // read again when it is in (its generation may not show the change)
      return;
    case HistoryRead::Stage::done:
    case HistoryRead::Stage::dropped:
      historyRead_->drop();
      startHistoryRead();
      return;
  }
}

// The whole list, at its first read. A start's read under way is waited for (it holds the
// store) and set aside unless the index has been taken from it: it holds no records.
void HistoryStore::fillHistory(std::vector<TranscriptionRecord>& list) {
  if (historyReadPending_) {
    historyReadSettled();
    keptTotals_.reset();  // the list's own figures from now on
    historyRead_->settle();
    historyRead_->drop();
  }
  const auto generation = storeGeneration();
  std::optional<HistoryIndex> index;
  if (auto records = readHistoryList(&index)) {
    list = std::move(*records);
    keepHistoryTotals(HistoryIndex::totalsOf(list), generation);
    // An index held stays (callers may hold it): it describes this list when it was read at the
    // same generation; else no change is followed in place until the history is read again.
    if (!historyIndex_)
      takeHistoryIndex(std::move(index), generation);
    else if (historyIndexGeneration_ != generation || !index || !(*index == *historyIndex_))
      historyIndexGeneration_ = 0;
  }
}

// --- The home screen's figures kept in the store ---
// Beside the rows the store keeps the history's totals with the generation of the store they
// were worked out at. They are written whenever the list is read in full; any write of rows
// since (a save that did not reach the list, another device's records, another program) moves
// the generation on and so sets them aside until the next full read.

namespace {
constexpr const char* kHistoryTotalsKey = "historyTotals";
}  // namespace

std::uint64_t HistoryStore::storeGeneration() {
  if (!persistence_.isStoreLoaded()) return 0;
  try {
    return persistence_.viewContext().store().generation();
  } catch (const std::exception&) {
    return 0;
  }
}

void HistoryStore::readKeptTotals() {
  keptTotals_.reset();
  if (!persistence_.isStoreLoaded()) return;
  try {
    auto& store = persistence_.viewContext().store();
    const auto text = store.metadata(kHistoryTotalsKey);
    if (!text) return;
    const auto j = nlohmann::json::parse(*text);
    if (j.at("generation").get<std::uint64_t>() != store.generation()) return;
    keptTotals_ = HistoryIndex::Totals{j.at("records").get<std::int64_t>(), j.at("seconds").get<double>(), j.at("words").get<std::int64_t>()};
  } catch (const std::exception&) {
    keptTotals_.reset();  // unreadable: the figures come with the list
  }
}

void HistoryStore::keepHistoryTotals(const HistoryIndex::Totals& totals, std::uint64_t generation) {
  // A list with unsaved rows in it is not what the file holds.
  if (generation == 0 || persistence_.viewContext().hasChanges()) return;
  const nlohmann::json j{{"generation", generation}, {"records", totals.records}, {"seconds", totals.seconds}, {"words", totals.words}};
  try {
    persistence_.viewContext().store().setMetadata(kHistoryTotalsKey, j.dump());
  } catch (const std::exception&) {
    // Not kept: the next start draws its figures when the list is in.
  }
}

void HistoryStore::historyReadArrived(const std::shared_ptr<HistoryRead>& read) {
  if (read != historyRead_ || !historyReadPending_) return;
  if (historyIndex_ || list_.isFilled()) {
    // Read or loaded meanwhile.
    historyReadSettled();
    read->take();
    return;
  }
  if (read->isStale() || std::exchange(rereadWanted_, false)) {
    // The store changed under the read: read again beside, the store's rows shown meanwhile.
    read->drop();
    startHistoryRead();
    arrivingChanged();
    return;
  }
  historyIndex();  // takes it
  version_.set(version_.get() + 1);  // announced: the screens that wait for it draw it
}

void HistoryStore::historyTotalsCounted(const std::shared_ptr<HistoryRead>& read, const HistoryIndex::Totals& totals,
                                        std::uint64_t generation) {
  // Only while that read is still on its way, and of the store as it is now (a write since, or
  // unsaved rows, may not be in them).
  if (read != historyRead_ || keptTotals_ || !isHistoryArriving() || rereadWanted_ || read->isStale()) return;
  if (!persistence_.isStoreLoaded() || persistence_.viewContext().hasChanges() || storeGeneration() != generation) return;
  keptTotals_ = totals;
  version_.set(version_.get() + 1);
}

void HistoryStore::whenHistoryIsIn(std::function<void()> run) {
  if (!isHistoryArriving()) {
    run();
    return;
  }
  afterHistoryRead_.push_back(std::move(run));
}

asio::awaitable<void> HistoryStore::untilHistoryIsIn() {
  if (!isHistoryArriving()) co_return;
  if (!arrivalWait_) arrivalWait_ = std::make_shared<ArrivalWait>(executor_);
  const auto wait = arrivalWait_;  // kept by the waiter: the store lets go of it when the read is in
  co_await wait->timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

void HistoryStore::historyReadSettled() {
  historyReadPending_ = false;
  arrivingCount_.reset();
  arrivingPages_.clear();
  if (arrivalWait_) std::exchange(arrivalWait_, nullptr)->timer.cancel();
  if (afterHistoryRead_.empty()) return;
  std::weak_ptr<HistoryStore*> weak = alive_;
  asio::post(executor_, [weak, waiting = std::exchange(afterHistoryRead_, {})] {
    if (weak.expired()) return;
    for (const auto& run : waiting) {
      if (weak.expired()) return;
      run();
    }
  });
}

const HistoryIndex& HistoryStore::historyIndex() {
  if (historyIndex_) return *historyIndex_;
  historyIndexGeneration_ = 0;  // an index of the list as it stands follows no change in place
  if (list_.isFilled()) return historyIndex_.emplace(list_.get());
  // The start's read, when it is in (waited for when it has begun) and nothing unsaved could
  // be missing from it.
  if (historyReadPending_) {
    historyReadSettled();
    keptTotals_.reset();  // the index's own figures from now on
    // A read the store changed under (after its last batch) is no history of now.
    const bool changedSince = std::exchange(rereadWanted_, false);
    if (historyRead_->settle()) {
      auto result = historyRead_->take();
      if (result && result->index && !changedSince && !persistence_.viewContext().hasChanges()) {
        const auto generation = result->generation;
        takeHistoryIndex(std::move(result->index), generation);
        setUnreadableRows(std::move(result->unreadable));
        keepHistoryTotals(historyIndex_->totals(), generation);
        return *historyIndex_;
      }
    }
  }
  keptTotals_.reset();
  if (persistence_.isStoreLoaded() && !persistence_.viewContext().hasChanges()) {
    try {
      auto read = readHistoryIndexFromStore(persistence_.viewContext().store());
      // Read on the main loop, nothing else writes the store meanwhile but another program on
      // the same file: then it is the index of no one generation, and no change is followed in
      // place (generation 0) until the history is read again.
      const auto generation = read.generation.value_or(0);
      takeHistoryIndex(std::move(read.index), generation);
      setUnreadableRows(std::move(read.unreadable));
      keepHistoryTotals(historyIndex_->totals(), generation);
      return *historyIndex_;
    } catch (const std::exception& e) {
      log(kHistoryLoadFailure + LogSanitizer::sanitizeError(e), Level::error);
    }
  }
  // Unsaved rows, or a store that could not be read: the index of the list as the context lists it.
  const auto& list = list_.get();
  if (!historyIndex_) historyIndex_.emplace(list);
  return *historyIndex_;
}

bool HistoryStore::isHistoryArriving() const {
  if (!historyReadPending_ || historyIndex_ || list_.isFilled()) return false;
  const auto stage = historyRead_->stage();
  // A read in but not yet taken (its arrival is posted) that the store changed under is read
  // again: still on its way.
  return stage == HistoryRead::Stage::waiting || stage == HistoryRead::Stage::reading ||
         (stage == HistoryRead::Stage::done && (rereadWanted_ || historyRead_->isStale()));
}

std::optional<HistoryIndex::Totals> HistoryStore::historyTotals() {
  // The start's read is on its way (announced when in): the figures kept with the store when
  // they are those of its rows; without a read the index is read here.
  if (!historyIndex_ && !list_.isFilled() && historyReadPending_) return keptTotals_;
  return historyIndex().totals();
}

namespace {
// Records decoded together when one of them is shown, and how many such pages are kept.
constexpr std::size_t kHistoryPageRecords = 64;
constexpr std::size_t kHistoryPagesKept = 16;
}  // namespace

std::optional<TranscriptionRecord> HistoryStore::historyRecord(std::size_t position) {
  const auto& index = historyIndex();
  if (position >= index.size()) return std::nullopt;
  if (list_.isFilled()) {
    const auto& list = list_.get();
    if (position < list.size() && list[position].id == index.id(position)) return list[position];
  }
  const std::size_t page = position / kHistoryPageRecords;
  auto it = std::find_if(historyPages_.begin(), historyPages_.end(), [page](const auto& p) { return p.first == page; });
  if (it == historyPages_.end()) {
    historyPages_.emplace_front(page, readHistoryPage(page));
    if (historyPages_.size() > kHistoryPagesKept) historyPages_.pop_back();
    it = historyPages_.begin();
  } else if (it != historyPages_.begin()) {
    historyPages_.splice(historyPages_.begin(), historyPages_, it);  // the most recently used first
    it = historyPages_.begin();
  }
  return it->second[position - page * kHistoryPageRecords];
}

std::optional<TranscriptionRecord> HistoryStore::historyRecord(const platform::UUID& id) {
  const auto position = historyIndex().positionOf(id);
  if (!position) return std::nullopt;
  return historyRecord(*position);
}

std::vector<TranscriptionRecord> HistoryStore::recentHistory(std::size_t count) {
  std::vector<TranscriptionRecord> out;
  if (isHistoryArriving()) {
    // The newest rows straight from the store: the start's read is not waited for.
    const std::size_t n = std::min(count, arrivingHistoryCount());
    std::unordered_set<platform::UUID> seen;
    for (std::size_t i = 0; i < n; ++i)
      if (auto r = arrivingHistoryRecord(i); r && seen.insert(r->id).second) out.push_back(std::move(*r));
    return out;
  }
  const std::size_t n = std::min(count, historyIndex().size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto r = historyRecord(i)) out.push_back(std::move(*r));
  return out;
}

std::vector<TranscriptionRecord> HistoryStore::recentHistory(std::size_t count,
                                                                const std::function<bool(const HistoryIndex&, std::size_t)>& keeps) {
  std::vector<std::size_t> positions;
  {
    const auto& index = historyIndex();
    for (std::size_t i = 0; i < index.size() && positions.size() < count; ++i)
      if (keeps(index, i)) positions.push_back(i);
  }
  std::vector<TranscriptionRecord> out;
  for (auto i : positions)
    if (auto r = historyRecord(i)) out.push_back(std::move(*r));
  return out;
}

std::vector<TranscriptionRecord> HistoryStore::historyInContext(const platform::UUID& contextId) {
  std::vector<std::size_t> positions;
  {
    const auto& index = historyIndex();
    for (std::size_t i = 0; i < index.size(); ++i)
      if (index.contextId(i) == contextId) positions.push_back(i);
  }
  std::vector<TranscriptionRecord> out;
  for (auto i : positions)
    if (auto r = historyRecord(i)) out.push_back(std::move(*r));
  return out;
}

void HistoryStore::forEachPendingForMemory(MemoryTier tier, const std::optional<platform::UUID>& contextId,
                                              const std::optional<platform::UUID>& powerModeId,
                                              const std::function<bool(const TranscriptionRecord&)>& more) {
  // The context and Power Mode tiers select nothing without their id.
  if ((tier == MemoryTier::context && !contextId) || (tier == MemoryTier::powerMode && !powerModeId)) return;
  // Reading records changes nothing of the index, so it stays valid through the loop.
  const auto& index = historyIndex();
  for (std::size_t i = 0; i < index.size(); ++i) {
    if (!index.waitsForMemory(i, tier)) continue;
    if (tier == MemoryTier::context && index.contextId(i) != contextId) continue;
    if (tier == MemoryTier::powerMode && index.powerModeId(i) != powerModeId) continue;
    const auto record = historyRecord(i);
    if (!record || !isPendingForMemory(*record, tier, contextId, powerModeId)) continue;
    if (!more(*record)) return;
  }
}

std::vector<std::optional<TranscriptionRecord>> HistoryStore::readHistoryPage(std::size_t page) {
  const auto& index = *historyIndex_;
  const std::size_t first = page * kHistoryPageRecords, end = std::min(index.size(), first + kHistoryPageRecords);
  std::vector<std::optional<TranscriptionRecord>> records(end - first);
  std::vector<std::int64_t> keys;
  for (std::size_t i = first; i < end; ++i)
    if (index.rowKey(i) != 0) keys.push_back(index.rowKey(i));
  if (keys.empty()) return records;
  try {
    const auto& entity = *persistence_.viewContext().store().model().entity(TranscriptionRecordEntity::entityName);
    const auto blob = entity.indexOf(TranscriptionRecordEntity::jsonData.name);
    std::unordered_map<std::int64_t, const platform::Bytes*> blobs;
    const auto rows = persistence_.viewContext().store().fetchRowsWithKeys(entity, keys);
    for (const auto& row : rows)
      if (const auto* bytes = std::get_if<platform::Bytes>(&row.values[*blob])) blobs.emplace(row.key, bytes);
    for (std::size_t i = first; i < end; ++i) {
      const auto found = blobs.find(index.rowKey(i));
      if (found == blobs.end()) continue;
      auto r = recordOf<TranscriptionRecord>(*found->second);
      // A row rewritten since the index was read stands for another record: nothing is shown for it.
      if (r && r->id == index.id(i)) records[i - first] = std::move(r);
    }
  } catch (const std::exception& e) {
    log(kHistoryLoadFailure + LogSanitizer::sanitizeError(e), Level::error);
  }
  return records;
}

// --- Writes ---

bool HistoryStore::saveTranscription(const TranscriptionRecord& record) {
  auto& context = persistence_.viewContext();
  const auto before = storeGeneration();
  std::vector<std::shared_ptr<ManagedObject>> rows;
  try {
    rows = context.fetch({std::string(TranscriptionRecordEntity::entityName), idEquals(record.id), {}});
  } catch (const std::exception&) {
    rows.clear();  // the record still goes in as a new row
  }
  // The record takes the place of its id's row; copies from earlier saves go.
  std::vector<std::int64_t> replaced;  // the rows whose places in the history change
  for (const auto& r : rows)
    if (const auto key = historyRowKey(*r)) replaced.push_back(*key);
  auto row = rows.empty() ? TranscriptionRecordEntity::insert(context) : rows.front();
  for (std::size_t i = 1; i < rows.size(); ++i) context.deleteObject(rows[i]);
  auto blob = blobOf(record);
  const bool readable = blob.has_value();
  row->set(TranscriptionRecordEntity::id, std::optional(record.id));
  row->set(TranscriptionRecordEntity::timestamp, std::optional(record.timestamp));
  row->set(TranscriptionRecordEntity::jsonData, std::move(blob));
  const bool saved = persistence_.save();
  // An unwritable record leaves a row without a readable record: it is not in the history.
  if (!saved || !followHistoryChange(before, replaced, readable ? std::optional(record) : std::nullopt,
                                     readable ? historyRowKey(*row) : std::nullopt))
    load();
  return saved;
}

void HistoryStore::deleteTranscription(const platform::UUID& id) { deleteTranscriptions({id}); }

bool HistoryStore::deletesInStore() { return persistence_.isStoreLoaded() && !persistence_.viewContext().hasChanges(); }

namespace {

const platform::EntityDescription& historyEntityOf(platform::ObjectStore& store) {
  const auto* entity = store.model().entity(TranscriptionRecordEntity::entityName);
  if (entity == nullptr) throw std::invalid_argument("The model has no history entity");
  return *entity;
}

std::vector<platform::AttributeValue> idValues(const std::vector<platform::UUID>& ids) {
  return {ids.begin(), ids.end()};
}

}  // namespace

void HistoryStore::deleteTranscriptions(const std::vector<platform::UUID>& ids) {
  if (ids.empty()) return;
  if (deletesInStore()) {
    // By id in the store (the id column is indexed): no row is read or decoded for it.
    const auto before = storeGeneration();
    std::optional<std::vector<std::int64_t>> removed;
    try {
      auto& store = persistence_.viewContext().store();
      removed = store.deleteRows(historyEntityOf(store), std::string(TranscriptionRecordEntity::id.name), idValues(ids));
    } catch (const std::exception&) {
      removed.reset();  // through the context below: its save says what failed and keeps the deletes for the next
    }
    if (removed) {
      historyRowsDeleted(before, *removed);
      return;
    }
  }
  deleteThroughContext(ids);
}

void HistoryStore::deleteThroughContext(const std::vector<platform::UUID>& ids) {
  // Unsaved changes in the context (or a store that would not take the delete): the delete goes
  // through it with them, in one pass over the history rows rather than one fetch per id.
  auto& context = persistence_.viewContext();
  const std::set<platform::UUID> wanted(ids.begin(), ids.end());
  std::vector<std::shared_ptr<ManagedObject>> rows;
  try {
    for (const auto& row : context.fetch(TranscriptionRecordEntity::fetchRequest())) {
      const auto id = row->get(TranscriptionRecordEntity::id);
      if (id && wanted.contains(*id)) rows.push_back(row);
    }
  } catch (const std::exception& e) {
    log("Failed to delete transcription: " + LogSanitizer::sanitizeError(e), Level::error);
    return;
  }
  removeRows(rows);
}

void HistoryStore::historyRowsDeleted(std::uint64_t before, const std::vector<std::int64_t>& removed) {
  if (removed.empty()) return;
  if (!followHistoryChange(before, removed, std::nullopt, std::nullopt)) load();
  removedOrRewritten_.emit();
}

void HistoryStore::removeRows(const std::vector<std::shared_ptr<ManagedObject>>& rows) {
  if (rows.empty()) return;
  auto& context = persistence_.viewContext();
  const auto before = storeGeneration();
  std::vector<std::int64_t> removed;
  for (const auto& row : rows) {
    if (const auto key = historyRowKey(*row)) removed.push_back(*key);
    context.deleteObject(row);
  }
  if (!persistence_.save() || !followHistoryChange(before, removed, std::nullopt, std::nullopt)) load();
  removedOrRewritten_.emit();
}

void HistoryStore::deleteRecordedUpTo(platform::Date cutoff, std::function<void(std::size_t)> done) {
  if (isHistoryArriving()) {
    // Not waited for here: this runs again once the start's read is in.
    afterHistoryRead_.push_back([this, cutoff, done = std::move(done)]() mutable { deleteRecordedUpTo(cutoff, std::move(done)); });
    return;
  }
  std::vector<platform::UUID> ids;
  {
    const auto& index = historyIndex();
    for (std::size_t i = 0; i < index.size(); ++i)
      if (index.usage(i).timestamp <= cutoff) ids.push_back(index.id(i));
  }
  if (ids.empty()) {
    done(0);
    return;
  }
  if (!deletesInStore()) {
    const auto count = historyIndex().size();
    deleteTranscriptions(ids);
    const auto left = historyIndex().size();
    done(count > left ? count - left : 0);
    return;
  }
  // Many rows may go (a long history, a short period): the delete holds the store, not the
  // main loop, which follows it in the index when it is done.
  auto work = std::make_shared<PoolWork>();
  std::erase_if(poolWork_, [](const auto& w) { return w->over(); });
  poolWork_.push_back(work);
  platform::ObjectStore* store = &persistence_.viewContext().store();
  std::weak_ptr<HistoryStore*> weak = alive_;
  asio::post(platform::sharedPool(), [work, store, weak, executor = executor_, ids = std::move(ids), done = std::move(done)]() mutable {
    if (!work->begin()) return;
    std::uint64_t before = 0;
    std::vector<std::int64_t> removed;
    bool failure = false;
    try {
      before = store->generation();
      removed = store->deleteRows(historyEntityOf(*store), std::string(TranscriptionRecordEntity::id.name), idValues(ids));
    } catch (const std::exception&) {
      failure = true;
    }
    // Posted while the work still counts as running: a store that waits for it is still there.
    asio::post(executor, [weak, before, failure, ids = std::move(ids), removed = std::move(removed), done = std::move(done)] {
      auto self = weak.lock();
      if (!self) return;
      auto& history = **self;
      const auto count = history.historyIndex().size();
      if (failure)
        history.deleteThroughContext(ids);  // its save says what failed and keeps the deletes for the next
      else
        history.historyRowsDeleted(before, removed);
      const auto left = history.historyIndex().size();
      done(count > left ? count - left : 0);
    });
    work->finish();
  });
}

void HistoryStore::clearHistory() {
  bool saved = false;
  if (deletesInStore()) {
    try {
      auto& store = persistence_.viewContext().store();
      store.deleteRows(historyEntityOf(store), std::string(TranscriptionRecordEntity::id.name), std::nullopt);
      saved = true;
    } catch (const std::exception&) {
      saved = false;  // through the context below: its save says what failed and keeps the deletes for the next
    }
  }
  if (!saved) {
    auto& context = persistence_.viewContext();
    std::vector<std::shared_ptr<ManagedObject>> rows;
    try {
      rows = context.fetch(TranscriptionRecordEntity::fetchRequest());
    } catch (const std::exception& e) {
      log("Failed to clear history: " + LogSanitizer::sanitizeError(e), Level::error);
      return;
    }
    for (const auto& row : rows) context.deleteObject(row);
    saved = persistence_.save();
  }
  keptTotals_.reset();
  if (saved) unreadableRows_.clear();
  const auto generation = saved ? storeGeneration() : 0;
  if (saved) keepHistoryTotals({}, generation);
  list_.set({});
  // Nothing is left: the empty index is the history's, followed from here in place.
  if (saved) takeHistoryIndex(HistoryIndex{}, generation);
  removedOrRewritten_.emit();
}

void HistoryStore::updateTranscription(const TranscriptionRecord& record) {
  auto& context = persistence_.viewContext();
  std::vector<std::shared_ptr<ManagedObject>> rows;
  try {
    rows = context.fetch({std::string(TranscriptionRecordEntity::entityName), idEquals(record.id), {}});
  } catch (const std::exception& e) {
    log("Failed to update transcription: " + LogSanitizer::sanitizeError(e), Level::error);
    return;
  }
  if (rows.empty()) return;
  const auto blob = blobOf(record);
  if (!blob) return;  // keeps the readable record rather than blanking it
  const auto before = storeGeneration();
  // One row moves to its record's new place; several rows of one id leave it to a full read
  // which of them is listed.
  const auto key = rows.size() == 1 ? historyRowKey(*rows.front()) : std::nullopt;
  for (const auto& row : rows) {
    row->set(TranscriptionRecordEntity::timestamp, std::optional(record.timestamp));
    row->set(TranscriptionRecordEntity::jsonData, blob);
  }
  const bool saved = persistence_.save();
  if (!saved || !key || !followHistoryChange(before, {*key}, record, key)) load();
  removedOrRewritten_.emit();
}

// --- The history's rows while the start's read is on its way ---

std::size_t HistoryStore::arrivingHistoryCount() {
  if (!arrivingCount_) {
    try {
      auto& store = persistence_.viewContext().store();
      arrivingCount_ = store.countRows(historyEntityOf(store));
    } catch (const std::exception& e) {
      log(kHistoryLoadFailure + LogSanitizer::sanitizeError(e), Level::error);
      arrivingCount_ = 0;
    }
  }
  return *arrivingCount_;
}

std::optional<TranscriptionRecord> HistoryStore::arrivingHistoryRecord(std::size_t position) {
  const std::size_t count = arrivingHistoryCount();
  if (position >= count) return std::nullopt;
  const std::size_t page = position / kHistoryPageRecords;
  auto it = std::find_if(arrivingPages_.begin(), arrivingPages_.end(), [page](const auto& p) { return p.first == page; });
  if (it == arrivingPages_.end()) {
    arrivingPages_.emplace_front(page, readArrivingPage(page, count));
    if (arrivingPages_.size() > kHistoryPagesKept) arrivingPages_.pop_back();
    it = arrivingPages_.begin();
  } else if (it != arrivingPages_.begin()) {
    arrivingPages_.splice(arrivingPages_.begin(), arrivingPages_, it);
    it = arrivingPages_.begin();
  }
  const std::size_t at = position - page * kHistoryPageRecords;
  return at < it->second.size() ? it->second[at] : std::nullopt;
}

std::vector<std::optional<TranscriptionRecord>> HistoryStore::readArrivingPage(std::size_t page, std::size_t count) {
  const std::size_t first = page * kHistoryPageRecords, n = std::min(kHistoryPageRecords, count - first);
  std::vector<std::optional<TranscriptionRecord>> records(n);
  try {
    auto& store = persistence_.viewContext().store();
    const auto& entity = historyEntityOf(store);
    const std::string by(TranscriptionRecordEntity::timestamp.name);
    // Newest first through the index of the rows' times; a page past the middle from the
    // oldest end, so no page walks more than half the index. An older file gains that index
    // on the pool at the start (an order by time without it reads every row): until it is
    // there, the rows come newest saved first, which is nearly always the same order.
    const bool byTime = store.hasIndexOn(entity, by);
    const auto keysFrom = [&](bool newestFirst, std::size_t offset) {
      return byTime ? store.keysOrderedBy(entity, by, newestFirst, offset, n) : store.keysInRowOrder(entity, newestFirst, offset, n);
    };
    std::vector<std::int64_t> keys;
    if (first > count / 2) {
      keys = keysFrom(false, count - first - n);
      std::reverse(keys.begin(), keys.end());
    } else {
      keys = keysFrom(true, first);
    }
    const auto blob = *entity.indexOf(TranscriptionRecordEntity::jsonData.name);
    std::unordered_map<std::int64_t, platform::Bytes> blobs;
    for (auto& row : store.fetchRowsWithKeys(entity, keys))
      if (auto* bytes = std::get_if<platform::Bytes>(&row.values[blob])) blobs.emplace(row.key, std::move(*bytes));
    for (std::size_t i = 0; i < keys.size() && i < n; ++i)
      if (const auto found = blobs.find(keys[i]); found != blobs.end()) records[i] = recordOf<TranscriptionRecord>(found->second);
  } catch (const std::exception& e) {
    log(kHistoryLoadFailure + LogSanitizer::sanitizeError(e), Level::error);
  }
  return records;
}

void HistoryStore::arrivingChanged() {
  arrivingCount_.reset();
  arrivingPages_.clear();
  version_.set(version_.get() + 1);
}

}  // namespace orvale
