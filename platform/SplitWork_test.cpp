/*
 * Runs the split under three ways of posting helpers and with failing runs, then checks the
 * arithmetic that picks the number of runs. Per-run counters show that none is lost or repeated,
 * whoever takes it.
 */
#include "platform/SplitWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace orvale::platform;

TEST(SplitWork, EveryRunIsDoneOnceWhetherHelpersRunSoonLateOrNever) {
  constexpr std::size_t kRuns = 64;
  std::vector<std::function<void()>> held;
  std::vector<std::thread> late;
  const std::vector<PostHelper> posts = {
      {},                                                                   // the shared pool
      [&](std::function<void()> help) { held.push_back(std::move(help)); },  // never (until after)
      [&](std::function<void()> help) { late.emplace_back(std::move(help)); },
  };
  for (const PostHelper& post : posts) {
    std::vector<std::atomic<int>> done(kRuns);
    // With the helpers held back, the caller does all 64 runs itself.
    splitOverPool(kRuns, [&](std::size_t run) { done[run].fetch_add(1); }, post);
    for (std::size_t run = 0; run < kRuns; ++run) EXPECT_EQ(done[run].load(), 1) << run;
    // A thread may still be finishing when the split returns, and clearing a joinable one would
    // terminate the process.
    for (auto& thread : late) thread.join();
    late.clear();
  }
  // Helpers that start after the split returned find nothing left and touch nothing.
  ASSERT_EQ(held.size(), kRuns - 1);
  for (auto& help : held) help();
}

TEST(SplitWork, TheFirstFailureIsRethrownAfterEveryRunEnded) {
  std::atomic<int> ended{0};
  EXPECT_THROW(splitOverPool(
                   16,
                   [&](std::size_t run) {
                     ended.fetch_add(1);
                     // Runs 3, 8 and 13 throw. The count is raised before the throw, so all 16
                     // show up in it.
                     if (run % 5 == 3) throw std::runtime_error("run failed");
                   }),
               std::runtime_error);
  EXPECT_EQ(ended.load(), 16);
}

TEST(SplitWork, RunsFollowTheWorkWithinTheirBounds) {
  EXPECT_EQ(runsFor(0, 100, 8), 1u);
  EXPECT_EQ(runsFor(250, 100, 8), 2u);
  EXPECT_EQ(runsFor(100000, 100, 8), 8u);
  // A grain of 0 is treated as 1, so 5 / 1 gives 5.
  EXPECT_EQ(runsFor(5, 0, 8), 5u);
  EXPECT_GE(runsFor(1u << 30, 1), 1u);
}
