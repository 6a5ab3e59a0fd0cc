#pragma once
// The token of one orchestrator run. A new run, cancel() or reset() ends the current one:
// its in-flight request is cancelled through the cancellation slot it was awaited with, and
// every step after an await asks `isCurrent` before it touches state, history or hand-off.
// A coroutine keeps a `watch()` of the token, so that it can still ask after its owner is gone
// (the owner's destruction ends the run).

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

namespace orvale {

class RunToken {
public:
  struct State {
    int id = 0;
    std::shared_ptr<boost::asio::cancellation_signal> signal;
    bool isCurrent(int run) const { return run == id && signal != nullptr; }
  };

  RunToken() = default;
  RunToken(const RunToken&) = delete;
  RunToken& operator=(const RunToken&) = delete;
  ~RunToken() { end(); }

  // Ends the current run (cancelling what it awaits) and starts a new one; returns its id.
  int begin() {
    end();
    state_->signal = std::make_shared<boost::asio::cancellation_signal>();
    return state_->id;
  }
  // Ends the current run; no run is current afterwards.
  void end() {
    ++state_->id;
    if (auto signal = std::move(state_->signal)) signal->emit(boost::asio::cancellation_type::terminal);
  }
  bool isCurrent(int run) const { return state_->isCurrent(run); }
  // The current run's id (meaningful while one is current).
  int current() const { return state_->id; }
  // A view of the token that outlives its owner.
  std::shared_ptr<const State> watch() const { return state_; }

  // Awaits `op` so that ending the run cancels it.
  template <class T>
  boost::asio::awaitable<T> guard(boost::asio::awaitable<T> op) {
    auto signal = state_->signal ? state_->signal : std::make_shared<boost::asio::cancellation_signal>();
    // The operation's cancellation handler stays in the slot after it finished; a later end()
    // would run it and leave behind a posted emission into the handler's freed memory (when
    // the run ends off its loop). Emptying the slot once the operation is over prevents that.
    SlotRelease release{signal};
    auto executor = co_await boost::asio::this_coro::executor;
    co_return co_await boost::asio::co_spawn(executor, std::move(op),
                                             boost::asio::bind_cancellation_slot(signal->slot(), boost::asio::use_awaitable));
  }

private:
  struct SlotRelease {
    std::shared_ptr<boost::asio::cancellation_signal> signal;
    ~SlotRelease() { signal->slot().clear(); }
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace orvale
