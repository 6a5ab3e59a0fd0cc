#pragma once
// The process-wide main loop (the main actor), the shared thread pool for blocking work,
// and the helper that runs blocking work there and resumes the caller on its own executor.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <type_traits>
#include <utility>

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

}  // namespace orvale::platform
