/*
 * Keeps embedding vectors in one packed array and answers nearest-by-cosine queries over it.
 * Appending fills per-row lists that share one index, while vectors of the right length also get a
 * slot in the packed array and a stored norm. A search first turns its filter into small integer
 * keys, then scores runs of rows that each write only to their own result list, and finally merges
 * those lists. Runs only read the matrix, so it must not be changed while a search is under way.
 */
#include "app/knowledge/EmbeddingMatrix.h"

#include "core/knowledge/VectorMath.h"
#include "platform/SplitWork.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace orvale {

namespace {

constexpr std::size_t kEmbeddingMatrixAlignment = 64;

// The dot product exactly as VectorMath::cosineSimilarity sums it for that length.
float matrixDot(const float* a, const float* b, std::size_t n) {
  // Float sums depend on the order of additions, so using another loop for either length would
  // change the last bits of a score.
  if (n >= VectorMath::longVectorThreshold) return VectorMath::dot(a, b, n);
  float sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

// The position is the row's index in scan order, not its slot in the packed array; it breaks ties
// and later finds the rowid.
struct MatrixScored {
  float score;
  std::size_t position;
};

// Best first; equal scores keep the scan's order, so the order is total (no non-number is
// ever kept) and any way of splitting the rows merges to the same answer.
bool matrixBetter(const MatrixScored& a, const MatrixScored& b) {
  return a.score > b.score || (!(b.score > a.score) && a.position < b.position);
}

}  // namespace

// The filter in the form the row loop needs: owner and group ids are looked up once, so each row
// costs only integer comparisons. The query pointer borrows the caller's vector.
struct EmbeddingMatrix::Scan {
  const float* query = nullptr;
  float queryNorm = 0;
  float minimum = 0;
  std::vector<char> allowedOwners;  // per owner key, when the search names owners
  bool byOwner = false;
  std::optional<std::uint32_t> group;
};

// The array comes from aligned_alloc, so it has to go back through free rather than delete[].
void EmbeddingMatrix::FreeDeleter::operator()(float* p) const { std::free(p); }

EmbeddingMatrix::EmbeddingMatrix(std::size_t dimensions) : dimensions_(dimensions) {}

EmbeddingMatrix::EmbeddingMatrix(std::size_t dimensions, Workers workers)
    : dimensions_(dimensions), workers_(std::move(workers)) {}

void EmbeddingMatrix::clear() {
  vectors_.reset();
  // Capacity must drop to zero with the array, or the next append would skip growing and write
  // through a null pointer.
  capacity_ = 0;
  denseCount_ = 0;
  norms_.clear();
  rowids_.clear();
  denseIndex_.clear();
  ownerKeys_.clear();
  groupKeys_.clear();
  owners_.clear();
  groups_.clear();
}

void EmbeddingMatrix::grow(std::size_t rows) {
  if (rows <= capacity_ || dimensions_ == 0) return;
  std::size_t bytes = rows * dimensions_ * sizeof(float);
  // aligned_alloc wants a size that is a multiple of the alignment: 5 rows of 3 floats take 60
  // bytes and are rounded up to 64.
  bytes = (bytes + kEmbeddingMatrixAlignment - 1) / kEmbeddingMatrixAlignment * kEmbeddingMatrixAlignment;
  auto* p = static_cast<float*>(std::aligned_alloc(kEmbeddingMatrixAlignment, bytes));
  if (p == nullptr) throw std::bad_alloc();
  std::unique_ptr<float[], FreeDeleter> fresh(p);
  // Only the filled slots are copied, and the old array is released by the move below, after the
  // copy.
  if (denseCount_ > 0) std::memcpy(p, vectors_.get(), denseCount_ * dimensions_ * sizeof(float));
  vectors_ = std::move(fresh);
  capacity_ = rows;
}

void EmbeddingMatrix::reserve(std::size_t rows) {
  grow(rows);
  rowids_.reserve(rows);
  denseIndex_.reserve(rows);
  ownerKeys_.reserve(rows);
  groupKeys_.reserve(rows);
  norms_.reserve(rows);
}

std::uint32_t EmbeddingMatrix::keyOf(std::unordered_map<platform::UUID, std::uint32_t>& keys, const platform::UUID& id) {
  // The map's size is read before the insertion, so new ids get 0, 1, 2 and so on, while a known
  // id keeps its number. Search relies on these keys having no gaps when it indexes its owner
  // table.
  return keys.try_emplace(id, static_cast<std::uint32_t>(keys.size())).first->second;
}

void EmbeddingMatrix::append(std::int64_t rowid, const platform::UUID& owner, const platform::UUID& group,
                             const void* values, std::size_t count) {
  // With 3 dimensions, rows of lengths 3, 2 and 3 get dense indexes 0, -1 and 1, and only two
  // norms are stored.
  std::int64_t dense = -1;
  if (count == dimensions_ && count > 0) {
    // Growing moves the array, so it has to come before the row pointer is taken.
    if (denseCount_ == capacity_) grow(std::max<std::size_t>(16, capacity_ * 2));
    float* row = vectors_.get() + denseCount_ * dimensions_;
    std::memcpy(row, values, count * sizeof(float));
    norms_.push_back(std::sqrt(matrixDot(row, row, count)));
    dense = static_cast<std::int64_t>(denseCount_++);
  }
  rowids_.push_back(rowid);
  denseIndex_.push_back(dense);
  ownerKeys_.push_back(keyOf(owners_, owner));
  groupKeys_.push_back(keyOf(groups_, group));
}

std::vector<EmbeddingMatrix::Hit> EmbeddingMatrix::search(const std::vector<float>& query, const Filter& filter,
                                                          std::size_t limit, float minimum) const {
  if (limit == 0 || query.size() != dimensions_) return {};
  Scan scan;
  scan.query = query.data();
  scan.queryNorm = std::sqrt(matrixDot(scan.query, scan.query, dimensions_));
  scan.minimum = minimum;
  if (filter.owners != nullptr) {
    scan.byOwner = true;
    // An empty owner set leaves the table all zero and matches no row, unlike a null one, which
    // lets every row through.
    scan.allowedOwners.assign(owners_.size(), 0);
    for (const auto& [owner, key] : owners_)
      if (filter.owners->count(owner) != 0) scan.allowedOwners[key] = 1;
  }
  if (filter.group) {
    const auto it = groups_.find(*filter.group);
    if (it == groups_.end()) return {};  // no row is in that group
    scan.group = it->second;
  }

  // Contiguous runs of rows, as many as the work is worth and the workers allow.
  const std::size_t rows = rowids_.size();
  const std::size_t runCount = platform::runsFor(rows * std::max<std::size_t>(1, dimensions_), kFloatsPerRun, workers_.count);
  // Rounded up so no row is left over. 5 rows in 4 runs give 2 per run: 0-2, 2-4, 4-5 and an empty
  // last run, which is why the bounds are clamped to the row count.
  const std::size_t perRun = (rows + runCount - 1) / runCount;
  // Each run's best, reserved before any helper starts: scoring allocates nothing.
  std::vector<std::vector<MatrixScored>> best(runCount);
  for (std::size_t run = 0; run < runCount; ++run) {
    const std::size_t begin = std::min(rows, run * perRun);
    best[run].reserve(std::min(limit, std::min(rows, begin + perRun) - begin));
  }
  auto scoreRun = [&](std::size_t run) {
    const std::size_t begin = std::min(rows, run * perRun);
    const std::size_t end = std::min(rows, begin + perRun);
    auto& kept = best[run];
    // The run's best `limit`, the worst on top of the heap; rows come in scan order, so a row
    // that only ties the worst kept one is not better than it.
    const bool bounded = limit < end - begin;
    for (std::size_t r = begin; r < end; ++r) {
      if (scan.byOwner && scan.allowedOwners[ownerKeys_[r]] == 0) continue;
      if (scan.group && groupKeys_[r] != *scan.group) continue;
      // A row without a dense vector keeps this 0 and still faces the minimum, so it can be a hit
      // when the minimum is 0 or less.
      float score = 0;
      if (const auto dense = denseIndex_[r]; dense >= 0) {
        const auto d = static_cast<std::size_t>(dense);
        const float denominator = scan.queryNorm * norms_[d];
        score = denominator > 0 ? matrixDot(scan.query, vectors_.get() + d * dimensions_, dimensions_) / denominator : 0;
      }
      // Negated so that a NaN score or minimum drops the row; a NaN in the heap would break the
      // ordering it depends on.
      if (!(score >= scan.minimum)) continue;
      const MatrixScored candidate{score, r};
      if (!bounded) {
        kept.push_back(candidate);
      } else if (kept.size() < limit) {
        kept.push_back(candidate);
        std::push_heap(kept.begin(), kept.end(), matrixBetter);
      } else if (matrixBetter(candidate, kept.front())) {
        // Moves the worst kept row to the back, where the candidate overwrites it. With limit 2
        // and 0.9 and 0.4 kept, a 0.6 pushes out the 0.4.
        std::pop_heap(kept.begin(), kept.end(), matrixBetter);
        kept.back() = candidate;
        std::push_heap(kept.begin(), kept.end(), matrixBetter);
      }
    }
  };

  platform::splitOverPool(runCount, scoreRun, workers_.post);

  std::vector<MatrixScored> merged;
  if (runCount == 1) {
    merged = std::move(best[0]);
  } else {
    // A row dropped by its run was beaten by `limit` rows there, so it could not be in the overall
    // answer either.
    std::size_t total = 0;
    for (const auto& kept : best) total += kept.size();
    merged.reserve(total);
    for (const auto& kept : best) merged.insert(merged.end(), kept.begin(), kept.end());
  }
  const std::size_t n = std::min(limit, merged.size());
  // Needed even for a single run, whose rows are in heap or scan order rather than best first.
  std::partial_sort(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(n), merged.end(), matrixBetter);
  std::vector<Hit> hits;
  hits.reserve(n);
  for (std::size_t i = 0; i < n; ++i) hits.push_back({rowids_[merged[i].position], merged[i].score});
  return hits;
}

}  // namespace orvale
