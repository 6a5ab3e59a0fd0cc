/*
 * Keeps the rows of the model's entities in one SQLite file. Writes and general reads share one
 * connection under Impl's mutex; the short list reads use a read-only connection under
 * readerMutex, and scanRows() opens one more per worker. load() has to succeed first: it creates
 * or upgrades the file and then sets the flag that the reader checks. Row writes run inside
 * transaction() and raise a generation counter there, by which a scan tells whether its parts saw
 * the same state. Observers are copied under the mutex and called after its release.
 */
#include "platform/store/ObjectStore.h"

#include "platform/store/Containers.h"
#include "platform/Mutex.h"
#include "platform/store/PrivateFile.h"
#include "platform/store/SQLiteReset.h"
#include "platform/SplitWork.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>
#include <unordered_map>

namespace orvale::platform {

namespace fs = std::filesystem;

namespace {

// SQLite keeps retrying a locked file for up to this long, one second, before a call gives
// SQLITE_BUSY.
constexpr int kStoreBusyTimeoutMilliseconds = 1000;
constexpr const char* kMetadataTable = "Z_METADATA";
// The metadata key counting the transactions that wrote rows.
constexpr const char* kGenerationKey = "Z_GENERATION";

// Names come from the model only; quoting keeps any of its characters literal.
std::string sqlName(std::string_view name) {
  // A quote inside the name is doubled, as SQL asks: a"b comes out as "a""b".
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The declared type has to agree with what bindValue() binds and readValue() accepts for the same
// attribute type, so a new type means a change in all three.
const char* columnType(AttributeType type) {
  switch (type) {
    case AttributeType::uuid:
    case AttributeType::string:
      return "TEXT";
    case AttributeType::date:
      return "REAL";
    case AttributeType::binaryData:
      return "BLOB";
    case AttributeType::integer32:
      return "INTEGER";
  }
  return "";
}

void storeBindText(sqlite3_stmt* st, int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so callers may pass a temporary such as
  // the result of uuidString(). The length is given, so no terminating zero is needed.
  sqlite3_bind_text64(st, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The last branch takes whatever the earlier ones did not, which is the 32-bit integer. A new
// alternative in AttributeValue needs a branch of its own.
void bindValue(sqlite3_stmt* st, int index, const AttributeValue& value) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          sqlite3_bind_null(st, index);
        } else if constexpr (std::is_same_v<T, UUID>) {
          storeBindText(st, index, x.uuidString());
        } else if constexpr (std::is_same_v<T, Date>) {
          sqlite3_bind_double(st, index, secondsSinceReferenceDate(x));
        } else if constexpr (std::is_same_v<T, Bytes>) {
          if (x.empty())
            sqlite3_bind_zeroblob(st, index, 0);  // a null pointer would bind NULL
          else
            sqlite3_bind_blob64(st, index, x.data(), x.size(), SQLITE_TRANSIENT);
        } else if constexpr (std::is_same_v<T, std::string>) {
          storeBindText(st, index, x);
        } else {
          sqlite3_bind_int(st, index, x);
        }
      },
      value);
}

// sqlite3_column_text comes first because it may convert the value; sqlite3_column_bytes then
// counts the bytes of the converted text. NULL gives an empty string.
std::string storeColumnText(sqlite3_stmt* st, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  return p == nullptr ? std::string() : std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
}

// A value of the wrong storage class (written by something else) reads as absent.
AttributeValue readValue(sqlite3_stmt* st, int col, AttributeType type) {
  // Asked before the value is fetched, since a fetch that converts the value leaves the reported
  // type undefined.
  const int storage = sqlite3_column_type(st, col);
  if (storage == SQLITE_NULL) return {};
  switch (type) {
    case AttributeType::uuid:
      if (storage != SQLITE_TEXT) return {};
      // Text that does not parse reads as absent too, so one odd value does not fail the whole
      // fetch.
      if (auto id = UUID::parse(storeColumnText(st, col))) return *id;
      return {};
    case AttributeType::date:
      // Integers are accepted as well and widened: a stored 86400 reads as 86400.0 seconds, one
      // day after the reference date.
      if (storage != SQLITE_FLOAT && storage != SQLITE_INTEGER) return {};
      if (auto d = checkedDateFromSecondsSinceReferenceDate(sqlite3_column_double(st, col))) return *d;
      return {};
    case AttributeType::binaryData: {
      if (storage != SQLITE_BLOB && storage != SQLITE_TEXT) return {};
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, col));
      auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, col));
      // SQLite gives a null pointer for a blob of no bytes. That comes back as a present, empty
      // value, the counterpart of the zero-length blob bindValue() writes, and not as absent.
      return p == nullptr ? Bytes{} : Bytes(p, p + n);
    }
    case AttributeType::string:
      if (storage != SQLITE_TEXT && storage != SQLITE_BLOB) return {};
      return storeColumnText(st, col);
    case AttributeType::integer32: {
      if (storage != SQLITE_INTEGER) return {};
      auto v = sqlite3_column_int64(st, col);
      // SQLite's integers have 64 bits. 2147483648, one past the largest 32-bit value, reads as
      // absent instead of wrapping to a negative number.
      if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return {};
      return static_cast<std::int32_t>(v);
    }
  }
  return {};
}

}  // namespace

// Holds the connections, their cached statements and the locks over them. Both connections are
// opened with SQLITE_OPEN_NOMUTEX, so SQLite does no locking of its own for them and these mutexes
// are what keeps two threads out of one connection. No method takes one mutex while it holds the
// other, and new code has to keep to that or settle an order.
struct ObjectStore::Impl {
  // Refers to the path the ObjectStore owns, which has to outlive this object and stay in place.
  const fs::path& file;
  Mutex mutex;
  sqlite3* db ORVALE_GUARDED_BY(mutex) = nullptr;
  // Whether the store is open, readable without the mutex: a long read or write on another
  // thread holds the mutex, and whether the store is there must not wait for it. Set when a
  // load or a reopen has finished, never in between.
  std::atomic<bool> loaded{false};
  std::atomic<std::uint64_t> rowsRead{0};
  // Keyed by the full SQL text. The statements belong to this cache and last until close()
  // finalizes them.
  std::unordered_map<std::string, sqlite3_stmt*> statements ORVALE_GUARDED_BY(mutex);
  CommitObserver observer ORVALE_GUARDED_BY(mutex);
  RemoteChangeHandler remoteHandler ORVALE_GUARDED_BY(mutex);

  // A read-only connection of its own for the short reads a page of a list makes (counts, keys
  // in an order, rows by key): the file is in WAL mode, so they answer while a write or the
  // making of an index holds the store's own connection.
  Mutex readerMutex;
  sqlite3* reader ORVALE_GUARDED_BY(readerMutex) = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> readerStatements ORVALE_GUARDED_BY(readerMutex);

