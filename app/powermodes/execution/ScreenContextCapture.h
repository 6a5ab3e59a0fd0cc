#pragma once
// What the keyboard-request services, the quick-start sheet and a Power Mode's screen-context
// action need of screen capture: whether the broadcast is capturing, and fresh screen text on
// request. `ContextCaptureManager`, beside it, serves it; tests give their own.

#include "core/models/LogEntry.h"
#include "platform/Published.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace orvale {

class ScreenContextCapture : public platform::ObservableObject {
public:
  platform::Published<bool> isCapturing{this, false};
  // Fresh screen text, waited for at most `timeoutSeconds`; none when capture is not active,
  // on time-out or when no text arrives. Never throws.
  virtual boost::asio::awaitable<std::optional<std::string>> requestFreshContext(double timeoutSeconds) = 0;
  // Re-reads the state the broadcast leaves in the app group; nothing to read without one.
  virtual void refreshState() {}
};

}  // namespace orvale
