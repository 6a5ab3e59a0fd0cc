#include "platform/MainLoop.h"
#include "platform/ShutdownAtExit.h"
#include "platform/ThreadChecks.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace orvale::platform {

namespace detail {

bool OpenWaits::add(std::weak_ptr<OpenWait> wait) {
  MutexLock lock(mutex_);
  if (ended_) return false;
  std::erase_if(waits_, [](const std::weak_ptr<OpenWait>& w) { return w.expired(); });
  waits_.push_back(std::move(wait));
  return true;
}

void OpenWaits::shutdown() {
  std::vector<std::weak_ptr<OpenWait>> open;
  {
    MutexLock lock(mutex_);
    ended_ = true;
    open.swap(waits_);
  }
  for (auto& w : open)
    if (auto wait = w.lock()) wait->abandon();
}

}  // namespace detail

namespace {

std::atomic<std::thread::id> gMainThread{};

// asio keeps an execution context's shutdown (dropping its queued handlers and timers) for its
// destructor. These two are never destroyed, so they offer it to endSharedWork().
class MainLoopContext final : public asio::io_context {
public:
  using asio::io_context::io_context;
  using asio::execution_context::shutdown;
};

class SharedPool final : public asio::thread_pool {
public:
  using asio::thread_pool::thread_pool;
  using asio::execution_context::shutdown;
};

// Set once the pool exists: a process that never used it has none to end.
std::atomic<SharedPool*> gPool{nullptr};

MainLoopContext& mainLoopContext() {
  // Never destroyed: a thread that lives as long as the process (the watcher of a shared
  // notification centre or network monitor) may still post to it while static objects go.
  static auto* ctx = new MainLoopContext(1);
  return *ctx;
}

// What the pool's destructor did, for a process that ends without endSharedWork() (by exit()
// from elsewhere): the jobs not yet started are dropped and the running ones finish. Runs
// where a static pool would have been destroyed.
void stopSharedPoolAtExit() {
  if (auto* pool = gPool.load()) {
    pool->stop();
    pool->join();
  }
}

}  // namespace

asio::io_context& MainLoop::context() { return mainLoopContext(); }

asio::any_io_executor MainLoop::executor() { return context().get_executor(); }

void MainLoop::run(bool keepAlive) {
  auto& ctx = context();
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  if (keepAlive) guard.emplace(ctx.get_executor());
  gMainThread = std::this_thread::get_id();
  if (ctx.stopped()) ctx.restart();
  ctx.run();
  gMainThread = std::thread::id{};
}

void MainLoop::stop() { context().stop(); }

bool MainLoop::isMainThread() { return gMainThread.load() == std::this_thread::get_id(); }

bool detail::knownOffMainLoop() {
  auto running = gMainThread.load();
  if (running != std::thread::id{}) return running != std::this_thread::get_id();
  auto* pool = gPool.load();
  return pool != nullptr && pool->get_executor().running_in_this_thread() &&
         !mainLoopContext().get_executor().running_in_this_thread();
}

void MainLoop::post(std::function<void()> fn) { asio::post(context(), std::move(fn)); }

void endSharedWork(std::chrono::milliseconds grace) {
  static std::once_flag once;
  std::call_once(once, [grace] {
    if (auto* pool = gPool.load()) {
      // join() returns once the pool has no work left; past the grace, stop() makes the
      // threads leave after their running jobs, and join() returns then.
      std::promise<void> joined;
      auto done = joined.get_future();
      std::thread joiner([pool, &joined] {
        pool->join();
        joined.set_value();
      });
      if (done.wait_for(grace) != std::future_status::ready) pool->stop();
      joiner.join();
    }
    // Handlers a test or a program left on the main loop are dropped, not run: what they
    // point at may be gone. The pool's leftovers go after them, as handlers dropped here may
    // have queued more.
    mainLoopContext().shutdown();
    if (auto* pool = gPool.load()) pool->shutdown();
  });
}

asio::thread_pool& sharedPool() {
  // Never destroyed, like the main loop; endSharedWork() ends its work.
  static SharedPool* pool = [] {
    auto* made = new SharedPool(std::max(2u, std::thread::hardware_concurrency()));
    gPool = made;
    std::atexit(stopSharedPoolAtExit);
    return made;
  }();
  return *pool;
}

}  // namespace orvale::platform
