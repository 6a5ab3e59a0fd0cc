#pragma once
// The process-wide main loop (the main actor), the shared thread pool for blocking work,
// and the helper that runs blocking work there and resumes the caller on its own executor.

#include "platform/Mutex.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvale::platform {

namespace asio = boost::asio;

class MainLoop {
public:
  // The one io_context that the main thread runs. Every manager, view model and the UI
  // runtime lives on it.
  static asio::io_context& context();
  static asio::any_io_executor executor();

  // Runs the main loop on the calling thread until stop() or until it runs out of work
  // (a work guard keeps it alive while `keepAlive` is true).
  static void run(bool keepAlive = true);
  static void stop();

  // True on the thread that is running the main loop.
  static bool isMainThread();

  // Posts a function to the main loop.
  static void post(std::function<void()> fn);
};

// The shared pool for blocking work (file I/O, SQLite bulk work, recognisers, transfers).
asio::thread_pool& sharedPool();

namespace detail {
template <class R, class F>
asio::awaitable<R> invokeOnPool(F fn) {
  if constexpr (std::is_void_v<R>) {
    fn();
    co_return;
  } else {
    co_return fn();
  }
}

// A wait for pool work that the caller's loop may outlive or not: when the loop's context
// ends (its shutdown, as it is destroyed), each wait still open drops its handler there, as the
// context drops its own queued handlers, so work that ends later resumes nothing on a loop
// that is gone.
struct OpenWait {
  virtual ~OpenWait() = default;
  virtual void abandon() = 0;
};

// The open waits of one execution context (a service of it, so it hears of its shutdown).
class OpenWaits final : public asio::execution_context::service {
public:
  using key_type = OpenWaits;
  static inline asio::execution_context::id id;
  explicit OpenWaits(asio::execution_context& context) : asio::execution_context::service(context) {}
  // False once the context has ended: the caller then abandons the wait itself.
  bool add(std::weak_ptr<OpenWait> wait);

private:
  void shutdown() override;
  Mutex mutex_;
  bool ended_ ORVALE_GUARDED_BY(mutex_) = false;
  std::vector<std::weak_ptr<OpenWait>> waits_ ORVALE_GUARDED_BY(mutex_);
};

// One piece of pool work whose caller may stop waiting for it. Whichever comes first, the
// work's end, the caller's cancellation or the end of the caller's loop, settles the wait (a
// mutex decides); the others find it settled and do nothing. The caller's cancellation slot is
// only ever used on the caller's side: the pool never touches it.
template <class Handler>
struct AbandonableWait final : OpenWait {
  using Executor = asio::associated_executor_t<Handler, asio::any_io_executor>;
  using TrackedExecutor = std::decay_t<decltype(asio::prefer(std::declval<Executor>(), asio::execution::outstanding_work.tracked))>;

  AbandonableWait(Handler h, TrackedExecutor ex) : handler(std::move(h)), executor(std::move(ex)) {}

  Mutex mutex;
  bool settled ORVALE_GUARDED_BY(mutex) = false;
  std::optional<Handler> handler ORVALE_GUARDED_BY(mutex);
  // Keeps the caller's loop running while the wait is open.
  std::optional<TrackedExecutor> executor ORVALE_GUARDED_BY(mutex);

  void settle(std::exception_ptr outcome) {
    MutexLock lock(mutex);
    if (settled) return;
    settled = true;
    auto h = std::move(*handler);
    handler.reset();
    // Posted under the lock: the loop's end waits for it, and then drops it with its queue.
    asio::post(*executor, [h = std::move(h), outcome]() mutable { std::move(h)(outcome); });
    executor.reset();
  }
  void abandon() override {
    MutexLock lock(mutex);
    if (settled) return;
    settled = true;
    handler.reset();
    executor.reset();
  }
};

// What the work returned: written on the pool before the wait settles, read by the caller
// only when the work settled it.
template <class R>
struct AbandonableResult {
  std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
};
}  // namespace detail

// Runs `fn` on the shared pool and resumes the awaiting coroutine on its own executor.
// Exceptions thrown by `fn` are rethrown in the caller.
// The caller's cancellation does not reach the pool: blocking work cannot stop half way, and a
// cancellation slot is not thread-safe, so a view's task cancelled on the main loop while the
// pool finishes the work would race the pool's own use of that slot (a crash). The work ends,
// and a cancelled caller sees its cancellation at its next wait.
// Pass a named callable (`auto job = [...]{...}; co_await runBlocking(std::move(job));`):
// GCC 12 destroys a capturing lambda written as a temporary inside a co_await expression twice.
template <class F>
auto runBlocking(F fn) -> asio::awaitable<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  return asio::co_spawn(sharedPool(), detail::invokeOnPool<R>(std::move(fn)),
                        asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
}

// The same, for work whose caller must not be held by it (a limit on hostile input, a screen
// that closes): the caller's cancellation ends its wait at once with operation_aborted, and the
// work runs on to its own end on the pool, where its result is dropped. `fn` must therefore own
// everything it uses (captures by value or shared ownership, never a reference to the caller).
template <class F>
auto runBlockingCancellable(F fn) -> asio::awaitable<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto result = std::make_shared<detail::AbandonableResult<R>>();
  auto initiation = [fn = std::move(fn), result](auto handler) mutable {
    using Handler = decltype(handler);
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto executor = asio::prefer(asio::get_associated_executor(handler, asio::any_io_executor(sharedPool().get_executor())),
                                 asio::execution::outstanding_work.tracked);
    auto& context = asio::query(executor, asio::execution::context);
    auto wait = std::make_shared<detail::AbandonableWait<Handler>>(std::move(handler), std::move(executor));
    if (!asio::use_service<detail::OpenWaits>(context).add(wait)) {
      wait->abandon();
      return;
    }
    // Weak: the wait owns the caller's handler (and so its frame, where the slot lives).
    if (slot.is_connected()) {
      slot.assign([weak = std::weak_ptr(wait)](asio::cancellation_type type) {
        if (auto w = weak.lock(); w && type != asio::cancellation_type::none)
          w->settle(std::make_exception_ptr(boost::system::system_error(asio::error::operation_aborted)));
      });
    }
    asio::post(sharedPool(), [wait, result, fn = std::move(fn)]() mutable {
      std::exception_ptr failure;
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          result->value = true;
        } else {
          result->value.emplace(fn());
        }
      } catch (...) {
        failure = std::current_exception();
      }
      wait->settle(failure);
    });
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(std::move(initiation), asio::use_awaitable);
  if constexpr (!std::is_void_v<R>) co_return std::move(*result->value);
}

}  // namespace orvale::platform
