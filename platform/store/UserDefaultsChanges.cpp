/*
 * Tells whether a suite's file was written by asking SQLite for its data version on a connection
 * that is never written through. The constructor opens the file and prepares the query once, and
 * version() runs that same statement again for each question. Only a comparison of two answers
 * from one object means anything, as the number belongs to its connection.
 */
#include "platform/store/UserDefaultsChanges.h"

#include "platform/Mutex.h"
#include "platform/store/SQLiteReset.h"

#include <sqlite3.h>

#include <string>

namespace orvale::platform {

struct UserDefaultsChanges::Impl {
  std::filesystem::path file;
  sqlite3* db = nullptr;  // opened by the constructor, then only used through `dataVersion`
  // The connection is opened without SQLite's own locking, so this mutex is what lets several
  // threads ask at once.
  Mutex mutex;
  sqlite3_stmt* dataVersion ORVALE_GUARDED_BY(mutex) = nullptr;

  // Also runs when the constructor throws.
  ~Impl() {
    sqlite3_finalize(dataVersion);
    sqlite3_close_v2(db);
  }
  [[noreturn]] void fail(const char* what) const {
    throw UserDefaultsError("user defaults " + file.string() + ": " + what + ": " +
                            (db != nullptr ? sqlite3_errmsg(db) : "cannot open"));
  }
};

UserDefaultsChanges::UserDefaultsChanges(const std::filesystem::path& file) : impl_(std::make_unique<Impl>()) {
  impl_->file = file;
  // Read and write, never created: a write-ahead log's readers update its shared index too.
  if (sqlite3_open_v2(file.c_str(), &impl_->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    impl_->fail("cannot open to watch for changes");
  MutexLock lock(impl_->mutex);
  if (sqlite3_prepare_v2(impl_->db, "PRAGMA data_version", -1, &impl_->dataVersion, nullptr) != SQLITE_OK)
    impl_->fail("cannot ask for the data version");
}

UserDefaultsChanges::~UserDefaultsChanges() = default;

std::int64_t UserDefaultsChanges::version() const {
  MutexLock lock(impl_->mutex);
  SQLiteReset use(impl_->dataVersion);
  if (sqlite3_step(*use) != SQLITE_ROW) impl_->fail("cannot read the data version");
  return sqlite3_column_int64(*use, 0);
}

}  // namespace orvale::platform