  explicit Impl(const fs::path& f) : file(f) {}
  ~Impl() {
    {
      MutexLock lock(readerMutex);
      // Statements go before their connection: sqlite3_close_v2 would otherwise keep the
      // connection alive for as long as one of them is left.
      for (auto& [sql, st] : readerStatements) sqlite3_finalize(st);
      if (reader != nullptr) sqlite3_close_v2(reader);
    }
    MutexLock lock(mutex);
    close();
  }

  [[noreturn]] void readerFail(const std::string& what) const ORVALE_REQUIRES(readerMutex) {
    throw ObjectStoreError(what + ": " + (reader != nullptr ? sqlite3_errmsg(reader) : "cannot open"));
  }

  // A prepared statement of the reader, opening it first when it is not open yet. Throws
  // ObjectStoreError, also when the store is not loaded.
  sqlite3_stmt* readerStatement(const std::string& sql) ORVALE_REQUIRES(readerMutex) {
    // Tested even when the reader is open already. reopenIfReadOnly() clears the flag when its
    // reopen fails, and from then on reads stop here until a load() succeeds.
    if (!loaded.load()) throw ObjectStoreError("The store is not loaded");
    if (reader == nullptr) {
      if (sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // A failed open can still leave a handle that must be closed. The message belongs to that
        // handle, so it is copied first. Setting the reader to null lets the next call try the
        // open again.
        const std::string message = reader != nullptr ? sqlite3_errmsg(reader) : "cannot open";
        sqlite3_close_v2(reader);
        reader = nullptr;
        throw ObjectStoreError("Cannot open the store file: " + message);
      }
      sqlite3_busy_timeout(reader, kStoreBusyTimeoutMilliseconds);
    }
    // The cache keeps ownership: callers reset the statement after use and must not finalize it.
    // Values are bound as parameters and not written into the text, so that the same text comes
    // back and is found here.
    if (auto it = readerStatements.find(sql); it != readerStatements.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(reader, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
      readerFail("Cannot prepare a store query");
    readerStatements.emplace(sql, st);
    return st;
  }

  // Leaves db null and the cache empty, so a second call does nothing and openConnection() can
  // start afresh. Pointers obtained from statement() before this call are no longer valid.
  void close() ORVALE_REQUIRES(mutex) {
    for (auto& [sql, st] : statements) sqlite3_finalize(st);
    statements.clear();
    if (db != nullptr) sqlite3_close_v2(db);
    db = nullptr;
  }

  // Has to come before another SQLite call on the same connection, which could replace the message
  // read here.
  [[noreturn]] void fail(const std::string& what) const ORVALE_REQUIRES(mutex) {
    throw ObjectStoreError(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "the store is not open"));
  }

  // Needs an open db, which the public methods check before they come here. Two uses of the same
  // text share one statement, so they must not overlap.
  sqlite3_stmt* statement(const std::string& sql) ORVALE_REQUIRES(mutex) {
    if (auto it = statements.find(sql); it != statements.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
      fail("Cannot prepare a store query");
    statements.emplace(sql, st);
    return st;
  }

  void exec(const std::string& sql, const char* what) ORVALE_REQUIRES(mutex) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      // The message is allocated by SQLite, so it is copied and then released with sqlite3_free
      // before the throw.
      std::string message = err != nullptr ? err : sqlite3_errmsg(db);
      sqlite3_free(err);
      throw ObjectStoreError(std::string(what) + ": " + message);
    }
  }

  // Meant for statements that give no rows: SQLITE_ROW counts as a failure here too.
  void step(sqlite3_stmt* st, const char* what) ORVALE_REQUIRES(mutex) {
    if (sqlite3_step(st) != SQLITE_DONE) fail(what);
  }

  // SQLite gives 0 where no version was ever recorded, so a new file counts as older than a model,
  // whose versions start at 1, and bringUpToDate() fills it.
  std::int64_t userVersion() ORVALE_REQUIRES(mutex) {
    SQLiteReset u(statement("PRAGMA user_version"));
    if (sqlite3_step(*u) != SQLITE_ROW) fail("The file is not a readable store");
    return sqlite3_column_int64(*u, 0);
  }

