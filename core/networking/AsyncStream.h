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

// The error a stream ended with, kept as a value: a copy of the error object that the reader
// throws afresh. Producers record one with a plain call (never inside an awaited expression
// or a catch handler of a coroutine, where GCC 12 can release an exception or a temporary
// twice), so no exception object is shared between the producer and the reader.
class StreamFailure {
public:
  StreamFailure() = default;

  template <class E>
  static StreamFailure of(E error) {
    StreamFailure failure;
    failure.error_ = std::make_shared<const E>(std::move(error));
    failure.raise_ = [](const void* e) { throw *static_cast<const E*>(e); };
    return failure;
  }
  // The exception being handled, taken in plain code (a catch handler outside any coroutine).
  static StreamFailure current() {
    StreamFailure failure;
    failure.error_ = std::make_shared<const std::exception_ptr>(std::current_exception());
    failure.raise_ = [](const void* e) { std::rethrow_exception(*static_cast<const std::exception_ptr*>(e)); };
    return failure;
  }

  explicit operator bool() const { return error_ != nullptr; }
  [[noreturn]] void raise() const {
    raise_(error_.get());
    std::terminate();  // raise_ always throws
  }

private:
  std::shared_ptr<const void> error_;
  void (*raise_)(const void*) = nullptr;
};

template <class T>
class AsyncStream {
  struct Ended {
    StreamFailure failure;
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
    StreamFailure failure;   // what the stream ends with; empty for a normal end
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
      Item item(std::move(value));  // named: no temporary inside the awaited expression
      auto [ec] = co_await state_->channel.async_send(boost::system::error_code{}, std::move(item),
                                                      asio::as_tuple(asio::use_awaitable));
      co_return !ec;
    }
    // Records the error the stream ends with once the producer returns (or calls `finish`).
    // A plain call: write `out.fail(error);` as its own statement. The first failure wins.
    template <class E>
    void fail(E error) {
      if (!state_->finished && !state_->failure) state_->failure = StreamFailure::of(std::move(error));
    }
    // Ends the stream now, with the recorded failure if there is one. Later calls do nothing.
    asio::awaitable<void> finish() { return sendEnd(state_); }

  private:
    std::shared_ptr<State> state_;
  };

  // Opens a stream on `executor` and starts `producer(Continuation)` there at once. The
  // producer's exception ends the stream with that error; its normal return ends it with the
  // failure it recorded, or normally.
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
    // The producer's exception arrives here, outside any coroutine, and becomes a value.
    auto done = [state, executor](std::exception_ptr error) {
      if (!error || state->finished) return;
      try {
        std::rethrow_exception(error);
      } catch (...) {
        if (!state->failure) state->failure = StreamFailure::current();
      }
      asio::co_spawn(executor, sendEnd(state), asio::detached);
    };
    if (tiedToConsumer) {
      asio::co_spawn(executor, std::move(body), asio::bind_cancellation_slot(state->producerCancel.slot(), done));
    } else {
      asio::co_spawn(executor, std::move(body), done);
    }
    return AsyncStream(std::move(state));
  }

  // A stream that has already ended with `failure`.
  static AsyncStream failed(const asio::any_io_executor& executor, StreamFailure failure) {
    auto state = std::make_shared<State>(executor, 1);
    state->failure = std::move(failure);
    asio::co_spawn(executor, sendEnd(state), asio::detached);
    return AsyncStream(std::move(state));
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
      if (end->failure) end->failure.raise();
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
    Item end(Ended{state->failure});  // named: no temporary inside the awaited expression
    co_await state->channel.async_send(boost::system::error_code{}, std::move(end),
                                       asio::as_tuple(asio::use_awaitable));
  }

  explicit AsyncStream(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace orvale
