#include "app/knowledge/EmbeddingMatrix.h"

#include "core/knowledge/VectorMath.h"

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
  if (n >= VectorMath::longVectorThreshold) return VectorMath::dot(a, b, n);
  float sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

}  // namespace

void EmbeddingMatrix::FreeDeleter::operator()(float* p) const { std::free(p); }

EmbeddingMatrix::EmbeddingMatrix(std::size_t dimensions) : dimensions_(dimensions) {}

void EmbeddingMatrix::clear() {
  vectors_.reset();
  capacity_ = 0;
  denseCount_ = 0;
  norms_.clear();
  rowids_.clear();
  denseIndex_.clear();
  owners_.clear();
  groups_.clear();
}

void EmbeddingMatrix::grow(std::size_t rows) {
  if (rows <= capacity_ || dimensions_ == 0) return;
  std::size_t bytes = rows * dimensions_ * sizeof(float);
  bytes = (bytes + kEmbeddingMatrixAlignment - 1) / kEmbeddingMatrixAlignment * kEmbeddingMatrixAlignment;
  auto* p = static_cast<float*>(std::aligned_alloc(kEmbeddingMatrixAlignment, bytes));
  if (p == nullptr) throw std::bad_alloc();
  std::unique_ptr<float[], FreeDeleter> fresh(p);
  if (denseCount_ > 0) std::memcpy(p, vectors_.get(), denseCount_ * dimensions_ * sizeof(float));
  vectors_ = std::move(fresh);
  capacity_ = rows;
}

void EmbeddingMatrix::reserve(std::size_t rows) {
  grow(rows);
  rowids_.reserve(rows);
  denseIndex_.reserve(rows);
  owners_.reserve(rows);
  groups_.reserve(rows);
  norms_.reserve(rows);
}

void EmbeddingMatrix::append(std::int64_t rowid, const platform::UUID& owner, const platform::UUID& group,
                             const void* values, std::size_t count) {
  std::int64_t dense = -1;
  if (count == dimensions_ && count > 0) {
    if (denseCount_ == capacity_) grow(std::max<std::size_t>(16, capacity_ * 2));
    float* row = vectors_.get() + denseCount_ * dimensions_;
    std::memcpy(row, values, count * sizeof(float));
    norms_.push_back(std::sqrt(matrixDot(row, row, count)));
    dense = static_cast<std::int64_t>(denseCount_++);
  }
  rowids_.push_back(rowid);
  denseIndex_.push_back(dense);
  owners_.push_back(owner);
  groups_.push_back(group);
}

std::vector<EmbeddingMatrix::Hit> EmbeddingMatrix::search(const std::vector<float>& query, const Filter& filter,
                                                          std::size_t limit, float minimum) const {
  struct Scored {
    float score;
    std::size_t position;
  };
  std::vector<Scored> kept;
  if (limit == 0 || query.size() != dimensions_) return {};
  const float* q = query.data();
  const float queryNorm = std::sqrt(matrixDot(q, q, dimensions_));
  for (std::size_t r = 0; r < rowids_.size(); ++r) {
    if (filter.owners != nullptr && filter.owners->count(owners_[r]) == 0) continue;
    if (filter.group && groups_[r] != *filter.group) continue;
    float score = 0;
    if (const auto dense = denseIndex_[r]; dense >= 0) {
      const auto d = static_cast<std::size_t>(dense);
      const float denominator = queryNorm * norms_[d];
      score = denominator > 0 ? matrixDot(q, vectors_.get() + d * dimensions_, dimensions_) / denominator : 0;
    }
    if (score >= minimum) kept.push_back({score, r});
  }
  // Best first; equal scores keep the scan's order, so the order is total and the partial sort
  // is as stable as the full one.
  auto better = [](const Scored& a, const Scored& b) {
    return a.score > b.score || (!(b.score > a.score) && a.position < b.position);
  };
  const std::size_t n = std::min(limit, kept.size());
  std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(n), kept.end(), better);
  std::vector<Hit> hits;
  hits.reserve(n);
  for (std::size_t i = 0; i < n; ++i) hits.push_back({rowids_[kept[i].position], kept[i].score});
  return hits;
}

}  // namespace orvale