  std::set<std::string> tables() ORVALE_REQUIRES(mutex) {
    std::set<std::string> names;
    SQLiteReset u(statement("SELECT name FROM sqlite_master WHERE type = 'table'"));
    for (;;) {
      int rc = sqlite3_step(*u);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) fail("The file is not a readable store");
      names.insert(storeColumnText(*u, 0));
    }
    return names;
  }

  std::set<std::string> columns(const std::string& table) ORVALE_REQUIRES(mutex) {
    std::set<std::string> names;
    sqlite3_stmt* st = nullptr;
    // Not cached: the table's shape changes while the store is brought up to date.
    if (sqlite3_prepare_v2(db, ("PRAGMA table_info(" + sqlName(table) + ")").c_str(), -1, &st, nullptr) != SQLITE_OK)
      fail("Cannot read the columns of " + table);
    while (sqlite3_step(st) == SQLITE_ROW) names.insert(storeColumnText(st, 1));
    sqlite3_finalize(st);
    return names;
  }

  // SQLITE_OPEN_CREATE is left out, so a missing file is an error here and load() has to make it
  // first. When the file is write-protected SQLite opens it for reading and reports success; the
  // writers find that out through sqlite3_db_readonly.
  void openConnection() ORVALE_REQUIRES(mutex) {
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      std::string message = db != nullptr ? sqlite3_errmsg(db) : "cannot open";
      close();
      throw ObjectStoreError("Cannot open the store file: " + message);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kStoreBusyTimeoutMilliseconds);
  }

  // A connection that opened a read-only file stays read-only; a file made writable since
  // is opened again before a write.
  void reopenIfReadOnly() ORVALE_REQUIRES(mutex) {
    // Closing finalizes the cached statements, so writers call this before they obtain one and
    // before they begin a transaction. If the file is still read-only after the reopen, the new
    // connection stays open for reads and the write alone fails.
    if (sqlite3_db_readonly(db, "main") != 1) return;
    close();
    try {
      openConnection();
    } catch (...) {
      // db is null from here on, so isLoaded() has to say so; load() can then open the store
      // again.
      loaded.store(false);
      throw;
    }
    if (sqlite3_db_readonly(db, "main") == 1) throw ObjectStoreError("The store file is read-only");
  }

  // Adds what the model has and the file lacks, in one transaction.
  void bringUpToDate(const ManagedObjectModel& model, std::int64_t fileVersion) ORVALE_REQUIRES(mutex) {
    auto existing = tables();
    // The statements are gathered while the schema is read and run together afterwards. A new file
    // gets one CREATE TABLE per entity. An older one gets an ALTER TABLE for each column it lacks,
    // and its existing rows then hold NULL there, which reads as absent.
    std::vector<std::string> work;
    for (const auto& entity : model.entities) {
      if (!existing.contains(entity.name)) {
        // Z_PK is SQLite's own row key, by which rows are ordered and paged. UNIQUE on
        // Z_RECORDNAME brings the index that updates, deletions and keyOf() look rows up by.
        // Z_CHANGED holds the time that applyRemoteChanges() compares.
        std::string sql = "CREATE TABLE " + sqlName(entity.name) +
                          " (Z_PK INTEGER PRIMARY KEY, Z_RECORDNAME TEXT NOT NULL UNIQUE, Z_CHANGED REAL";
        for (const auto& a : entity.attributes) sql += ", " + sqlName(a.name) + " " + columnType(a.type);
        work.push_back(sql + ")");
        continue;
      }
      auto have = columns(entity.name);
      // A table of this name without these columns was made by something else. It is refused while
      // the work is still being gathered, before a statement has changed the file.
      if (!have.contains("Z_RECORDNAME") || !have.contains("Z_CHANGED"))
        throw ObjectStoreError("The table " + entity.name + " is not a table of this store");
      for (const auto& a : entity.attributes)
        if (!have.contains(a.name))
          work.push_back("ALTER TABLE " + sqlName(entity.name) + " ADD COLUMN " + sqlName(a.name) + " " + columnType(a.type));
    }
    if (!existing.contains(kMetadataTable))
      work.push_back(std::string("CREATE TABLE ") + kMetadataTable + " (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
    // With nothing to add and the right version there is no write, which is what lets an
    // up-to-date read-only file open. With nothing to add but another version, the version alone
    // is written.
    if (work.empty() && fileVersion == model.version) return;
    if (sqlite3_db_readonly(db, "main") == 1) throw ObjectStoreError("The store file is read-only and needs to be brought up to date");
    exec("BEGIN IMMEDIATE", "Cannot start bringing the store up to date");
    try {
      for (const auto& sql : work) exec(sql, "Cannot bring the store up to date");
      // The version lies in the file's header and takes part in the transaction, so a failure
      // leaves the old tables together with the old version.
      exec("PRAGMA user_version = " + std::to_string(model.version), "Cannot record the store's version");
      exec("COMMIT", "Cannot bring the store up to date");
    } catch (...) {
      // The result is ignored: SQLite may already have rolled back by itself, and the first error
      // is the one to report.
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  // Makes the indexes of the model's indexed attributes that the file lacks: all of them, or
  // (`onlyOverNoRows`) those of tables that hold no rows yet, which cost nothing to make. An
  // index only speeds lookups up: a file that cannot take one (read-only) is used without it.
  // Gives whether it made one.
  bool ensureIndexes(const ManagedObjectModel& model, bool onlyOverNoRows) ORVALE_REQUIRES(mutex) {
    if (sqlite3_db_readonly(db, "main") == 1) return false;
    bool made = false;
    for (const auto& entity : model.entities)
      for (const auto& a : entity.attributes)
        if (a.indexed) {
          // hasIndexOn() and countRows() build this name again to find the index, so the three
          // have to agree. For an entity Note with an attribute date it is Z_Note_date.
          const std::string name = "Z_" + entity.name + "_" + a.name;
          if (hasIndex(name)) continue;
          if (onlyOverNoRows && hasRows(entity)) continue;
          const std::string sql = "CREATE INDEX IF NOT EXISTS " + sqlName(name) + " ON " + sqlName(entity.name) + " (" + sqlName(a.name) + ")";
          // The attempt stands to the left of made on purpose: the other way round, || would skip
          // it once made is true and the remaining indexes would be left out.
          made = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK || made;
        }
    return made;
  }

  bool hasIndex(const std::string& name) ORVALE_REQUIRES(mutex) {
    SQLiteReset u(statement("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1"));
    storeBindText(*u, 1, name);
    return sqlite3_step(*u) == SQLITE_ROW;
  }

  bool hasRows(const EntityDescription& entity) ORVALE_REQUIRES(mutex) {
    sqlite3_stmt* st = nullptr;
    // If the query cannot be prepared the table counts as having rows, which puts its index off.
    if (sqlite3_prepare_v2(db, ("SELECT 1 FROM " + sqlName(entity.name) + " LIMIT 1").c_str(), -1, &st, nullptr) != SQLITE_OK) return true;
    const bool rows = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return rows;
  }

  // Tells the analysis that the mutex is held in the body of a transaction(), which it cannot
  // follow into a lambda handed over; transaction() itself requires the mutex.
  void heldByTransaction() const ORVALE_ASSERT_CAPABILITY(mutex) {}

  // Runs `body` in one write transaction, undone entirely when it throws.
  template <class F>
  void transaction(F&& body) ORVALE_REQUIRES(mutex) {
    // IMMEDIATE takes the write lock at once, so another writer is met here, before the body has
    // run, and not halfway through it. A failure at this point is outside the try, since there is
    // nothing to roll back yet.
    SQLiteReset begin(statement("BEGIN IMMEDIATE"));
    if (sqlite3_step(*begin) != SQLITE_DONE) fail("Cannot start writing the store");
    try {
      body();
      // COMMIT can fail as well, for instance on a full disk. Inside the try, that failure ends in
      // the ROLLBACK below and does not leave the transaction open.
      SQLiteReset commit(statement("COMMIT"));
      if (sqlite3_step(*commit) != SQLITE_DONE) fail("Cannot write the store");
    } catch (...) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  // Names from a change go into SQL text, so they must be known to the model first; values must be
  // of the attribute's kind. The callers run this inside their transaction, so one bad change also
  // undoes the changes before it.
  static const EntityDescription& entityOf(const ManagedObjectModel& model, const RowChange& change) {
    const auto* entity = model.entity(change.entity);
    if (entity == nullptr) throw ObjectStoreError("The model has no entity " + change.entity);
    for (const auto& [name, value] : change.values) {
      auto index = entity->indexOf(name);
      if (!index) throw ObjectStoreError("The entity " + entity->name + " has no attribute " + name);
      if (!valueFits(value, entity->attributes[*index].type))
        throw ObjectStoreError("A value of another kind for " + entity->name + "." + name);
    }
    return *entity;
  }

  void insertRow(const EntityDescription& entity, const RowChange& change) ORVALE_REQUIRES(mutex) {
    // Attributes the change does not name stay NULL. Names and values are walked in two loops over
    // the same change.values, so placeholder and value meet by position: with two values the list
    // is ?1, ?2, ?3, ?4, and the second loop binds 3 and 4.
    std::string sql = "INSERT INTO " + sqlName(entity.name) + " (Z_RECORDNAME, Z_CHANGED";
    std::string params = "?1, ?2";
    int n = 2;
    for (const auto& [name, value] : change.values) {
      sql += ", " + sqlName(name);
      params += ", ?" + std::to_string(++n);
    }
    SQLiteReset u(statement(sql + ") VALUES (" + params + ")"));
    storeBindText(*u, 1, change.recordName);
    sqlite3_bind_double(*u, 2, secondsSinceReferenceDate(change.changedAt));
    n = 2;
    for (const auto& [name, value] : change.values) bindValue(*u, ++n, value);
    step(*u, "Cannot insert a row");
  }

  // False when the row is not there.
  bool updateRow(const EntityDescription& entity, const RowChange& change) ORVALE_REQUIRES(mutex) {
    std::string sql = "UPDATE " + sqlName(entity.name) + " SET Z_CHANGED = ?2";
    int n = 2;
    for (const auto& [name, value] : change.values) sql += ", " + sqlName(name) + " = ?" + std::to_string(++n);
    SQLiteReset u(statement(sql + " WHERE Z_RECORDNAME = ?1"));
    storeBindText(*u, 1, change.recordName);
    sqlite3_bind_double(*u, 2, secondsSinceReferenceDate(change.changedAt));
    n = 2;
    for (const auto& [name, value] : change.values) bindValue(*u, ++n, value);
    step(*u, "Cannot update a row");
    // SQLite counts the rows that the WHERE clause met, even where the new values equal the old
    // ones, so 0 means there is no such row. A change without values still sets Z_CHANGED and is
    // counted the same way.
    return sqlite3_changes(db) > 0;
  }

  // A row that is not there is no error: the statement finishes without having deleted anything.
  void deleteRow(const EntityDescription& entity, const std::string& recordName) ORVALE_REQUIRES(mutex) {
    SQLiteReset u(statement("DELETE FROM " + sqlName(entity.name) + " WHERE Z_RECORDNAME = ?1"));
    storeBindText(*u, 1, recordName);
    step(*u, "Cannot delete a row");
  }

  // The row's last change, or nothing when there is no such row.
  std::optional<double> changeTime(const EntityDescription& entity, const std::string& recordName) ORVALE_REQUIRES(mutex) {
    SQLiteReset u(statement("SELECT Z_CHANGED FROM " + sqlName(entity.name) + " WHERE Z_RECORDNAME = ?1"));
    storeBindText(*u, 1, recordName);
    int rc = sqlite3_step(*u);
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) fail("Cannot read a row");
    // A NULL time reads as 0, the reference date itself, so an incoming change dated after it
    // replaces the row.
    return sqlite3_column_double(*u, 0);
  }

  // Counts one more write of rows, in the transaction that writes them.
  void bumpGeneration() ORVALE_REQUIRES(mutex) {
    // The counter is kept as text, like the other metadata: the first write makes it 1, and 7
    // becomes 8. It belongs to the caller's transaction and goes back with the rows when that is
    // undone.
    SQLiteReset u(statement(std::string("INSERT INTO ") + kMetadataTable +
                            " (key, value) VALUES (?1, '1') ON CONFLICT(key) DO UPDATE SET value = CAST(CAST(value AS INTEGER) + 1 AS TEXT)"));
    storeBindText(*u, 1, kGenerationKey);
    step(*u, "Cannot write the store's metadata");
  }

  void writeMetadata(const std::string& key, const std::string& value) ORVALE_REQUIRES(mutex) {
    SQLiteReset u(statement(std::string("INSERT INTO ") + kMetadataTable +
                            " (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    storeBindText(*u, 1, key);
    storeBindText(*u, 2, value);
    step(*u, "Cannot write the store's metadata");
  }
};

// Opens nothing yet. Impl gets a reference to the member file_, not to the parameter, which has
// been moved from, so file_ must be initialized before impl_.
ObjectStore::ObjectStore(ManagedObjectModel model, fs::path file, Clock& clock)
    : model_(std::move(model)), file_(std::move(file)), clock_(clock), impl_(std::make_unique<Impl>(file_)) {}

ObjectStore::~ObjectStore() = default;

void ObjectStore::load() {
  MutexLock lock(impl_->mutex);
  // A second call on an open store does nothing.
  if (impl_->db != nullptr) return;
  std::error_code ec;
  if (!fs::exists(file_, ec)) {
    if (file_.has_parent_path()) ensurePrivateDirectory(file_.parent_path());
    if (int error = createPrivateFileIfMissing(file_); error != 0)
      throw ObjectStoreError(std::string("Cannot create the store file: ") + std::strerror(error));
  }
  impl_->openConnection();
  try {
    // Reading the version and the schema is where a file that is no store shows itself;
    // nothing has been written to it before this point.
    const auto version = impl_->userVersion();
    impl_->tables();
    // A failure to switch the journal (a read-only file) leaves the default journal.
    sqlite3_exec(impl_->db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // In WAL mode NORMAL syncs at checkpoints and not at each commit. A power cut may cost the
    // latest commits, but the file stays consistent.
    sqlite3_exec(impl_->db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    // A file with a higher version than the model's is used as it stands: loading adds no tables,
    // columns or indexes to it and does not lower its recorded version.
    if (version <= model_.version) {
      impl_->bringUpToDate(model_, version);
      // An index over rows already there (an older file's) reads every row: made later, by
      // makeMissingIndexes(), where it holds no start up.
      impl_->ensureIndexes(model_, true);
    }
  } catch (...) {
    // With db null again the store is as it was before the call, so load() may be tried once more.
    impl_->close();
    throw;
  }
  // Comes after the schema work, because readerStatement() goes by this flag alone and does not
  // take the mutex.
  impl_->loaded.store(true);
}

bool ObjectStore::isLoaded() const { return impl_->loaded.load(); }

bool ObjectStore::makeMissingIndexes() {
  // Held while the indexes are built, so writes and fetchRows() wait for that long, whereas reads
  // through the reader connection do not need this mutex.
  MutexLock lock(impl_->mutex);
  if (impl_->db == nullptr) return false;
  return impl_->ensureIndexes(model_, false);
}

namespace {

// Fixes the layout that storeRowOf() reads: column 0 is the key, 1 the record name, and attribute
// i of the model stands at i + 2.
std::string storeSelectOf(const EntityDescription& entity) {
  std::string sql = "SELECT Z_PK, Z_RECORDNAME";
  for (const auto& a : entity.attributes) sql += ", " + sqlName(a.name);
  return sql + " FROM " + sqlName(entity.name);
}

ObjectStore::Row storeRowOf(sqlite3_stmt* st, const EntityDescription& entity) {
  ObjectStore::Row row{storeColumnText(st, 1), {}, sqlite3_column_int64(st, 0)};
  // The row gets one entry per attribute, in the model's order, with an absent value where the
  // stored one could not be read. ObjectContext indexes its objects by these positions.
  row.values.reserve(entity.attributes.size());
  for (std::size_t i = 0; i < entity.attributes.size(); ++i)
    row.values.push_back(readValue(st, static_cast<int>(i) + 2, entity.attributes[i].type));
  return row;
}

}  // namespace

std::vector<ObjectStore::Row> ObjectStore::fetchRows(const EntityDescription& entity,
                                                     const std::optional<EqualsPredicate>& predicate) {
  MutexLock lock(impl_->mutex);
  if (impl_->db == nullptr) throw ObjectStoreError("The store is not loaded");
  std::string sql = storeSelectOf(entity);
  if (predicate) {
    // The name goes into the SQL text, where SQLite may take an unknown name in double quotes for
    // a string literal and compare with that instead of failing.
    auto index = entity.indexOf(predicate->key);
    if (!index) throw std::invalid_argument("The entity " + entity.name + " has no attribute " + predicate->key);
    sql += " WHERE " + sqlName(predicate->key) + " = ?1";
  }
  // The order by key is the store order that ObjectContext::fetch() keeps for rows that sort as
  // equal.
  SQLiteReset u(impl_->statement(sql + " ORDER BY Z_PK"));
  if (predicate) bindValue(*u, 1, predicate->value);
  std::vector<Row> rows;
  for (;;) {
    int rc = sqlite3_step(*u);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) impl_->fail("Cannot read " + entity.name);
    rows.push_back(storeRowOf(*u, entity));
  }
  impl_->rowsRead.fetch_add(rows.size(), std::memory_order_relaxed);
  return rows;
}

// Pages by key and not by offset: the caller passes the key of the last row it got, so rows
// deleted meanwhile do not shift the next page. With keys 1, 2, 5 and 9, asking for one row after
// 2 gives the row with key 5.
std::vector<ObjectStore::Row> ObjectStore::fetchRowsAfter(const EntityDescription& entity, std::int64_t afterKey, std::size_t limit) {
  MutexLock lock(impl_->mutex);
  if (impl_->db == nullptr) throw ObjectStoreError("The store is not loaded");
  SQLiteReset u(impl_->statement(storeSelectOf(entity) + " WHERE Z_PK > ?1 ORDER BY Z_PK LIMIT ?2"));
  sqlite3_bind_int64(*u, 1, afterKey);
  // SQLite takes a negative LIMIT as no limit, so a value past the signed range is cut to the
  // largest one and does not turn negative in the cast.
  sqlite3_bind_int64(*u, 2, static_cast<sqlite3_int64>(std::min<std::size_t>(limit, std::numeric_limits<sqlite3_int64>::max())));
  std::vector<Row> rows;
  // A large limit reserves at most 4096 places up front; the vector grows if more rows come.
  rows.reserve(std::min<std::size_t>(limit, 4096));
  for (;;) {
    int rc = sqlite3_step(*u);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) impl_->fail("Cannot read " + entity.name);
    rows.push_back(storeRowOf(*u, entity));
  }
  impl_->rowsRead.fetch_add(rows.size(), std::memory_order_relaxed);
  return rows;
}

namespace {

// A read-only connection of a scan's thread, closed with it.
struct StoreScanConnection {
  sqlite3* db = nullptr;
  // Owned here and finalized before the connection closes, also when the worker leaves by an
  // exception.
  std::vector<sqlite3_stmt*> statements;
  ~StoreScanConnection() {
    for (auto* st : statements) sqlite3_finalize(st);
    if (db != nullptr) sqlite3_close_v2(db);
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw ObjectStoreError(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "cannot open"));
  }
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) fail("Cannot prepare a store query");
    statements.push_back(st);
    return st;
  }
  void exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail("Cannot read the store");
  }
};

}  // namespace

