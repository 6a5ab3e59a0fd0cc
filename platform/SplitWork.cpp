/*
 * Hands out run indices from one atomic counter to the caller and its helpers, then blocks the
 * caller on a condition variable until the number of finished runs equals the total. Indices are
 * taken without the mutex; the finished count and the first exception are kept under it.
 */
#include "platform/SplitWork.h"

#include "platform/MainLoop.h"
#include "platform/Mutex.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace orvale::platform {

namespace {

// The runs of one split, shared with its helpers. A helper reaches `run` (which points into the
// caller's frame) only for a run it took, and the caller waits until every taken run is done.
struct SplitRuns {
  std::size_t count = 0;
  std::atomic<std::size_t> next{0};
  const std::function<void(std::size_t)>* run = nullptr;
  platform::Mutex mutex;
  std::condition_variable finished;
  std::size_t done ORVALE_GUARDED_BY(mutex) = 0;
  std::exception_ptr failure ORVALE_GUARDED_BY(mutex);

  void work() {
    for (;;) {
      // Each fetch yields a different index, so no run is taken twice. Past count the loop ends
      // before `run` is read.
      const std::size_t index = next.fetch_add(1);
      if (index >= count) return;
      std::exception_ptr failed;
      try {
        (*run)(index);
      } catch (...) {
        failed = std::current_exception();
      }
      platform::MutexLock lock(mutex);
      if (failed && !failure) failure = failed;
      // A run that threw is counted too, or the caller would wait forever.
      if (++done == count) finished.notify_all();
    }
  }
};

}  // namespace

void splitOverPool(std::size_t runs, const std::function<void(std::size_t run)>& run, const PostHelper& post) {
  if (runs == 0) return;
  if (runs == 1) {
    run(0);
    return;
  }
  auto split = std::make_shared<SplitRuns>();
  split->count = runs;
  split->run = &run;
  for (std::size_t helper = 1; helper < runs; ++helper) {
    // The copied pointer keeps the counter alive for a helper that starts after the split has
    // returned.
    std::function<void()> help = [split] { split->work(); };
    if (post) post(std::move(help));
    else boost::asio::post(sharedPool(), std::move(help));
  }
  split->work();
  platform::MutexLock lock(split->mutex);
  while (split->done != split->count) lock.wait(split->finished);
  if (split->failure) std::rethrow_exception(split->failure);
}

std::size_t runsFor(std::size_t work, std::size_t grain, std::size_t most) {
  // hardware_concurrency may return 0, and clamp needs an upper bound of at least 1.
  if (most == 0) most = std::max(1u, std::thread::hardware_concurrency());
  // Rounds down: 250 units at a grain of 100 give 2 runs.
  return std::clamp<std::size_t>(work / std::max<std::size_t>(1, grain), 1, most);
}

}  // namespace orvale::platform
