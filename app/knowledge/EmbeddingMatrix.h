#pragma once
// The searchable rows of a vector store held in memory beside SQLite, so a search scores every
// row without reading a BLOB: one contiguous 64-byte-aligned row-major array of the vectors of
// the store's dimension, each row's norm, rowid and the keys a search filters on (a vault id;
// a document id and its Power Mode id), each kept as a small number into the distinct keys. Rows
// keep the order of the plain SQLite scan; a stored vector of another length scores 0, as the
// plain cosine gives it. Scores are those of VectorMath::cosineSimilarity bit for bit: the same
// kernel for a·b and b·b, √aa × √bb.
//
// A large search is split into contiguous runs of rows scored side by side: the caller scores
// runs itself and helpers started on the workers take others; each run keeps only its best
// `limit` rows while it scans, and the runs' best are merged by score and then row order, so
// the answer is the one a single pass over the rows gives. A helper that starts late finds
// nothing left and touches nothing; the caller never waits for a helper that has not begun.

#include "platform/SplitWork.h"
#include "platform/UUID.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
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
  // Where a search's helpers run. `post` starts one (the shared pool when empty); `count` is
  // how many runs a search may score at once, the caller included (the machine's cores when 0;
  // 1 keeps every search on the caller's thread).
  struct Workers {
    platform::PostHelper post;
    std::size_t count = 0;
  };
  // Vector floats below which a search is not split: a run shorter than this costs less to
  // score than to hand to another thread.
  static constexpr std::size_t kFloatsPerRun = std::size_t{1} << 18;

  explicit EmbeddingMatrix(std::size_t dimensions);  // helpers on the shared pool, one run per core at most
  EmbeddingMatrix(std::size_t dimensions, Workers workers);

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
  // The keys of a search: which rows it looks at, its query and its bounds.
  struct Scan;
  void grow(std::size_t rows);
  static std::uint32_t keyOf(std::unordered_map<platform::UUID, std::uint32_t>& keys, const platform::UUID& id);

  std::size_t dimensions_;
  Workers workers_;
  std::size_t capacity_ = 0;
  std::size_t denseCount_ = 0;
  std::unique_ptr<float[], FreeDeleter> vectors_;
  std::vector<float> norms_;              // √(b·b) per dense row
  std::vector<std::int64_t> rowids_;      // per row
  std::vector<std::int64_t> denseIndex_;  // per row: its dense row, or -1 for another length
  std::vector<std::uint32_t> ownerKeys_;  // per row, into the distinct owners
  std::vector<std::uint32_t> groupKeys_;  // per row, into the distinct groups
  std::unordered_map<platform::UUID, std::uint32_t> owners_;
  std::unordered_map<platform::UUID, std::uint32_t> groups_;
};

}  // namespace orvale
