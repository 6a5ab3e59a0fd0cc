#pragma once
// Comparisons of embedding vectors (32-bit floats). Under 64 elements the two-vector measures
// take one plain ascending loop; from 64 on, and for the dot product, normalisation and
// magnitude at every length, a blocked dot-product kernel chosen once per process (AVX2 with
// FMA where the processor has it, else portable code).

#include <cstddef>
#include <vector>

namespace orvale {

struct VectorMath {
  static constexpr std::size_t longVectorThreshold = 64;

  // 0 for empty vectors, vectors of different lengths, and a zero (or non-number) denominator.
  // √aa × √bb; not clamped to [−1, 1].
  static float cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b);
  // +∞ for empty vectors or different lengths.
  static float euclideanDistance(const std::vector<float>& a, const std::vector<float>& b);
  // v scaled to unit length; an empty, zero or non-number vector comes back unchanged.
  static std::vector<float> normalize(const std::vector<float>& v);
  // 0 for empty vectors or different lengths.
  static float dotProduct(const std::vector<float>& a, const std::vector<float>& b);
  static float magnitude(const std::vector<float>& v);

  // The kernels themselves, for tests and benchmarks: both sum in the same blocked order.
  static float dotBaseline(const float* a, const float* b, std::size_t n);
  static float dotAVX2(const float* a, const float* b, std::size_t n);  // only where hasAVX2()
  static bool hasAVX2();
  static float dot(const float* a, const float* b, std::size_t n);  // the chosen kernel
};

}  // namespace orvale
