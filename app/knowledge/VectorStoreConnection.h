#pragma once
// The SQLite side shared by the two vector stores: one connection in WAL mode with a named
// busy time-out (several instances share a file, and a download writes while a Power Mode
// searches), statements that finalize themselves, and the column encodings both stores use.
// Every failure goes to the store's own error through the `Fail` function it gives.

#include "app/knowledge/EmbeddingMatrix.h"
#include "platform/UUID.h"

#include <algorithm>
#include <functional>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace orvale {

struct ChunkMetadata;

class VectorStoreConnection {
public:
  // Throws the store's databaseError with the message; never returns.
  using Fail = void (*)(const std::string& message);

  // How long a statement waits for another connection's write lock before it fails.
  static constexpr int busyTimeoutMilliseconds = 5'000;
  static constexpr std::string_view unknownDatabaseError = "Unknown database error";

  explicit VectorStoreConnection(Fail fail) : fail_(fail) {}
  ~VectorStoreConnection();
  VectorStoreConnection(const VectorStoreConnection&) = delete;
  VectorStoreConnection& operator=(const VectorStoreConnection&) = delete;

  bool isOpen() const { return db_ != nullptr; }
  // Opens the file, turns on WAL and the busy time-out and runs the schema scripts in order.
  // Any failure closes the handle again, so a later call starts afresh.
  void open(const std::string& path, const std::vector<std::string_view>& scripts);

  // SQLite's message for the connection, or "Unknown database error".
  std::string message() const;
  [[noreturn]] void failNow() const;
  // Runs SQL that returns no rows.
  void exec(const std::string& sql);
  // Runs `fn` between BEGIN and COMMIT; rolls back (ignoring the rollback's own failure) and
  // rethrows on any exception, or when the commit fails.
  template <class F>
  void transaction(F&& fn) {
    exec("BEGIN TRANSACTION");
    try {
      fn();
      exec("COMMIT");
    } catch (...) {
      rollbackQuietly();
      throw;
    }
  }
  void rollbackQuietly();
  // Changes whenever another connection commits to the file.
  std::int64_t dataVersion();

  sqlite3* handle() const { return db_; }
  Fail fail() const { return fail_; }

private:
  sqlite3* db_ = nullptr;
  Fail fail_;
};

// A prepared statement, finalized when it goes. Binding and reading follow the stores' column
// encodings: identifiers as upper-case UUID text, times as REAL seconds since 1970, chunk
// integers as 32-bit values, embeddings as raw little-endian Float32 BLOBs.
class VectorStoreStatement {
public:
  VectorStoreStatement(VectorStoreConnection& connection, const std::string& sql);
  ~VectorStoreStatement();
  VectorStoreStatement(const VectorStoreStatement&) = delete;
  VectorStoreStatement& operator=(const VectorStoreStatement&) = delete;

  void bindText(int index, std::string_view text);
  void bindId(int index, const platform::UUID& id) { bindText(index, id.uuidString()); }
  void bindInt32(int index, std::int64_t value);
  void bindInt64(int index, std::int64_t value);
  void bindDouble(int index, double value);
  void bindNull(int index);
  void bindEmbedding(int index, const std::optional<std::vector<float>>& embedding);

  // True for a row, false when done; any other result is a databaseError.
  bool step();
  // Steps once and expects "done".
  void run();
  void reset();

  std::optional<std::string> text(int col) const;
  std::optional<platform::UUID> id(int col) const;
  std::int64_t int32(int col) const;
  std::int64_t int64(int col) const;
  double real(int col) const;
  // The stored vector: none for NULL or a zero-length BLOB; floor(n / 4) values otherwise
  // (1 to 3 bytes give an empty vector).
  std::optional<std::vector<float>> embedding(int col) const;
  // The BLOB's bytes and their count, for readers that copy straight into place.
  const void* blob(int col, std::size_t& bytes) const;
  std::int64_t rowid(int col) const { return int64(col); }

private:
  VectorStoreConnection& connection_;
  sqlite3_stmt* stmt_ = nullptr;
};

// The in-memory rows of a store and whether they still match the file: reloaded when this
// connection wrote (marked stale) or another connection committed (PRAGMA data_version).
class VectorStoreMatrix {
public:
  // What one row of the load statement gives the matrix: none for a row the plain scan skips.
  struct Row {
    std::int64_t rowid = 0;
    platform::UUID owner;
    platform::UUID group;
    const void* values = nullptr;
    std::size_t count = 0;
  };
  using RowReader = std::function<std::optional<Row>(const VectorStoreStatement&)>;

  explicit VectorStoreMatrix(std::size_t dimensions) : matrix_(dimensions) {}
  void markStale() { stale_ = true; }
  // Reloads from `sql` (rows in the plain scan's order) when the file changed.
  void refresh(VectorStoreConnection& connection, const std::string& sql, const RowReader& read);
  const EmbeddingMatrix& matrix() const { return matrix_; }

private:
  EmbeddingMatrix matrix_;
  bool loaded_ = false;
  bool stale_ = true;
  std::int64_t dataVersion_ = 0;
};

// The scan's rows best first, equal scores in scan order, at most `limit`.
template <class Result>
void keepBestByScore(std::vector<Result>& rows, std::size_t limit) {
  std::stable_sort(rows.begin(), rows.end(), [](const Result& a, const Result& b) { return a.score > b.score; });
  if (rows.size() > limit) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(limit), rows.end());
}

// A chunk's metadata text decoded, or the default record when it does not decode.
ChunkMetadata decodeChunkMetadataOrDefault(const std::string& text);
// " IN (?, ?, …)" with n parameters.
std::string vectorStoreInList(std::size_t n);

}  // namespace orvale