// Reads the table in key ranges on several threads. A part is read by one thread in key order, but
// different parts run at the same time, so visit has to cope with concurrent calls for different
// part numbers. The numbers stay below the count asked for, or below 1 when that is 0. Gives the
// generation that the parts saw, or nothing when they differ.
std::optional<std::uint64_t> ObjectStore::scanRows(const EntityDescription& entity, const std::vector<std::string>& attributes,
                                                   std::size_t parts, std::size_t threads,
                                                   const std::function<void(std::size_t part, const RowView& row)>& visit) {
  std::vector<std::size_t> columns;
  for (const auto& name : attributes) {
    const auto index = entity.indexOf(name);
    if (!index) throw std::invalid_argument("The entity " + entity.name + " has no attribute " + name);
    columns.push_back(*index);
  }
  std::int64_t low = 0, high = 0;
  bool empty = false;
  {
    // Held for the bounds alone. The workers read through connections of their own, so the store's
    // connection is free while the scan runs.
    MutexLock lock(impl_->mutex);
    if (impl_->db == nullptr) throw ObjectStoreError("The store is not loaded");
    // Each end on its own: SQLite finds a lone min() or max() at the end of the table's tree,
    // but reads every row for the two of them in one query (a fifth of a second at a million).
    const std::string table = sqlName(entity.name);
    SQLiteReset u(impl_->statement("SELECT (SELECT min(Z_PK) FROM " + table + "), (SELECT max(Z_PK) FROM " + table + ")"));
    if (sqlite3_step(*u) != SQLITE_ROW) impl_->fail("Cannot read " + entity.name);
    // min() over no rows is NULL, which is how an empty table shows.
    empty = sqlite3_column_type(*u, 0) == SQLITE_NULL;
    low = sqlite3_column_int64(*u, 0);
    high = sqlite3_column_int64(*u, 1);
  }
  // generation() takes the mutex itself, which is why the block above has to end first.
  if (empty) return generation();
  // Part p reads the keys after bounds[p] up to bounds[p + 1]; the first and the last are open,
  // so that rows written since the bounds were read are in one of them (and the generation
  // tells of the write).
  parts = static_cast<std::size_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(std::max<std::size_t>(parts, 1)), 1, high - low + 1));
  std::vector<std::int64_t> bounds(parts + 1);
  bounds.front() = std::numeric_limits<std::int64_t>::min();
  bounds.back() = std::numeric_limits<std::int64_t>::max();
  const auto span = static_cast<double>(high - low + 1);
  // The ranges are equal in keys, not in rows, so gaps between keys make the parts uneven. For
  // keys 1 to 10 in 4 parts the inner bounds are 2, 5 and 7, which gives the keys up to 2, 3 to 5,
  // 6 to 7, and from 8 on.
  for (std::size_t p = 1; p < parts; ++p)
    bounds[p] = low - 1 + static_cast<std::int64_t>(span * static_cast<double>(p) / static_cast<double>(parts));
  std::string select = "SELECT Z_PK";
  for (auto c : columns) select += ", " + sqlName(entity.attributes[c].name);
  select += " FROM " + sqlName(entity.name) + " WHERE Z_PK > ?1 AND Z_PK <= ?2 ORDER BY Z_PK";
  const std::string generationQuery = std::string("SELECT value FROM ") + kMetadataTable + " WHERE key = ?1";
  std::vector<std::uint64_t> generations(parts, 0);
  // Workers draw part numbers from here until none is left, so a thread that gets short parts
  // simply takes more of them.
  std::atomic<std::size_t> nextPart{0};
  std::atomic<std::uint64_t> rows{0};
  platform::splitOverPool(std::clamp<std::size_t>(threads, 1, parts), [&](std::size_t) {
    // Used by this worker alone, as SQLITE_OPEN_NOMUTEX asks, and closed when the lambda ends, by
    // return or by exception.
    StoreScanConnection c;
    if (sqlite3_open_v2(file_.c_str(), &c.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      c.fail("Cannot open the store file");
    sqlite3_busy_timeout(c.db, kStoreBusyTimeoutMilliseconds);
    sqlite3_stmt* gen = c.prepare(generationQuery);
    sqlite3_stmt* st = c.prepare(select);
    RowView row;
    row.values.resize(columns.size());
    row.data.resize(columns.size());
    for (;;) {
      const std::size_t part = nextPart.fetch_add(1);
      if (part >= parts) return;
      // The generation and the rows in one read transaction: the same state of the file.
      c.exec("BEGIN");
      try {
        storeBindText(gen, 1, kGenerationKey);
        // BEGIN by itself reads nothing. This first read fixes the snapshot, so the rows read
        // after it belong to the generation found here.
        const int rc = sqlite3_step(gen);
        if (rc == SQLITE_ROW) {
          const auto text = storeColumnText(gen, 0);
          try {
            // A missing entry and a text that is no number both count as generation 0, the same as
            // in generation().
            generations[part] = std::stoull(text);
          } catch (const std::exception&) {
            generations[part] = 0;
          }
        } else if (rc != SQLITE_DONE) {
          c.fail("Cannot read " + entity.name);
        }
        // Both statements are reset before COMMIT, since one still open would hold on to the
        // snapshot. They also have to be reset before they are bound again for the next part.
        sqlite3_reset(gen);
        sqlite3_bind_int64(st, 1, bounds[part]);
        sqlite3_bind_int64(st, 2, bounds[part + 1]);
        std::uint64_t read = 0;
        for (;;) {
          const int step = sqlite3_step(st);
          if (step == SQLITE_DONE) break;
          if (step != SQLITE_ROW) c.fail("Cannot read " + entity.name);
          row.key = sqlite3_column_int64(st, 0);
          for (std::size_t i = 0; i < columns.size(); ++i) {
            const int col = static_cast<int>(i) + 1;
            const auto type = entity.attributes[columns[i]].type;
            // The row object is reused for the whole scan, so what the row before left here has to
            // be cleared.
            row.data[i].reset();
            // Blobs are handed out in place, without a copy. The view points into SQLite's memory
            // and ends with the next step, so visit must copy what it wants to keep. A blob of no
            // bytes gives an empty view, while an absent one leaves data unset; the other types go
            // into values.
            if (type == AttributeType::binaryData) {
              row.values[i] = {};
              const int storage = sqlite3_column_type(st, col);
              if (storage == SQLITE_BLOB || storage == SQLITE_TEXT) {
                const auto* p = static_cast<const char*>(sqlite3_column_blob(st, col));
                const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, col));
                row.data[i] = p == nullptr ? std::string_view() : std::string_view(p, n);
              }
            } else {
              row.values[i] = readValue(st, col, type);
            }
          }
          visit(part, row);
          ++read;
        }
        sqlite3_reset(st);
        rows.fetch_add(read, std::memory_order_relaxed);
      } catch (...) {
        // An exception thrown by visit comes through here as well, so the read transaction is
        // ended before it leaves the worker.
        sqlite3_reset(gen);
        sqlite3_reset(st);
        sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
      }
      c.exec("COMMIT");
    }
  });
  impl_->rowsRead.fetch_add(rows.load(), std::memory_order_relaxed);
  // A write that lands between two parts gives them, say, 41 and 42. The rows then come from
  // different states and the caller gets nothing back, although visit has already seen them, so
  // what it gathered has to be thrown away.
  for (auto g : generations)
    if (g != generations.front()) return std::nullopt;
  return generations.front();
}

