#pragma once
// What the root view's flows ask of the Tethra session, and the one gate every start goes
// through: a start that arrives while another is still running waits for it, so the later
// one finds the session of the earlier one instead of starting a second.

#include "core/models/TethraApp.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

class TethraSessionManager;

class TethraSessionControl {
public:
  virtual ~TethraSessionControl() = default;
  virtual bool isSessionActive() const = 0;
  // Starts a session without a return app; does nothing when one runs. Never fails.
  virtual boost::asio::awaitable<void> startBackgroundSession() = 0;
  // Starts a session for `app` and gives the scheme to return by. Throws the start's error.
  virtual boost::asio::awaitable<std::optional<std::string>> startSession(TethraApp app) = 0;
  virtual void endSession() = 0;
  virtual void handleSentencePredictionRequest() = 0;
};

// The manager behind the interface (it must outlive the returned control).
std::shared_ptr<TethraSessionControl> sessionControlFor(TethraSessionManager& manager);

class SessionStartGate final : public TethraSessionControl {
public:
  SessionStartGate(std::shared_ptr<TethraSessionControl> inner, boost::asio::any_io_executor executor);

  bool isSessionActive() const override { return inner_->isSessionActive(); }
  boost::asio::awaitable<void> startBackgroundSession() override;
  boost::asio::awaitable<std::optional<std::string>> startSession(TethraApp app) override;
  void endSession() override { inner_->endSession(); }
  void handleSentencePredictionRequest() override { inner_->handleSentencePredictionRequest(); }

  // A start is running (the others wait).
  bool isStarting() const { return busy_; }

private:
  struct Turn;
  boost::asio::awaitable<void> waitForTurn();
  void endTurn();
  std::shared_ptr<TethraSessionControl> inner_;
  boost::asio::any_io_executor executor_;
  bool busy_ = false;
  std::deque<std::shared_ptr<boost::asio::steady_timer>> waiting_;
};

}  // namespace orvale
