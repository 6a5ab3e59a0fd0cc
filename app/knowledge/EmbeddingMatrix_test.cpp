#include "app/knowledge/EmbeddingMatrix.h"

#include "core/knowledge/VectorMath.h"
#include "platform/Mutex.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace orvale {
namespace {

using platform::UUID;

constexpr std::size_t kMatrixTestDims = 1536;

// One stored row as the plain scan reads it.
struct MatrixTestRow {
  std::int64_t rowid;
  UUID owner;
  UUID group;
  std::vector<float> values;
};

// The answer of one plain pass over the rows in order, from each row's plain cosine with the
// query: every row the filter keeps whose score is at least the minimum, best first, equal
// scores in row order.
std::vector<EmbeddingMatrix::Hit> plainScan(const std::vector<MatrixTestRow>& rows, const std::vector<float>& cosines,
                                            const EmbeddingMatrix::Filter& filter, std::size_t limit, float minimum) {
  std::vector<EmbeddingMatrix::Hit> kept;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    if (filter.owners != nullptr && filter.owners->count(r.owner) == 0) continue;
    if (filter.group && r.group != *filter.group) continue;
    if (cosines[i] >= minimum) kept.push_back({r.rowid, cosines[i]});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
  if (kept.size() > limit) kept.resize(limit);
  return kept;
}

std::vector<float> matrixTestVector(std::mt19937& rng, std::size_t n) {
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

// 1,400 rows (enough for seven runs) over ten owners in three groups: random vectors, whole runs of one vector (equal
// scores across every split), its multiples, zero vectors and rows of other lengths (which score
// 0), spread so that every contiguous run of rows holds some of each.
std::vector<MatrixTestRow> matrixTestRows(const std::vector<UUID>& owners, const std::vector<UUID>& groups) {
  std::mt19937 rng(17);
  const auto tie = matrixTestVector(rng, kMatrixTestDims);
  std::vector<MatrixTestRow> rows;
  for (std::int64_t i = 0; i < 1400; ++i) {
    std::vector<float> v;
    switch (i % 9) {
      case 0: v = tie; break;
      case 1: v = tie, std::transform(v.begin(), v.end(), v.begin(), [](float x) { return 3 * x; }); break;
      case 2: v.assign(kMatrixTestDims, 0.0F); break;
      case 3: v = matrixTestVector(rng, 1 + i % 40); break;
      default: v = matrixTestVector(rng, kMatrixTestDims); break;
    }
    const auto owner = owners[static_cast<std::size_t>(i / 7) % owners.size()];
    rows.push_back({1000 + i * 3, owner, groups[static_cast<std::size_t>(i / 7) % groups.size()], std::move(v)});
  }
  return rows;
}

std::string describeHits(const std::vector<EmbeddingMatrix::Hit>& hits) {
  std::string out;
  for (const auto& h : hits) out += std::to_string(h.rowid) + ":" + std::to_string(h.score) + " ";
  return out;
}

void expectSameHits(const std::vector<EmbeddingMatrix::Hit>& got, const std::vector<EmbeddingMatrix::Hit>& want) {
  ASSERT_EQ(got.size(), want.size()) << describeHits(got) << "\nwant " << describeHits(want);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].rowid, want[i].rowid) << "hit " << i;
    std::uint32_t a = 0, b = 0;
    std::memcpy(&a, &got[i].score, 4);
    std::memcpy(&b, &want[i].score, 4);
    EXPECT_EQ(a, b) << "hit " << i << ": the scores differ in their bits";
  }
}

// A search split over workers gives the plain pass's answer, ids, order (ties across the splits)
// and scores bit for bit, however its runs are shared out: helpers on a pool, helpers that never
// start (the caller scores every run), helpers that start only after the search has returned.
TEST(EmbeddingMatrix, ASplitSearchGivesThePlainScansAnswerHoweverItsRunsAreShared) {
  const std::vector<UUID> owners{UUID::random(), UUID::random(), UUID::random(), UUID::random(), UUID::random(),
                                 UUID::random(), UUID::random(), UUID::random(), UUID::random(), UUID::random()};
  const std::vector<UUID> groups{UUID::random(), UUID::random(), UUID::random()};
  const auto rows = matrixTestRows(owners, groups);
  ASSERT_GT(rows.size() * kMatrixTestDims / EmbeddingMatrix::kFloatsPerRun, 6U) << "the rows must be worth seven runs";

  boost::asio::thread_pool pool(4);
  struct {
    platform::Mutex mutex;
    std::vector<std::function<void()>> jobs ORVALE_GUARDED_BY(mutex);
  } late;
  struct Sharing {
    const char* what;
    EmbeddingMatrix::Workers workers;
  };
  const Sharing sharings[] = {
      {"one thread", {{}, 1}},
      {"seven runs on a pool of four", {[&pool](std::function<void()> f) { boost::asio::post(pool, std::move(f)); }, 7}},
      {"helpers that never start", {[](std::function<void()>) {}, 7}},
      {"helpers that start after the search",
       {[&](std::function<void()> f) {
          platform::MutexLock lock(late.mutex);
          late.jobs.push_back(std::move(f));
        },
        5}},
  };

  std::mt19937 rng(99);
  const std::vector<std::vector<float>> queries{rows[0].values, matrixTestVector(rng, kMatrixTestDims)};
  const std::unordered_set<UUID> someOwners{owners[1], owners[4], owners[9]}, noOwners{}, strangers{UUID::random()};
  struct Narrowing {
    const char* what;
    EmbeddingMatrix::Filter filter;
  };
  const Narrowing narrowings[] = {
      {"every row", {}},
      {"three owners", {&someOwners, std::nullopt}},
      {"no owner", {&noOwners, std::nullopt}},
      {"an owner no row has", {&strangers, std::nullopt}},
      {"one group", {nullptr, groups[2]}},
      {"a group no row has", {nullptr, UUID::random()}},
      {"owners and a group", {&someOwners, groups[0]}},
  };
  const float minima[] = {-2.0F, 0.02F, std::numeric_limits<float>::quiet_NaN()};
  const std::size_t limits[] = {1, 10, 100'000};
  std::vector<std::vector<float>> cosines;
  for (const auto& q : queries) {
    cosines.emplace_back();
    for (const auto& r : rows) cosines.back().push_back(VectorMath::cosineSimilarity(q, r.values));
  }

  for (const auto& sharing : sharings) {
    SCOPED_TRACE(sharing.what);
    EmbeddingMatrix matrix(kMatrixTestDims, sharing.workers);
    for (const auto& r : rows) matrix.append(r.rowid, r.owner, r.group, r.values.data(), r.values.size());
    for (std::size_t q = 0; q < queries.size(); ++q)
      for (const auto& n : narrowings)
        for (float minimum : minima)
          for (std::size_t limit : limits) {
            SCOPED_TRACE(std::string(n.what) + ", query " + std::to_string(q) + ", minimum " + std::to_string(minimum) +
                         ", limit " + std::to_string(limit));
            expectSameHits(matrix.search(queries[q], n.filter, limit, minimum), plainScan(rows, cosines[q], n.filter, limit, minimum));
          }
  }
  pool.join();
  platform::MutexLock lock(late.mutex);
  EXPECT_FALSE(late.jobs.empty());
  for (auto& f : late.jobs) f();  // each finds no run left and touches nothing of its search
}

}  // namespace
}  // namespace orvale