// Rows come in the order of the keys given, so the order found by keysOrderedBy() carries over. A
// key without a row is passed over, so the result can be shorter than keys and a row's position
// does not tell which key it had.
std::vector<ObjectStore::Row> ObjectStore::fetchRowsWithKeys(const EntityDescription& entity, const std::vector<std::int64_t>& keys) {
  MutexLock lock(impl_->readerMutex);
  // Prepared before BEGIN, so a failure here leaves no transaction open.
  sqlite3_stmt* st = impl_->readerStatement(storeSelectOf(entity) + " WHERE Z_PK = ?1");
  std::vector<Row> rows;
  rows.reserve(keys.size());
  // One read transaction: the rows of one state of the file.
  SQLiteReset begin(impl_->readerStatement("BEGIN"));
  if (sqlite3_step(*begin) != SQLITE_DONE) impl_->readerFail("Cannot read " + entity.name);
  try {
    for (auto key : keys) {
      SQLiteReset u(st);
      sqlite3_bind_int64(*u, 1, key);
      const int rc = sqlite3_step(*u);
      if (rc == SQLITE_DONE) continue;
      if (rc != SQLITE_ROW) impl_->readerFail("Cannot read " + entity.name);
      rows.push_back(storeRowOf(*u, entity));
    }
  } catch (...) {
    sqlite3_exec(impl_->reader, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  // Left open, the transaction would keep the reader on this old state of the file.
  sqlite3_exec(impl_->reader, "COMMIT", nullptr, nullptr, nullptr);
  impl_->rowsRead.fetch_add(rows.size(), std::memory_order_relaxed);
  return rows;
}

namespace {

// The keys a query of keys gives, ?1 its limit and ?2 its offset; throws what failed.
std::vector<std::int64_t> storeKeysOf(sqlite3* db, sqlite3_stmt* st, std::size_t offset, std::size_t limit, const std::string& what) {
  // SQLite takes a negative LIMIT as no limit and a negative OFFSET as 0, so both numbers are cut
  // to the signed range before the cast.
  constexpr auto largest = static_cast<std::size_t>(std::numeric_limits<sqlite3_int64>::max());
  SQLiteReset u(st);
  sqlite3_bind_int64(*u, 1, static_cast<sqlite3_int64>(std::min(limit, largest)));
  sqlite3_bind_int64(*u, 2, static_cast<sqlite3_int64>(std::min(offset, largest)));
  std::vector<std::int64_t> keys;
  keys.reserve(std::min<std::size_t>(limit, 4096));
  for (;;) {
    int rc = sqlite3_step(*u);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) throw ObjectStoreError(what + ": " + sqlite3_errmsg(db));
    keys.push_back(sqlite3_column_int64(*u, 0));
  }
  return keys;
}

}  // namespace

// With the values a, a and b under the keys 1, 2 and 3, ascending gives 2, 1, 3 and descending
// gives 3, 1, 2, the exact reverse. A page near the far end can therefore be read from that end in
// the other direction.
std::vector<std::int64_t> ObjectStore::keysOrderedBy(const EntityDescription& entity, const std::string& attribute, bool descending,
                                                     std::size_t offset, std::size_t limit) {
  // Checked here because SQLite may sort by an unknown quoted name as if it were a constant text,
  // which would give keys in a meaningless order and no error.
  if (!entity.indexOf(attribute)) throw std::invalid_argument("The entity " + entity.name + " has no attribute " + attribute);
  MutexLock lock(impl_->readerMutex);
  // SQLite orders absent values first, so in the descending order they come last; rows of
  // equal values in row order both ways, so that one order is the other read backwards. Keys
  // only: an index of the attribute holds them, and the rows passed over are never read.
  const std::string sql = "SELECT Z_PK FROM " + sqlName(entity.name) + " ORDER BY " + sqlName(attribute) +
                          (descending ? " DESC, Z_PK ASC" : " ASC, Z_PK DESC") + " LIMIT ?1 OFFSET ?2";
  sqlite3_stmt* st = impl_->readerStatement(sql);
  return storeKeysOf(impl_->reader, st, offset, limit, "Cannot read " + entity.name);
}

// Pages by offset, so rows added or removed ahead of the offset shift the later pages, and SQLite
// walks over the keys it skips. fetchRowsAfter() has neither trait but cannot jump to a position.
std::vector<std::int64_t> ObjectStore::keysInRowOrder(const EntityDescription& entity, bool descending, std::size_t offset,
                                                      std::size_t limit) {
  MutexLock lock(impl_->readerMutex);
  const std::string sql = "SELECT Z_PK FROM " + sqlName(entity.name) + " ORDER BY Z_PK" + (descending ? " DESC" : " ASC") +
                          " LIMIT ?1 OFFSET ?2";
  sqlite3_stmt* st = impl_->readerStatement(sql);
  return storeKeysOf(impl_->reader, st, offset, limit, "Cannot read " + entity.name);
}

// Asks the file and not the model, since ensureIndexes() may have put an index off or failed to
// make it. An attribute the entity lacks is not an error here.
bool ObjectStore::hasIndexOn(const EntityDescription& entity, const std::string& attribute) {
  MutexLock lock(impl_->readerMutex);
  SQLiteReset u(impl_->readerStatement("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1"));
  storeBindText(*u, 1, "Z_" + entity.name + "_" + attribute);
  const int rc = sqlite3_step(*u);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) impl_->readerFail("Cannot read the store's indexes");
  return rc == SQLITE_ROW;
}

