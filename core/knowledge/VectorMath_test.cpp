/*
 * Checks the vector functions on edge cases, on both sides of the 64-element threshold, and kernel
 * against kernel. Inputs come from fixed seeds, so a failure can be repeated; tolerances allow for
 * float rounding, and exact comparison is kept for results that involve none.
 */
#include "core/knowledge/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace orvale;

namespace {

std::vector<float> randomVectorOf(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> v(n);
  for (auto& x : v) x = d(gen);
  return v;
}

}  // namespace

TEST(VectorMath, EdgeCasesOfEveryOperation) {
  const float inf = std::numeric_limits<float>::infinity();
  // 3 takes the plain loops, 64 is the first length to reach the kernel in cosine and distance,
  // and 1536 fills 48 blocks of 32.
  for (std::size_t n : {3u, 64u, 1536u}) {
    auto v = randomVectorOf(n, 7);
    std::vector<float> negated(v.size());
    for (std::size_t i = 0; i < n; ++i) negated[i] = -v[i];
    EXPECT_NEAR(VectorMath::cosineSimilarity(v, v), 1.0F, 1e-5) << n;
    EXPECT_NEAR(VectorMath::cosineSimilarity(v, negated), -1.0F, 1e-5) << n;
    EXPECT_EQ(VectorMath::cosineSimilarity(v, std::vector<float>(n, 0)), 0) << n;
    EXPECT_EQ(VectorMath::cosineSimilarity(v, std::vector<float>(n + 1, 1)), 0) << n;
    // Exact, because each element minus itself is 0.
    EXPECT_EQ(VectorMath::euclideanDistance(v, v), 0) << n;
    EXPECT_EQ(VectorMath::euclideanDistance(v, std::vector<float>(n - 1, 1)), inf) << n;
    EXPECT_EQ(VectorMath::dotProduct(v, std::vector<float>(n - 1, 1)), 0) << n;
    EXPECT_NEAR(VectorMath::magnitude(VectorMath::normalize(v)), 1.0F, 1e-5) << n;
  }
  EXPECT_EQ(VectorMath::cosineSimilarity({}, {}), 0);
  EXPECT_EQ(VectorMath::euclideanDistance({}, {}), inf);
  EXPECT_EQ(VectorMath::magnitude({}), 0);
  EXPECT_EQ(VectorMath::normalize({}), std::vector<float>{});
  EXPECT_EQ(VectorMath::normalize({0, 0, 0}), (std::vector<float>{0, 0, 0}));
  auto unit = VectorMath::normalize({3, 4});
  EXPECT_NEAR(unit[0], 0.6F, 1e-7);
  EXPECT_NEAR(unit[1], 0.8F, 1e-7);
  // A non-number stays a non-number in the dot product but gives 0 as a cosine.
  EXPECT_EQ(VectorMath::cosineSimilarity({std::nanf(""), 1}, {1, 1}), 0);
}

TEST(VectorMath, ShortLoopAndLongKernelAgree) {
  // 63 elements take the plain loop, 64 the kernel: a 64th element of zero changes nothing.
  auto a = randomVectorOf(63, 1);
  auto b = randomVectorOf(63, 2);
  auto a64 = a;
  auto b64 = b;
  // The extra zero adds nothing to the sums, so only the order of additions, and with it the
  // rounding, can differ.
  a64.push_back(0);
  b64.push_back(0);
  EXPECT_NEAR(VectorMath::cosineSimilarity(a, b), VectorMath::cosineSimilarity(a64, b64), 1e-6);
  EXPECT_NEAR(VectorMath::euclideanDistance(a, b), VectorMath::euclideanDistance(a64, b64), 1e-5);
}

TEST(VectorMath, BothKernelsAgreeWithinRounding) {
  if (!VectorMath::hasAVX2()) GTEST_SKIP() << "this processor has no AVX2 with FMA";
  // The lengths surround the block of 32: 1 and 31 use the tail loop only, 32 is one block, 33
  // adds one element, and 100 is three blocks and four.
  for (std::size_t n : {1u, 31u, 32u, 33u, 100u, 1536u, 3072u}) {
    auto a = randomVectorOf(n, static_cast<unsigned>(n));
    auto b = randomVectorOf(n, static_cast<unsigned>(n) + 1);
    double exact = 0;
    double scale = 0;
    for (std::size_t i = 0; i < n; ++i) {
      exact += static_cast<double>(a[i]) * b[i];
      scale += std::fabs(static_cast<double>(a[i]) * b[i]);
    }
    // Rounding error grows with the sizes of the products, not with their sum, which may cancel to
    // almost zero. The small constant keeps the tolerance usable for tiny inputs.
    const double tolerance = 1e-6 * scale + 1e-7;
    EXPECT_NEAR(VectorMath::dotBaseline(a.data(), b.data(), n), exact, tolerance) << n;
    EXPECT_NEAR(VectorMath::dotAVX2(a.data(), b.data(), n), exact, tolerance) << n;
  }
}
