#pragma once
// What the keyboard-request services and the quick-start sheet need of screen capture: whether
// the broadcast is capturing, and fresh screen text on request. The capture manager of the
// screen-recording broadcast serves it; until that exists, `InactiveScreenCapture` stands in,
// which never captures.

#include "core/models/LogEntry.h"
#include "platform/Published.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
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

class InactiveScreenCapture final : public ScreenContextCapture {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;
  explicit InactiveScreenCapture(Logger log = {}) : log_(std::move(log)) {}
  boost::asio::awaitable<std::optional<std::string>> requestFreshContext(double) override {
    try {
      if (log_) log_("Cannot request OCR - capture not active", "ContextCapture", LogEntry::LogLevel::warning);
    } catch (...) {
      // logging never fails the caller
    }
    co_return std::nullopt;
  }
  // The process's stand-in.
  static InactiveScreenCapture& shared();

private:
  Logger log_;
};

}  // namespace orvale
