/*
 * Puts the session manager behind an interface and wraps it in a gate that lets starts through one
 * at a time, in order of arrival. A start waits in waitForTurn(), holds a Turn while the inner
 * start runs, and the Turn's destructor wakes the next one. The shared state is busy_ and the
 * waiting_ queue, used without a lock, so calls must not run concurrently on several threads.
 */
#include "app/tethra/TethraSessionControl.h"

#include "app/tethra/TethraSessionManager.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orvale {

namespace asio = boost::asio;

namespace {
class ManagerControl final : public TethraSessionControl {
public:
  explicit ManagerControl(TethraSessionManager& m) : m_(m) {}
  bool isSessionActive() const override { return m_.isSessionActive.get(); }
  asio::awaitable<void> startBackgroundSession() override {
    m_.startBackgroundSession();
    co_return;
  }
  asio::awaitable<std::optional<std::string>> startSession(TethraApp app) override { co_return m_.startSession(app); }
  void endSession() override { m_.endSession(); }
  void handleSentencePredictionRequest() override { m_.handleSentencePredictionRequest(); }

private:
  TethraSessionManager& m_;
};
}  // namespace

std::shared_ptr<TethraSessionControl> sessionControlFor(TethraSessionManager& manager) {
  return std::make_shared<ManagerControl>(manager);
}

// Hands the gate on when the start ends, by return or by throw.
struct SessionStartGate::Turn {
  SessionStartGate& gate;
  ~Turn() { gate.endTurn(); }
};

SessionStartGate::SessionStartGate(std::shared_ptr<TethraSessionControl> inner, asio::any_io_executor executor)
    : inner_(std::move(inner)), executor_(std::move(executor)) {}

asio::awaitable<void> SessionStartGate::waitForTurn() {
  if (!busy_) {
    busy_ = true;
    co_return;
  }
  // This timer is a wake-up signal, not a delay: its expiry lies at the end of time, so cancel()
  // is what ends the wait.
  auto timer = std::make_shared<asio::steady_timer>(executor_, asio::steady_timer::time_point::max());
  waiting_.push_back(timer);
  boost::system::error_code ignored;
  // Cancelling completes the wait with an error; redirecting it keeps the normal wake-up from
  // throwing.
  co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  // endTurn passed the gate to this start without freeing it.
}

void SessionStartGate::endTurn() {
  if (waiting_.empty()) {
    busy_ = false;
    return;
  }
  auto next = waiting_.front();
  waiting_.pop_front();
  // busy_ stays true here, so a start arriving before the woken one resumes still queues behind
  // it.
  next->cancel();
}

asio::awaitable<void> SessionStartGate::startBackgroundSession() {
  co_await waitForTurn();
  Turn turn{*this};
  co_await inner_->startBackgroundSession();
}

asio::awaitable<std::optional<std::string>> SessionStartGate::startSession(TethraApp app) {
  co_await waitForTurn();
  Turn turn{*this};
  co_return co_await inner_->startSession(std::move(app));
}

}  // namespace orvale