std::size_t ObjectStore::countRows(const EntityDescription& entity) {
  MutexLock lock(impl_->readerMutex);
  // Counted from one of the entity's indexes the file holds, those of the narrowest values
  // first: without statistics SQLite may count a table of large rows by reading every row,
  // which is seconds for a million records.
  std::optional<std::string> index;
  // Two passes: dates and integers first, then the other types. Once an index is found the
  // remaining attributes are skipped; without one the table is counted plainly.
  for (bool narrow : {true, false})
    for (const auto& a : entity.attributes) {
      if (index || !a.indexed) continue;
      const bool isNarrow = a.type == AttributeType::date || a.type == AttributeType::integer32;
      if (isNarrow != narrow) continue;
      const std::string name = "Z_" + entity.name + "_" + a.name;
      SQLiteReset q(impl_->readerStatement("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1"));
      storeBindText(*q, 1, name);
      if (sqlite3_step(*q) == SQLITE_ROW) index = name;
    }
  // An index has an entry for each row, those with NULL too, so its count is the table's. INDEXED
  // BY makes the query fail to prepare when the index does not exist, hence the look-up above.
  SQLiteReset u(impl_->readerStatement("SELECT count(*) FROM " + sqlName(entity.name) + (index ? " INDEXED BY " + sqlName(*index) : "")));
  if (sqlite3_step(*u) != SQLITE_ROW) impl_->readerFail("Cannot read " + entity.name);
  return static_cast<std::size_t>(sqlite3_column_int64(*u, 0));
}

