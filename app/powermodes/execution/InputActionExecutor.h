#pragma once
// Runs a Power Mode's input actions before its language-model call and returns one result per
// enabled action: global memory, the clipboard, a fetched web page, a Shortcut's output, a
// context-source webhook, the text on screen, and the kinds this version does not offer
// (each with its message). A failed action is a result with an error; only a failed required
// action fails the call ("Required action failed: " and its message).
//
// Held in a shared_ptr (`make`): a running call and each of its concurrent children keep it.
// Main loop only; the actions overlap only while they wait (network, Shortcuts, the screen).

#include "app/powermodes/execution/ActionExecutionError.h"
#include "app/powermodes/execution/ShortcutBridge.h"
#include "app/powermodes/execution/ScreenContextCapture.h"
#include "app/webhooks/WebhookExecutor.h"
#include "core/models/InputAction.h"
#include "core/models/InputActionResult.h"
#include "core/models/LogEntry.h"
#include "platform/Clock.h"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <string_view>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class SharedSettings;
class URLSession;

class InputActionExecutor : public std::enable_shared_from_this<InputActionExecutor> {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;

  enum class ExecutionErrorKind {
    actionFailed,
    requiredActionFailed,
    shortcutNotFound,
    webhookNotFound,
    urlFetchFailed,
    unsupportedPlatform,
    actionNotEnabled,
    filePickerCancelled
  };
  class ExecutionError : public ActionExecutionError<ExecutionErrorKind> {
  public:
    static ExecutionError actionFailed(std::string text);
    static ExecutionError requiredActionFailed(std::string text);
    static ExecutionError shortcutNotFound(std::string name);
    static ExecutionError webhookNotFound(const platform::UUID& id);
    static ExecutionError urlFetchFailed(std::string text);
    static ExecutionError unsupportedPlatform(InputActionType type);
    static ExecutionError actionNotEnabled();
    static ExecutionError filePickerCancelled();

  private:
    using ActionExecutionError::ActionExecutionError;
  };

  static constexpr const char* kLogCategory = "InputAction";
  // A fetched page and the screen's text are cut to this many characters (grapheme clusters)
  // and marked, so that neither can crowd the rest of the prompt out.
  static constexpr std::size_t kMaximumURLCharacters = 50'000;
  static constexpr std::size_t kMaximumScreenCharacters = 30'000;
  static constexpr const char* kTruncationMarker = "\n...[truncated]";
  // A page's body is read no further than this; the characters kept come from it.
  static constexpr std::size_t kMaximumURLBodyBytes = 1024 * 1024;
  // No byte moving for this long ends a fetch; no fetch lasts longer than the total.
  static constexpr platform::Clock::Duration kURLIdleTimeout = std::chrono::seconds(30);
  static constexpr platform::Clock::Duration kURLTotalTimeout = std::chrono::seconds(60);
  static constexpr double kScreenContextTimeoutSeconds = 8.0;

  struct Dependencies {
    SharedSettings* settings = nullptr;               // SharedSettings::shared() when none
    std::shared_ptr<WebhookExecutor> webhookExecutor;  // a new one over the settings when none
    std::shared_ptr<ShortcutBridge> shortcutBridge;    // a new bridge (30 s) when none
    std::shared_ptr<URLSession> session;               // a session of its own when none
    ScreenContextCapture* screenCapture = nullptr;     // ContextCaptureManager::shared() when none
    std::function<std::optional<std::string>()> readPasteboard;  // the general pasteboard when none
    platform::Clock* clock = nullptr;                  // the system clock when none
    Logger log;                                        // the shared log when none
  };

  static std::shared_ptr<InputActionExecutor> make(Dependencies deps);
  static std::shared_ptr<InputActionExecutor> make();

  // The enabled actions' results: the concurrent ones in completion order, then the file
  // pickers in list order. Throws ExecutionError::requiredActionFailed.
  boost::asio::awaitable<std::vector<InputActionResult>> execute(std::vector<InputAction> actions);
  // One action's result; never throws.
  boost::asio::awaitable<InputActionResult> executeAction(InputAction action);

  // The text cut to `maximum` characters with the marker appended; unchanged when it fits.
  static std::string truncated(std::string text, std::size_t maximum);
  // Whether a fetched answer is a web page: its type says HTML, or it names none and starts as one.
  static bool isHTML(std::string_view contentType, std::string_view body);

  const std::shared_ptr<WebhookExecutor>& webhookExecutor() const { return webhookExecutor_; }
  const std::shared_ptr<ShortcutBridge>& shortcutBridge() const { return shortcutBridge_; }

private:
  struct MadeByMake {
    explicit MadeByMake() = default;
  };

public:
  InputActionExecutor(MadeByMake, Dependencies deps);

private:
  struct Outcome {
    std::optional<std::string> content;
    std::optional<std::string> error;
  };
  boost::asio::awaitable<Outcome> run(const InputAction& action);
  boost::asio::awaitable<Outcome> fetchURL(const InputAction& action);
  boost::asio::awaitable<Outcome> runShortcut(const InputAction& action);
  boost::asio::awaitable<Outcome> fetchWebhook(const InputAction& action);
  boost::asio::awaitable<Outcome> captureScreen();
  Outcome readMemory(const InputAction& action) const;
  InputActionResult resultFor(const InputAction& action, Outcome outcome) const;
  void log(std::string message, LogEntry::LogLevel level) const;

  SharedSettings& settings_;
  std::shared_ptr<WebhookExecutor> webhookExecutor_;
  std::shared_ptr<ShortcutBridge> shortcutBridge_;
  std::shared_ptr<URLSession> session_;
  ScreenContextCapture* screenCapture_;
  std::function<std::optional<std::string>()> readPasteboard_;
  platform::Clock& clock_;
  Logger log_;
};

}  // namespace orvale
