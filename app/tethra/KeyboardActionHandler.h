#pragma once
// The app's side of the keyboard action protocol. A sender stores one action record under
// the app group's "keyboardCurrentAction" and posts "orvale.action.request" (or opens the
// app's "action" URL); the handler takes the record (read and removed at once, so it is
// served once), shows its progress, carries it out through the Tethra session manager or a
// language-model or translation provider, reports status, result and errors through the app
// group and notifications, and returns the user to the source app when asked. Main loop only.

#include "core/models/ConversationContext.h"
#include "core/models/KeyboardAction.h"
#include "core/models/LogEntry.h"
#include "platform/Clock.h"
#include "platform/Published.h"
#include "platform/UUID.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvale {

class DarwinNotificationManager;
class ProviderFactory;
class SharedSettings;
class TethraSessionManager;
namespace platform {
class UserDefaults;
}

class KeyboardActionHandler : public platform::ObservableObject,
                              public std::enable_shared_from_this<KeyboardActionHandler> {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;
  using URLOpenerFunction = std::function<boost::asio::awaitable<bool>(std::string url)>;

  static constexpr std::string_view kLogCategory = "KeyboardAction";
  // How long an error (or a line saying a provider choice was passed over) stays on the overlay,
  // and the waits around the return to the source app.
  static constexpr platform::Clock::Duration kErrorResetDelay = platform::seconds(2.0);
  static constexpr platform::Clock::Duration kReturnDelay = platform::seconds(0.3);
  static constexpr platform::Clock::Duration kAfterReturnDelay = platform::seconds(0.2);

  struct Dependencies {
    // The app group's suite; none when it could not be opened (reads find nothing, writes are skipped).
    std::shared_ptr<platform::UserDefaults> defaults;
    DarwinNotificationManager* notifications = nullptr;  // the shared registry when none
    TethraSessionManager* tethra = nullptr;              // the process's manager when none
    SharedSettings* settings = nullptr;                  // the process's store when none
    std::shared_ptr<ProviderFactory> providers;          // over `settings` when none
    // Opens a source app's URL; the system's opener, allowing the return apps' schemes, when none.
    URLOpenerFunction openURL;
    platform::Clock* clock = nullptr;                    // the system clock when none
    boost::asio::any_io_executor executor;               // the main loop when none
    Logger log;                                          // the shared log when none
  };

  // Made with its request observer registered.
  static std::shared_ptr<KeyboardActionHandler> create(Dependencies deps);
  // The process's handler, made on first use, never released.
  static KeyboardActionHandler& shared();
  KeyboardActionHandler(const KeyboardActionHandler&) = delete;
  KeyboardActionHandler& operator=(const KeyboardActionHandler&) = delete;

  platform::Published<std::optional<KeyboardAction>> currentAction{this, std::nullopt};
  platform::Published<KeyboardActionStatus> status{this, KeyboardActionStatus::pending};
  platform::Published<bool> showOverlay{this, false};
  platform::Published<std::string> statusMessage{this, std::string()};
  platform::Published<bool> isReturning{this, false};
  platform::Published<std::optional<std::string>> errorMessage{this, std::nullopt};
  platform::Published<std::string> streamingTranscript{this, std::string()};
  // What the overlay says while the current action runs when a provider choice could not
  // serve it ("Anthropic Claude has no API key: OpenAI gpt-4o-mini was used instead."); the
  // factory logs it.
  platform::Published<std::optional<std::string>> providerNotice{this, std::nullopt};

  // Takes the waiting request, when there is one not served yet, and starts it.
  void checkForPendingAction();
  // Cancels the current action; work already under way ends without writing anything.
  void cancelCurrentAction();

  // Whether a stored return scheme may be opened: a bare scheme (letters, digits, "+", "-",
  // ".", optionally followed by "://"), never http, https, file or the app's own.
  static bool isReturnScheme(std::string_view scheme);

private:
  explicit KeyboardActionHandler(Dependencies deps);
  void processAction(const KeyboardAction& action);
  boost::asio::awaitable<void> executeAction(KeyboardAction action, int run);
  void updateStatus(KeyboardActionStatus value, const std::optional<std::string>& error = std::nullopt);
  void ensureTethraActive();
  void handleEdit(const KeyboardAction& action);
  boost::asio::awaitable<void> handleAIProcess(KeyboardAction action, int run);
  void handlePrediction(const KeyboardAction& action);
  boost::asio::awaitable<void> handleEnableTethra(KeyboardAction action, int run);
  // A context's instructions are formatting in that context; a Power Mode takes its own
  // provider first, then the active context's and the Power Mode choices.
  boost::asio::awaitable<std::string> processWithContext(std::string text, platform::UUID contextId);
  boost::asio::awaitable<std::string> processWithPowerMode(std::string text, platform::UUID powerModeId);
  boost::asio::awaitable<std::string> translateText(std::string text, Language target);
  void completeAction(const std::string& resultText, const KeyboardAction& action);
  void handleActionError(const std::string& description);
  boost::asio::awaitable<void> autoReturn(KeyboardAction action, int run);
  void resetState();
  // The overlay let go after `delay`, unless a newer action has it by then.
  void resetLater(platform::Clock::Duration delay);
  // Whether `run` is still the action on show (not cancelled nor replaced).
  bool isCurrent(int run) const;
  boost::asio::awaitable<void> pause(platform::Clock::Duration duration);
  void post(std::string_view name);
  void log(const std::string& message, LogEntry::LogLevel level = LogEntry::LogLevel::info) const;

  Dependencies deps_;
  std::optional<platform::Clock::WallTime> actionStartTime_;
  int run_ = 0;
  std::set<platform::UUID> served_;
};

}  // namespace orvale