// Goes through the store's own connection, so unlike the key lists it waits for a write that is
// under way.
std::optional<std::int64_t> ObjectStore::keyOf(const EntityDescription& entity, const std::string& recordName) {
  MutexLock lock(impl_->mutex);
  if (impl_->db == nullptr) throw ObjectStoreError("The store is not loaded");
  SQLiteReset u(impl_->statement("SELECT Z_PK FROM " + sqlName(entity.name) + " WHERE Z_RECORDNAME = ?1"));
  storeBindText(*u, 1, recordName);
  const int rc = sqlite3_step(*u);
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) impl_->fail("Cannot read " + entity.name);
  return sqlite3_column_int64(*u, 0);
}

// A row is tried as an update first and inserted when that finds nothing, so the caller need not
// say which it is. An update whose row has gone therefore inserts it with the named attributes
// alone. Gives the changes back with their time set.
std::vector<RowChange> ObjectStore::commit(std::vector<RowChange> changes) {
  CommitObserver observer;
  {
    MutexLock lock(impl_->mutex);
    if (impl_->db == nullptr) throw ObjectStoreError("The store is not loaded");
    impl_->reopenIfReadOnly();
    const auto now = clock_.now();
    // One time for the whole batch, replacing what the caller had set. insertRow() and updateRow()
    // store it as Z_CHANGED.
    for (auto& c : changes) c.changedAt = now;
    impl_->transaction([&] {
      impl_->heldByTransaction();
      for (const auto& c : changes) {
        const auto& entity = Impl::entityOf(model_, c);
        if (c.deleted)
          impl_->deleteRow(entity, c.recordName);
        else if (!impl_->updateRow(entity, c))
          impl_->insertRow(entity, c);
      }
      impl_->bumpGeneration();
    });
    // Copied here and called after the block, so an observer that calls the store again does not
    // meet a mutex its own thread holds. A commit that throws does not get this far.
    observer = impl_->observer;
  }
  if (observer) observer(changes);
  return changes;
}

