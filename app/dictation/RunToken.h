#pragma once
// The token of one orchestrator run. A new run, cancel() or reset() ends the current one:
// its in-flight request is cancelled through the cancellation slot it was awaited with, and
// every step after an await asks `isCurrent` before it touches state, history or hand-off.

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

namespace orvale {

class RunToken {
public:
  // Ends the current run (cancelling what it awaits) and starts a new one; returns its id.
  int begin() {
    end();
    signal_ = std::make_shared<boost::asio::cancellation_signal>();
    return id_;
  }
  // Ends the current run; no run is current afterwards.
  void end() {
    ++id_;
    if (auto signal = std::move(signal_)) signal->emit(boost::asio::cancellation_type::terminal);
  }
  bool isCurrent(int run) const { return run == id_ && signal_ != nullptr; }
  // The current run's id (meaningful while one is current).
  int current() const { return id_; }

  // Awaits `op` so that ending the run cancels it.
  template <class T>
  boost::asio::awaitable<T> guard(boost::asio::awaitable<T> op) {
    auto signal = signal_ ? signal_ : std::make_shared<boost::asio::cancellation_signal>();
    auto executor = co_await boost::asio::this_coro::executor;
    co_return co_await boost::asio::co_spawn(executor, std::move(op),
                                             boost::asio::bind_cancellation_slot(signal->slot(), boost::asio::use_awaitable));
  }

private:
  int id_ = 0;
  std::shared_ptr<boost::asio::cancellation_signal> signal_;
};

}  // namespace orvale
