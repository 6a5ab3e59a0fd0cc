#pragma once
// What both vector stores are made of: the file, the length of the embeddings its model makes,
// one connection and the searchable rows kept in memory beside it (VectorStoreMatrix), all
// behind one mutex, and the two searches of those rows: through the in-memory matrix, and the
// plain scan of SQLite the matrix must equal. A store names its own error type (`Error`, with
// databaseError, databaseNotOpen and embeddingDimensionMismatch), its schema and its statements.
//
//   VectorStoreDatabase<VectorStoreError> db_{model, path};
//   db_.open({documentsScript, chunksScript});
//   db_.withOpen([&](VectorStoreConnection& connection, VectorStoreMatrix& matrix) {
//     VectorStoreStatement(connection, "DELETE FROM chunks").run();
//     matrix.markStale();
//   });

#include "app/knowledge/VectorStoreConnection.h"
#include "core/knowledge/VectorMath.h"
#include "core/models/RAGConfiguration.h"
#include "platform/Mutex.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

template <class Error>
class VectorStoreDatabase {
public:
  VectorStoreDatabase(RAGEmbeddingModel model, const std::filesystem::path& path)
      : expectedDimensions_(dimensions(model)),
        path_(path.string()),
        connection_(&failDatabase),
        matrix_(static_cast<std::size_t>(expectedDimensions_)) {}

  const std::string& path() const { return path_; }
  std::int64_t expectedDimensions() const { return expectedDimensions_; }

  bool isOpen() const {
    platform::MutexLock lock(mutex_);
    return connection_.isOpen();
  }
  // Opens the file and runs the schema's scripts in order, once; true when this call opened it.
  bool open(const std::vector<std::string_view>& scripts) {
    platform::MutexLock lock(mutex_);
    if (connection_.isOpen()) return false;
    connection_.open(path_, scripts);
    matrix_.markStale();
    return true;
  }

  // Runs `op(connection, matrix)` under the lock on the open file, and gives what it gives;
  // Error::databaseNotOpen before the file was opened. An `op` that writes marks the matrix
  // stale.
  template <class Op>
  decltype(auto) withOpen(Op&& op) {
    platform::MutexLock lock(mutex_);
    if (!connection_.isOpen()) throw Error::databaseNotOpen();
    return op(connection_, matrix_);
  }

  // Best first, through the in-memory rows: reloaded from `matrixSQL` (read by `readMatrixRow`)
  // when the file changed, searched under `filter`, then each hit read back through `searchSQL`
  // (a statement ending in its WHERE clause) by its rowid; a row gone since the matrix was read,
  // or one `readSearchRow` skips, is left out.
  template <class Result, class ReadSearchRow>
  std::vector<Result> search(const std::vector<float>& embedding, const EmbeddingMatrix::Filter& filter, std::size_t limit,
                             float minSimilarity, std::string_view matrixSQL,
                             const VectorStoreMatrix::RowReader& readMatrixRow, std::string_view searchSQL,
                             ReadSearchRow readSearchRow) {
    return withOpen([&](VectorStoreConnection& connection, VectorStoreMatrix& matrix) {
      checkDimensions(embedding);
      matrix.refresh(connection, std::string(matrixSQL), readMatrixRow);
      const auto hits = matrix.matrix().search(embedding, filter, limit, minSimilarity);
      std::vector<Result> results;
      results.reserve(hits.size());
      VectorStoreStatement st(connection, std::string(searchSQL) + " AND c.rowid = ?");
      for (const auto& hit : hits) {
        st.reset();
        st.bindInt64(1, hit.rowid);
        if (!st.step()) continue;  // gone since the matrix was read
        auto row = readSearchRow(st);
        if (!row) continue;
        row->score = hit.score;
        results.push_back(std::move(*row));
      }
      return results;
    });
  }

  // The same answer from a plain scan of every row `sql` gives (its parameters bound by
  // `bind(statement)`), scored one by one: what the matrix search must equal, kept for tests
  // and benchmarks.
  template <class Result, class Bind, class ReadSearchRow>
  std::vector<Result> searchByScan(const std::vector<float>& embedding, std::size_t limit, float minSimilarity,
                                   const std::string& sql, Bind bind, ReadSearchRow readSearchRow) {
    return withOpen([&](VectorStoreConnection& connection, VectorStoreMatrix&) {
      checkDimensions(embedding);
      VectorStoreStatement st(connection, sql);
      bind(st);
      std::vector<Result> kept;
      while (st.step()) {
        auto row = readSearchRow(st);
        if (!row) continue;
        row->score = VectorMath::cosineSimilarity(embedding, *row->chunk.embedding);
        if (row->score >= minSimilarity) kept.push_back(std::move(*row));
      }
      keepBestByScore(kept, limit);
      return kept;
    });
  }

  // Rows of the in-memory matrix (0 before the first search).
  std::size_t matrixRowCount() const {
    platform::MutexLock lock(mutex_);
    return matrix_.matrix().rowCount();
  }

private:
  [[noreturn]] static void failDatabase(const std::string& message) { throw Error::databaseError(message); }
  void checkDimensions(const std::vector<float>& embedding) const {
    if (static_cast<std::int64_t>(embedding.size()) != expectedDimensions_)
      throw Error::embeddingDimensionMismatch(expectedDimensions_, static_cast<std::int64_t>(embedding.size()));
  }

  const std::int64_t expectedDimensions_;
  const std::string path_;
  mutable platform::Mutex mutex_;
  VectorStoreConnection connection_ ORVALE_GUARDED_BY(mutex_);
  VectorStoreMatrix matrix_ ORVALE_GUARDED_BY(mutex_);
};

}  // namespace orvale
