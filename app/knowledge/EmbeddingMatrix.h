#pragma once
// The searchable rows of a vector store held in memory beside SQLite, so a search scores every
// row without reading a BLOB: one contiguous 64-byte-aligned row-major array of the vectors of
// the store's dimension, each row's norm, rowid and the keys a search filters on (a vault id;
// a document id and its Power Mode id). Rows keep the order of the plain SQLite scan; a
// stored vector of another length scores 0, as the plain cosine gives it. Scores are those of
// VectorMath::cosineSimilarity bit for bit: the same kernel for a·b and b·b, √aa × √bb.

#include "platform/UUID.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace orvale {

class EmbeddingMatrix {
public:
  struct Hit {
    std::int64_t rowid = 0;
    float score = 0;
  };
  // Which rows a search looks at: owners (null for all) and, when set, one group.
  struct Filter {
    const std::unordered_set<platform::UUID>* owners = nullptr;
    std::optional<platform::UUID> group;
  };

  explicit EmbeddingMatrix(std::size_t dimensions);

  std::size_t dimensions() const { return dimensions_; }
  std::size_t rowCount() const { return rowids_.size(); }
  // Bytes held by the vector array.
  std::size_t reservedBytes() const { return capacity_ * dimensions_ * sizeof(float); }

  void clear();
  void reserve(std::size_t rows);
  // Appends one row in scan order; `count` floats at `values`, which need not be aligned (any length, possibly 0).
  void append(std::int64_t rowid, const platform::UUID& owner, const platform::UUID& group, const void* values,
              std::size_t count);

  // The best `limit` rows whose score is at least `minimum` (a non-number never is), best
  // first, equal scores in scan order. `query` has `dimensions()` values.
  std::vector<Hit> search(const std::vector<float>& query, const Filter& filter, std::size_t limit, float minimum) const;

private:
  struct FreeDeleter {
    void operator()(float* p) const;
  };
  void grow(std::size_t rows);

  std::size_t dimensions_;
  std::size_t capacity_ = 0;
  std::size_t denseCount_ = 0;
  std::unique_ptr<float[], FreeDeleter> vectors_;
  std::vector<float> norms_;              // √(b·b) per dense row
  std::vector<std::int64_t> rowids_;      // per row
  std::vector<std::int64_t> denseIndex_;  // per row: its dense row, or -1 for another length
  std::vector<platform::UUID> owners_;
  std::vector<platform::UUID> groups_;
};

}  // namespace orvale