// Without values the whole table is emptied and attribute is ignored; with an empty list nothing
// is deleted. Gives the keys of the deleted rows in rising order.
std::vector<std::int64_t> ObjectStore::deleteRows(const EntityDescription& entity, const std::string& attribute,
                                                  const std::optional<std::vector<AttributeValue>>& values) {
  if (values && !entity.indexOf(attribute)) throw std::invalid_argument("The entity " + entity.name + " has no attribute " + attribute);
  CommitObserver observer;
  std::vector<std::pair<std::int64_t, std::string>> deleted;  // key, record name
  {
    MutexLock lock(impl_->mutex);
    if (impl_->db == nullptr) throw ObjectStoreError("The store is not loaded");
    impl_->reopenIfReadOnly();
    const std::string table = sqlName(entity.name);
    impl_->transaction([&] {
      impl_->heldByTransaction();
      auto collect = [&](sqlite3_stmt* st) {
        impl_->heldByTransaction();
        for (;;) {
          const int rc = sqlite3_step(st);
          if (rc == SQLITE_DONE) break;
          if (rc != SQLITE_ROW) impl_->fail("Cannot read " + entity.name);
          deleted.emplace_back(sqlite3_column_int64(st, 0), storeColumnText(st, 1));
        }
      };
      if (!values) {
        // In no order (sorted below): SQLite reads the names from their own index, not the rows.
        SQLiteReset names(impl_->statement("SELECT Z_PK, Z_RECORDNAME FROM " + table));
        // Gathered before the deletion and in the same transaction: the observer and the caller
        // need these keys and names, and afterwards the table no longer has them.
        collect(*names);
        SQLiteReset u(impl_->statement("DELETE FROM " + table));
        impl_->step(*u, "Cannot delete rows");
      } else {
        const std::string where = " WHERE " + sqlName(attribute) + " = ?1";
        sqlite3_stmt* names = impl_->statement("SELECT Z_PK, Z_RECORDNAME FROM " + table + where);
        sqlite3_stmt* remove = impl_->statement("DELETE FROM " + table + where);
        // A value listed twice finds no rows the second time, so no key is reported twice.
        for (const auto& value : *values) {
          {
            SQLiteReset u(names);
            bindValue(*u, 1, value);
            collect(*u);
          }
          SQLiteReset u(remove);
          bindValue(*u, 1, value);
          impl_->step(*u, "Cannot delete rows");
        }
      }
      // A deletion that met no rows leaves the generation alone, so those who compare it see no
      // change.
      if (!deleted.empty()) impl_->bumpGeneration();
    });
    observer = impl_->observer;
  }
  // Pairs sort by their key first. The keys and the changes are both built from this one list and
  // so run in the same order.
  std::sort(deleted.begin(), deleted.end());
  std::vector<std::int64_t> keys;
  keys.reserve(deleted.size());
  if (deleted.empty()) return keys;
  std::vector<RowChange> changes;
  changes.reserve(deleted.size());
  const auto now = clock_.now();
  for (auto& [key, recordName] : deleted) {
    keys.push_back(key);
    changes.push_back({entity.name, std::move(recordName), true, now, {}});
  }
  if (observer) observer(changes);
  return keys;
}

// Incoming changes keep their own times, where commit() would stamp the present one. The remote
// handler is told afterwards and the commit observer is not.
void ObjectStore::applyRemoteChanges(const std::vector<RowChange>& changes,
                                     const std::map<std::string, std::string>& metadata) {
  RemoteChangeHandler handler;
  {
    MutexLock lock(impl_->mutex);
    if (impl_->db == nullptr) throw ObjectStoreError("The store is not loaded");
    impl_->reopenIfReadOnly();
    impl_->transaction([&] {
      impl_->heldByTransaction();
      for (const auto& c : changes) {
        const auto& entity = Impl::entityOf(model_, c);
        // The later change wins and a tie goes to the incoming one: with 100.0 stored, a change of
        // 99.5 is skipped and one of 100.0 is applied.
        auto stored = impl_->changeTime(entity, c.recordName);
        // The row changed here after the other device's change: this device's values stay.
        if (stored && *stored > secondsSinceReferenceDate(c.changedAt)) continue;
        if (c.deleted) {
          if (stored) impl_->deleteRow(entity, c.recordName);
        } else if (!stored || !impl_->updateRow(entity, c)) {
          impl_->insertRow(entity, c);
        }
      }
      // Written in the same transaction as the rows, so the file gets both or neither. The
      // generation is raised even when all the changes were skipped as older.
      for (const auto& [key, value] : metadata) impl_->writeMetadata(key, value);
      impl_->bumpGeneration();
    });
    handler = impl_->remoteHandler;
  }
  if (handler) handler();
}

// A store that is not loaded gives nothing here, where setMetadata() throws; generation() relies
// on that.
std::optional<std::string> ObjectStore::metadata(const std::string& key) {
  MutexLock lock(impl_->mutex);
  if (impl_->db == nullptr) return std::nullopt;
  SQLiteReset u(impl_->statement(std::string("SELECT value FROM ") + kMetadataTable + " WHERE key = ?1"));
  storeBindText(*u, 1, key);
  if (sqlite3_step(*u) != SQLITE_ROW) return std::nullopt;
  return storeColumnText(*u, 0);
}

// 0 covers a store that is not loaded, one without a counter yet and a text that is no number. It
// does not clash with a counted write, because bumpGeneration() starts at 1.
std::uint64_t ObjectStore::generation() {
  const auto text = metadata(kGenerationKey);
  if (!text) return 0;
  try {
    return std::stoull(*text);
  } catch (const std::exception&) {
    return 0;
  }
}

// A single statement, which SQLite makes a transaction of its own. The generation stays as it is,
// since no rows change.
void ObjectStore::setMetadata(const std::string& key, const std::string& value) {
  MutexLock lock(impl_->mutex);
  if (impl_->db == nullptr) throw ObjectStoreError("The store is not loaded");
  impl_->reopenIfReadOnly();
  impl_->writeMetadata(key, value);
}

// Relaxed order is enough for a mere tally that no other data depends on. Whole rows from the
// fetches and scans are counted, while queries for keys and counts add nothing.
std::uint64_t ObjectStore::rowsRead() const { return impl_->rowsRead.load(std::memory_order_relaxed); }

// A write that has already copied the old observer may still call it after this returns, so what
// that observer uses has to live on for as long.
void ObjectStore::setCommitObserver(CommitObserver observer) {
  MutexLock lock(impl_->mutex);
  impl_->observer = std::move(observer);
}

// The same holds for the old handler when applyRemoteChanges() is running on another thread.
void ObjectStore::setRemoteChangeHandler(RemoteChangeHandler handler) {
  MutexLock lock(impl_->mutex);
  impl_->remoteHandler = std::move(handler);
}

}  // namespace orvale::platform
