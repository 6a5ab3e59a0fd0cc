#pragma once
// The app's side of screen-text capture. The reading itself is done by a screen-recording
// broadcast that lies outside this repository: it keeps its state in app-group keys, answers
// a "requestOCR" notification with fresh text and a "ocrComplete" notification, and says when
// it starts and stops. The manager mirrors those keys, asks for fresh text and waits for the
// answer with each caller's own time-out, and treats a broadcast that stopped answering as
// stopped. One process-wide instance (`shared()`), main loop only.

#include "app/powermodes/execution/ScreenContextCapture.h"
#include "platform/Clock.h"
#include "platform/text/Dates.h"
#include "platform/ipc/DarwinNotificationCenter.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

namespace platform {
class UserDefaults;
}

class ContextCaptureManager final : public ScreenContextCapture,
                                    public std::enable_shared_from_this<ContextCaptureManager> {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;
  static constexpr const char* kLogCategory = "ContextCapture";
  // A running capture whose last text is older than this at start-up no longer answers.
  static constexpr double kStaleAfterSeconds = 120;
  static constexpr platform::Clock::Duration kRefreshInterval = std::chrono::seconds(1);

  struct Dependencies {
    // The app group's suite; none: the manager has no defaults (nothing captures).
    std::shared_ptr<platform::UserDefaults> appGroup;
    // The app group's notification centre; none: nothing is heard or posted.
    std::shared_ptr<platform::DarwinNotificationCenter> notifications;
    platform::Clock* clock = nullptr;  // the system clock when none
    Logger log;                        // the shared log when none
    std::optional<boost::asio::any_io_executor> executor;  // the refresh runs there; the main loop when none
  };

  // Reads the state, clears a stale capture and starts listening.
  static std::shared_ptr<ContextCaptureManager> make(Dependencies deps);
  // The process's manager over the app group's suite and notifications.
  static ContextCaptureManager& shared();

  platform::Published<std::optional<std::string>> lastCapturedContext{this, std::nullopt};
  platform::Published<std::optional<platform::Date>> lastCaptureTime{this, std::nullopt};
  platform::Published<std::int64_t> framesCaptured{this, 0};

  void refreshState() override;
  // The broadcast's fresh text, or none when capture is not active or no answer came within
  // `timeoutSeconds` (the capture is then marked stopped). Several callers may wait at once;
  // one answer serves them all.
  boost::asio::awaitable<std::optional<std::string>> requestFreshContext(double timeoutSeconds) override;
  // (Re)starts the 1 s refresh; the "started" notification does this.
  void startMonitoring();
  void stopMonitoring();
  bool isMonitoring() const { return monitoring_; }
  std::size_t waitingRequests() const { return waiters_.size(); }

  struct Waiter;

private:
  struct MadeByMake {
    explicit MadeByMake() = default;
  };

public:
  ContextCaptureManager(MadeByMake, Dependencies deps);
  ~ContextCaptureManager() override;

private:
  void start();
  void clearStaleState();
  void handleStarted();
  void handleStopped();
  void handleOCRComplete();
  void log(std::string message, LogEntry::LogLevel level) const;

  std::shared_ptr<platform::UserDefaults> appGroup_;
  std::shared_ptr<platform::DarwinNotificationCenter> notifications_;
  platform::Clock& clock_;
  Logger log_;
  boost::asio::any_io_executor executor_;
  std::vector<platform::DarwinNotificationCenter::ObserverToken> observers_;
  std::vector<std::shared_ptr<Waiter>> waiters_;
  bool monitoring_ = false;
  std::uint64_t monitorGeneration_ = 0;
};

}  // namespace orvale
