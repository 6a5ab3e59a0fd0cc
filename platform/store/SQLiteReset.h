#pragma once
// Resets a prepared statement and clears its bindings when the scope ends, whatever happens,
// so the next use starts clean.
#include <sqlite3.h>

namespace orvale::platform {

class SQLiteReset {
public:
  explicit SQLiteReset(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~SQLiteReset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  SQLiteReset(const SQLiteReset&) = delete;
  SQLiteReset& operator=(const SQLiteReset&) = delete;
  sqlite3_stmt* operator*() const { return stmt_; }

private:
  sqlite3_stmt* stmt_;
};

}  // namespace orvale::platform
