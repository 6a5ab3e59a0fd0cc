#pragma once
// The SQLite file behind an object context: one table per entity, one column per attribute,
// and per row a hidden unique record name and the time of its last change. All values go in
// as bound parameters; table and column names come only from the model.
//
// Opening never loses what a file holds: a file of an older model version gains the missing
// tables and columns in one transaction (nothing is dropped); a file of a newer version is
// used as it is; a file that is not a readable store is not used at all and is left exactly
// as it was.
//
// Thread-safe: the main context and a mirror's import may use one store from two threads.

#include "platform/Clock.h"
#include "platform/store/ObjectModel.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {

class ObjectStoreError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One row as a change to write or as a change another device made.
struct RowChange {
  std::string entity;
  std::string recordName;
  bool deleted = false;
  Date changedAt{};
  // Inserts carry every attribute; updates only the attributes that changed; deletes none.
  std::map<std::string, AttributeValue> values;
};

// The predicate "key == value".
struct EqualsPredicate {
  std::string key;
  AttributeValue value;
};

class ObjectStore {
public:
  struct Row {
    std::string recordName;
    std::vector<AttributeValue> values;  // in the entity's attribute order
    std::int64_t key = 0;                // the row's place in the file: fixed for the row's life, larger for later rows
  };
  // One row as scanRows() hands it over: its key and, per attribute asked for, its value, a
  // binary one as a view of its bytes in `data` instead (valid during the call only).
  struct RowView {
    std::int64_t key = 0;
    std::vector<AttributeValue> values;               // absent for a binary attribute
    std::vector<std::optional<std::string_view>> data;  // the binary attributes' bytes (none: absent)
  };
  using CommitObserver = std::function<void(const std::vector<RowChange>&)>;
  using RemoteChangeHandler = std::function<void()>;

  // Change times come from `clock`. Nothing is opened until load().
  ObjectStore(ManagedObjectModel model, std::filesystem::path file, Clock& clock);
  ~ObjectStore();
  ObjectStore(const ObjectStore&) = delete;
  ObjectStore& operator=(const ObjectStore&) = delete;

  // Opens (creating a new file) and brings an older file up to date. Throws ObjectStoreError
  // with what went wrong; the store then stays unloaded and the file untouched.
  void load();
  // Answers at once, also while another thread reads or writes the store.
  bool isLoaded() const;
  // Makes the indexes of the model's indexed attributes that the file lacks over rows it holds
  // (an older file's; load() makes only those over tables without rows). It reads every row of
  // their tables, holding the store meanwhile (the reads of fetchRowsWithKeys, keysOrderedBy,
  // keysInRowOrder, hasIndexOn and countRows still answer): for a thread where that holds
  // nobody up. A read-only file stays without them. Nothing when not loaded. Gives whether it
  // made one.
  bool makeMissingIndexes();
  const std::filesystem::path& file() const { return file_; }
  const ManagedObjectModel& model() const { return model_; }

  // Every row of the entity in row order, or those whose attribute equals the value.
  // Throws ObjectStoreError (also when not loaded).
  std::vector<Row> fetchRows(const EntityDescription& entity, const std::optional<EqualsPredicate>& predicate);
  // At most `limit` rows of the entity whose key is greater than `afterKey`, in row order: a
  // large table read a batch at a time, the store free for others between the batches.
  std::vector<Row> fetchRowsAfter(const EntityDescription& entity, std::int64_t afterKey, std::size_t limit);
  // Reads every row of the entity once, `attributes` of each: the keys are cut into `parts`
  // ranges, read side by side by up to `threads` threads of the shared pool (the caller's among
  // them), each on a read-only connection of its own, so the store stays free for others
  // meanwhile. `visit(part, row)` runs on the thread that reads the part, for its rows in row
  // order; part 0 holds the smallest keys. Gives the store's generation, when every part read
  // the file at that one generation; none when it was written between the parts (what was read
  // is then no one state of it). Throws ObjectStoreError (also when not loaded).
  std::optional<std::uint64_t> scanRows(const EntityDescription& entity, const std::vector<std::string>& attributes,
                                        std::size_t parts, std::size_t threads,
                                        const std::function<void(std::size_t part, const RowView& row)>& visit);
  // These reads (up to countRows) are made on a read-only connection of the store's own: they
  // answer while another thread writes the store or makes its indexes.
  // The rows of the given keys that are there, in the keys' order.
  std::vector<Row> fetchRowsWithKeys(const EntityDescription& entity, const std::vector<std::int64_t>& keys);
  // The keys of at most `limit` rows of the entity from place `offset` of its order by
  // `attribute`: greatest first when `descending` (absent values last, rows of equal values in
  // row order), else that order backwards. From the attribute's index when it is indexed, so a
  // page of a large table costs a walk of the index, no row read. Throws ObjectStoreError.
  std::vector<std::int64_t> keysOrderedBy(const EntityDescription& entity, const std::string& attribute, bool descending,
                                          std::size_t offset, std::size_t limit);
  // The same in the order of the rows' keys (the order they were written in): newest first
  // when `descending`. For an order by an attribute whose index the file lacks yet.
  std::vector<std::int64_t> keysInRowOrder(const EntityDescription& entity, bool descending, std::size_t offset, std::size_t limit);
  // Whether the file holds the index of this indexed attribute yet (an older file gains it
  // through makeMissingIndexes()).
  bool hasIndexOn(const EntityDescription& entity, const std::string& attribute);
  // How many rows the entity has (from the smallest of its indexes, no row is read).
  std::size_t countRows(const EntityDescription& entity);
  // The key of the row of this record name, if the file holds it.
  std::optional<std::int64_t> keyOf(const EntityDescription& entity, const std::string& recordName);

  // Writes the changes in one transaction, all or nothing, stamping each with the current
  // time; an update of a row that is gone writes it anew. Returns the changes as written and
  // tells the commit observer of them. Throws ObjectStoreError.
  std::vector<RowChange> commit(std::vector<RowChange> changes);
  // Deletes in one transaction the rows of the entity whose attribute equals one of `values`
  // (every row of it when `values` is none), without reading their values, and tells the
  // commit observer of them as commit() tells of deletes, in row order. A delete of nothing
  // writes nothing. Returns the keys of the rows deleted. Throws ObjectStoreError, having
  // deleted nothing.
  std::vector<std::int64_t> deleteRows(const EntityDescription& entity, const std::string& attribute,
                                       const std::optional<std::vector<AttributeValue>>& values);

  // Applies another device's changes by record name in one transaction, together with
  // `metadata` (the mirror's bookkeeping): a change older than the row's own last change is
  // left out. Then the remote-change handler runs on the calling thread. Throws
  // ObjectStoreError, having written nothing.
  void applyRemoteChanges(const std::vector<RowChange>& changes, const std::map<std::string, std::string>& metadata);

  // Small texts kept in the file beside the rows (a mirror's device id and progress).
  std::optional<std::string> metadata(const std::string& key);
  // How many writes of rows (commits and other devices' changes) the file has had, counted in
  // the file in the transaction of each: what was worked out from the rows at one generation
  // still holds while the generation is the same. 0 for a file never written (or not loaded).
  std::uint64_t generation();
  void setMetadata(const std::string& key, const std::string& value);
  // How many rows the fetches have read out of the file since it was opened.
  std::uint64_t rowsRead() const;

  void setCommitObserver(CommitObserver observer);
  void setRemoteChangeHandler(RemoteChangeHandler handler);

private:
  struct Impl;
  ManagedObjectModel model_;
  std::filesystem::path file_;
  Clock& clock_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale::platform
