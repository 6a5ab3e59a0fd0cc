/*
 * Computes dot products of float arrays and builds cosine similarity, distance, length and
 * normalisation on them. The vector functions check for empty or unequal input first, because the
 * kernels take bare pointers and a count and check nothing. dot sends the work to the AVX2 kernel
 * or the portable one, a choice made on first use and then kept. Cosine and distance bypass the
 * kernels below longVectorThreshold.
 */
#include "core/knowledge/VectorMath.h"

#include <cmath>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORVALE_VECTOR_X86 1
#endif

namespace orvale {

namespace {

using DotKernel = float (*)(const float*, const float*, std::size_t);

// The static is initialised once, even when several threads make the first call together.
DotKernel chosenDotKernel() {
  static const DotKernel kernel = VectorMath::hasAVX2() ? &VectorMath::dotAVX2 : &VectorMath::dotBaseline;
  return kernel;
}

}  // namespace

bool VectorMath::hasAVX2() {
#ifdef ORVALE_VECTOR_X86
  // Both features are needed, since dotAVX2 uses fused multiply-add; running it on a processor
  // without them would stop the program with an illegal instruction.
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
#else
  return false;
#endif
}

// Eight independent accumulators of blocks of eight, so the compiler can keep them in vector
// registers without reordering anything; the AVX2 kernel sums in the same pattern.
float VectorMath::dotBaseline(const float* a, const float* b, std::size_t n) {
  float acc[4][8] = {};
  std::size_t i = 0;
  // Whole blocks of 32 only; the last loop takes the rest. For n = 70, blocks start at 0 and 32
  // and elements 64 to 69 are added singly.
  for (; i + 32 <= n; i += 32)
    for (std::size_t k = 0; k < 4; ++k)
      for (std::size_t l = 0; l < 8; ++l) acc[k][l] += a[i + 8 * k + l] * b[i + 8 * k + l];
  float lanes[8];
  for (std::size_t l = 0; l < 8; ++l) lanes[l] = (acc[0][l] + acc[1][l]) + (acc[2][l] + acc[3][l]);
  float sum = ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
  for (; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

#ifdef ORVALE_VECTOR_X86
// The attribute allows these instructions in this function alone, so the rest of the program still
// runs on older processors. Call it only when hasAVX2() is true.
__attribute__((target("avx2,fma"))) float VectorMath::dotAVX2(const float* a, const float* b, std::size_t n) {
  __m256 acc0 = _mm256_setzero_ps();
  __m256 acc1 = _mm256_setzero_ps();
  __m256 acc2 = _mm256_setzero_ps();
  __m256 acc3 = _mm256_setzero_ps();
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    // The unaligned loads let a and b start at any float. The fused step rounds once where the
    // portable kernel may round twice, so results can differ in the last bits.
    acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
    acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), acc1);
    acc2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), acc2);
    acc3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), acc3);
  }
  const __m256 lanes8 = _mm256_add_ps(_mm256_add_ps(acc0, acc1), _mm256_add_ps(acc2, acc3));
  // Folds eight lanes to four, two and one. Lanes 1 to 8 become 6, 8, 10, 12, then 16 and 20, then
  // 36.
  const __m128 lanes4 = _mm_add_ps(_mm256_castps256_ps128(lanes8), _mm256_extractf128_ps(lanes8, 1));
  const __m128 lanes2 = _mm_add_ps(lanes4, _mm_movehl_ps(lanes4, lanes4));
  const __m128 lane1 = _mm_add_ss(lanes2, _mm_shuffle_ps(lanes2, lanes2, 1));
  float sum = _mm_cvtss_f32(lane1);
  for (; i < n; ++i) sum += a[i] * b[i];
  return sum;
}
#else
float VectorMath::dotAVX2(const float* a, const float* b, std::size_t n) { return dotBaseline(a, b, n); }
#endif

float VectorMath::dot(const float* a, const float* b, std::size_t n) { return chosenDotKernel()(a, b, n); }

float VectorMath::cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b) {
  const std::size_t n = a.size();
  if (n == 0 || b.size() != n) return 0;
  float dotAB = 0;
  float aa = 0;
  float bb = 0;
  if (n >= longVectorThreshold) {
    dotAB = dot(a.data(), b.data(), n);
    aa = dot(a.data(), a.data(), n);
    bb = dot(b.data(), b.data(), n);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      dotAB += a[i] * b[i];
      aa += a[i] * a[i];
      bb += b[i] * b[i];
    }
  }
  // Taking the roots first keeps the product in range: with aa and bb both 1e30, aa × bb would
  // overflow a float, while the roots multiply to about 1e30.
  const float denominator = std::sqrt(aa) * std::sqrt(bb);
  return denominator > 0 ? dotAB / denominator : 0;
}

float VectorMath::euclideanDistance(const std::vector<float>& a, const std::vector<float>& b) {
  const std::size_t n = a.size();
  if (n == 0 || b.size() != n) return std::numeric_limits<float>::infinity();
  if (n < longVectorThreshold) {
    float sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum);
  }
  // The kernel multiplies two arrays, so the differences are stored first and then dotted with
  // themselves.
  std::vector<float> difference(n);
  for (std::size_t i = 0; i < n; ++i) difference[i] = a[i] - b[i];
  return std::sqrt(dot(difference.data(), difference.data(), n));
}

std::vector<float> VectorMath::normalize(const std::vector<float>& v) {
  if (v.empty()) return v;
  const float m = std::sqrt(dot(v.data(), v.data(), v.size()));
  // Written as a negation so that a NaN length, which fails every comparison, is caught together
  // with zero.
  if (!(m > 0)) return v;
  std::vector<float> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = v[i] / m;
  return out;
}

float VectorMath::dotProduct(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.empty() || b.size() != a.size()) return 0;
  return dot(a.data(), b.data(), a.size());
}

float VectorMath::magnitude(const std::vector<float>& v) {
  if (v.empty()) return 0;
  return std::sqrt(dot(v.data(), v.data(), v.size()));
}

}  // namespace orvale

#undef ORVALE_VECTOR_X86
