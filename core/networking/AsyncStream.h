#pragma once
// An asynchronous stream of values that may end with an error, fed by a producing task
// over an asio channel. The consumer reads with `next()` on the executor the stream was
// opened on. A stream tied to its consumer cancels its producer when the consumer drops it
// (or calls cancel()); an untied producer runs to its end and its late values are dropped.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace orvale {

namespace asio = boost::asio;

template <class T>
class AsyncStream {
  struct Ended {
    std::exception_ptr error;
  };
  using Item = std::variant<Ended, T>;  // default-constructible for the channel
  using Channel = asio::experimental::channel<void(boost::system::error_code, Item)>;

  struct State {
    State(const asio::any_io_executor& ex, std::size_t capacity) : channel(ex, capacity) {}
    Channel channel;
    asio::cancellation_signal producerCancel;
    bool ended = false;      // the consumer has seen the end
    bool finished = false;   // the producer has sent the end
    bool tied = true;
    std::exception_ptr finalError;
  };

public:
  // The producer's side.
  class Continuation {
  public:
    explicit Continuation(std::shared_ptr<State> s) : state_(std::move(s)) {}
    // Hands one value to the consumer, waiting while the buffer is full. False when the
    // consumer has gone; the value is then dropped.
    asio::awaitable<bool> yield(T value) {
      if (state_->finished) co_return false;
      auto [ec] = co_await state_->channel.async_send(boost::system::error_code{}, Item(std::move(value)),
                                                      asio::as_tuple(asio::use_awaitable));
      co_return !ec;
    }
    // Ends the stream, normally or with `error`. Later calls do nothing.
    asio::awaitable<void> finish(std::exception_ptr error = nullptr) {
      // Not a coroutine itself: GCC 12 mishandles an exception_ptr parameter copied into a
      // coroutine frame, so the error travels through the shared state.
      if (!state_->finished) state_->finalError = std::move(error);
      return sendEnd(state_);
    }

  private:
    std::shared_ptr<State> state_;
  };

  // Opens a stream on `executor` and starts `producer(Continuation)` there at once. The
  // producer's exception ends the stream with that error; its normal return ends it normally.
  template <class Producer>
  static AsyncStream start(const asio::any_io_executor& executor, Producer producer, bool tiedToConsumer = true,
                           std::size_t capacity = 64) {
    auto state = std::make_shared<State>(executor, capacity);
    state->tied = tiedToConsumer;
    auto body = [state, producer = std::move(producer)]() mutable -> asio::awaitable<void> {
      Continuation c(state);
      co_await producer(c);
      co_await c.finish();
    };
    // The producer's exception arrives here, outside any coroutine: GCC 12 loses track of an
    // exception captured with current_exception() in a coroutine's catch block.
    auto done = [state, executor](std::exception_ptr error) {
      if (!error || state->finished) return;
      state->finalError = error;
      asio::co_spawn(executor, sendEnd(state), asio::detached);
    };
    if (tiedToConsumer) {
      asio::co_spawn(executor, std::move(body), asio::bind_cancellation_slot(state->producerCancel.slot(), done));
    } else {
      asio::co_spawn(executor, std::move(body), done);
    }
    return AsyncStream(std::move(state));
  }

  // A stream that has already ended with `error`.
  static AsyncStream failed(const asio::any_io_executor& executor, std::exception_ptr error) {
    return start(executor, [error](Continuation) -> asio::awaitable<void> {
      std::rethrow_exception(error);
      co_return;
    });
  }

  AsyncStream(AsyncStream&&) noexcept = default;
  AsyncStream& operator=(AsyncStream&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  AsyncStream(const AsyncStream&) = delete;
  AsyncStream& operator=(const AsyncStream&) = delete;
  ~AsyncStream() { cancel(); }

  // The next value in arrival order, or nothing once the stream has ended normally. Throws
  // the error the stream ended with (once; later calls give nothing).
  asio::awaitable<std::optional<T>> next() {
    if (!state_ || state_->ended) co_return std::nullopt;
    std::tuple<boost::system::error_code, Item> received =
        co_await state_->channel.async_receive(asio::as_tuple(asio::use_awaitable));
    auto& ec = std::get<0>(received);
    auto& item = std::get<1>(received);
    if (ec) {
      if (ec == asio::experimental::error::channel_closed) {
        state_->ended = true;
        co_return std::nullopt;
      }
      throw boost::system::system_error(ec);
    }
    if (auto* end = std::get_if<Ended>(&item)) {
      state_->ended = true;
      std::exception_ptr error = end->error;
      if (error) std::rethrow_exception(error);
      co_return std::nullopt;
    }
    co_return std::move(std::get<T>(item));
  }

  // Stops reading: a tied producer is cancelled; values still on their way are dropped.
  void cancel() {
    if (!state_) return;
    auto state = std::move(state_);
    state->ended = true;
    state->channel.close();
    if (state->tied) state->producerCancel.emit(asio::cancellation_type::terminal);
  }

private:
  static asio::awaitable<void> sendEnd(std::shared_ptr<State> state) {
    if (state->finished) co_return;
    state->finished = true;
    co_await state->channel.async_send(boost::system::error_code{}, Item(Ended{state->finalError}),
                                       asio::as_tuple(asio::use_awaitable));
  }

  explicit AsyncStream(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace orvale
