/*
 * Wraps SQLite for the stores: a connection opens the file, statements bind and read its columns,
 * and a matrix keeps the searchable rows in memory. SQLite failures end in the connection's fail_
 * function, which throws, so callers check no result codes. A statement keeps a reference to its
 * connection and must not outlive it. Parameters are numbered from 1 and columns from 0.
 */
#include "app/knowledge/VectorStoreConnection.h"

#include "core/knowledge/DocumentChunk.h"
#include "platform/json/JSONCoding.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

namespace orvale {

VectorStoreConnection::~VectorStoreConnection() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

std::string VectorStoreConnection::message() const {
  const char* m = db_ != nullptr ? sqlite3_errmsg(db_) : nullptr;
  if (m == nullptr || *m == '\0') return std::string(unknownDatabaseError);
  return m;
}

void VectorStoreConnection::failNow() const {
  fail_(message());
  std::abort();  // Fail always throws
}

void VectorStoreConnection::open(const std::string& path, const std::vector<std::string_view>& scripts) {
  if (db_ != nullptr) return;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open(path.c_str(), &db);
  // Stored before the result is checked, because SQLite usually returns a handle even when opening
  // fails; the error message is read from it and it still has to be closed.
  db_ = db;
  try {
    if (rc != SQLITE_OK) failNow();
    // Set before the first SQL, so that switching to WAL and creating the tables can already wait
    // for a lock.
    sqlite3_busy_timeout(db_, busyTimeoutMilliseconds);
    exec("PRAGMA journal_mode=WAL");
    for (auto script : scripts) exec(std::string(script));
  } catch (...) {
    // A half-open handle would make every later open() return at once without tables.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

void VectorStoreConnection::exec(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    // Copied first, because the buffer must be freed before fail_ throws.
    std::string m = err != nullptr && *err != '\0' ? std::string(err) : message();
    sqlite3_free(err);
    fail_(m);
  }
  sqlite3_free(err);
}

// SQLite may already have rolled back after a serious error, in which case this fails too;
// ignoring that lets the original exception reach the caller.
void VectorStoreConnection::rollbackQuietly() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

std::int64_t VectorStoreConnection::dataVersion() {
  VectorStoreStatement st(*this, "PRAGMA data_version");
  return st.step() ? st.int64(0) : 0;
}

VectorStoreStatement::VectorStoreStatement(VectorStoreConnection& connection, const std::string& sql)
    : connection_(connection) {
  if (sqlite3_prepare_v2(connection.handle(), sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    // The destructor does not run when a constructor throws, so cleanup happens here.
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    connection.failNow();
  }
}

VectorStoreStatement::~VectorStoreStatement() { sqlite3_finalize(stmt_); }

void VectorStoreStatement::bindText(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, which bindId needs because it passes a temporary
  // string.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    connection_.failNow();
}

void VectorStoreStatement::bindInt32(int index, std::int64_t value) {
  if (sqlite3_bind_int(stmt_, index, static_cast<int>(value)) != SQLITE_OK) connection_.failNow();
}

void VectorStoreStatement::bindInt64(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) connection_.failNow();
}

void VectorStoreStatement::bindDouble(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) connection_.failNow();
}

void VectorStoreStatement::bindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) connection_.failNow();
}

// No embedding is stored as NULL, an empty one as a zero-length BLOB, and 1,536 floats as 6,144
// bytes.
void VectorStoreStatement::bindEmbedding(int index, const std::optional<std::vector<float>>& embedding) {
  int rc = SQLITE_OK;
  if (!embedding) rc = sqlite3_bind_null(stmt_, index);
  else if (embedding->empty()) rc = sqlite3_bind_zeroblob(stmt_, index, 0);  // a null pointer would bind NULL
  else
    rc = sqlite3_bind_blob64(stmt_, index, embedding->data(), embedding->size() * sizeof(float), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) connection_.failNow();
}

bool VectorStoreStatement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // An error part-way through a scan is not the end of the rows.
  connection_.failNow();
}

void VectorStoreStatement::run() {
  if (sqlite3_step(stmt_) != SQLITE_DONE) connection_.failNow();
}

void VectorStoreStatement::reset() {
  sqlite3_reset(stmt_);
  // A reset alone keeps the old bindings; clearing them makes a parameter that is not bound again
  // NULL instead of its previous value.
  sqlite3_clear_bindings(stmt_);
}

std::optional<std::string> VectorStoreStatement::text(int col) const {
  // The text is fetched before its length, since the fetch may convert the value and change the
  // byte count. Using that count keeps embedded zero bytes.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (p == nullptr) return std::nullopt;
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<platform::UUID> VectorStoreStatement::id(int col) const {
  auto t = text(col);
  if (!t) return std::nullopt;
  return platform::UUID::parse(*t);
}

std::int64_t VectorStoreStatement::int32(int col) const { return sqlite3_column_int(stmt_, col); }
std::int64_t VectorStoreStatement::int64(int col) const { return sqlite3_column_int64(stmt_, col); }
double VectorStoreStatement::real(int col) const { return sqlite3_column_double(stmt_, col); }

// The pointer is SQLite's and is valid only until the next step, reset or finalize. NULL and a
// zero-length BLOB both give a null pointer and 0 bytes.
const void* VectorStoreStatement::blob(int col, std::size_t& bytes) const {
  const void* p = sqlite3_column_blob(stmt_, col);
  const int n = sqlite3_column_bytes(stmt_, col);
  bytes = n > 0 && p != nullptr ? static_cast<std::size_t>(n) : 0;
  return bytes > 0 ? p : nullptr;
}

std::optional<std::vector<float>> VectorStoreStatement::embedding(int col) const {
  std::size_t n = 0;
  const void* p = blob(col, n);
  if (p == nullptr) return std::nullopt;
  std::vector<float> v(n / sizeof(float));
  if (!v.empty()) std::memcpy(v.data(), p, v.size() * sizeof(float));
  return v;
}

void VectorStoreMatrix::refresh(VectorStoreConnection& connection, const std::string& sql, const RowReader& read) {
  // Read before the rows, so that a commit during the load is not missed: if 7 is read here and
  // another connection then moves it to 8, the next call sees the difference and reloads.
  const auto version = connection.dataVersion();
  if (loaded_ && !stale_ && version == dataVersion_) return;
  matrix_.clear();
  // Stays false until the last row is in, so a load that throws part-way is repeated by the next
  // call.
  loaded_ = false;
  {
    VectorStoreStatement count(connection, "SELECT COUNT(*) FROM chunks WHERE embedding IS NOT NULL");
    if (count.step()) matrix_.reserve(static_cast<std::size_t>(count.int64(0)));
  }
  VectorStoreStatement st(connection, sql);
  // The row's values point into SQLite's current row, so append has to take them before the next
  // step.
  while (st.step())
    if (auto row = read(st)) matrix_.append(row->rowid, row->owner, row->group, row->values, row->count);
  loaded_ = true;
  stale_ = false;
  dataVersion_ = version;
}

// Bad metadata costs a chunk its metadata, not its place in the results.
ChunkMetadata decodeChunkMetadataOrDefault(const std::string& text) {
  try {
    return ChunkMetadata::fromJSON(platform::json::parseJSON(text));
  } catch (const std::exception&) {
    return ChunkMetadata{};
  }
}

// Holds placeholders only; the caller binds the values. Three give " IN (?, ?, ?)", and 0 gives "
// IN ()", which SQLite accepts and which matches no row.
std::string vectorStoreInList(std::size_t n) {
  std::string out = " IN (";
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
  return out + ")";
}

}  // namespace orvale
