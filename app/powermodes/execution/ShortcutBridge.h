#pragma once
// Starts the user's Shortcuts through the "shortcuts" URL scheme: fire-and-forget, or as an
// x-callback run whose caller waits, bounded by a time-out, for the callback carrying the
// Shortcut's output. Linux has no Shortcuts app of its own: whatever the desktop registers as
// the "shortcuts" scheme handler is asked (`xdg-mime`, then `xdg-open`); it answers by opening
// "orvale://shortcut-result?id=…" with `result`, `cancelled` or `error`, which the app's socket
// and router hand to every bridge through one process-wide signal. Only an id a bridge is
// waiting for resumes it; any other callback is logged and dropped.
//
// Main-loop object, held in a shared_ptr (`make`): a waiting run keeps its bridge alive.

#include "core/models/LogEntry.h"
#include "core/networking/URLComponents.h"
#include "platform/Clock.h"
#include "platform/Signal.h"
#include "platform/desktop/URLOpener.h"

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

class ShortcutBridge;

// Where Shortcuts' callbacks arrive: the router emits each "shortcut-result" URL on `signal()`,
// and the callbacks hand it to the bridge waiting for its id; a callback that no bridge waits
// for is logged (its id only) and dropped.
class ShortcutCallbacks {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;
  using CallbackSignal = platform::Signal<const URLComponents&>;

  explicit ShortcutCallbacks(Logger log = {});
  ShortcutCallbacks(const ShortcutCallbacks&) = delete;
  ShortcutCallbacks& operator=(const ShortcutCallbacks&) = delete;

  // The process's callbacks, which every bridge made without its own listens to.
  static std::shared_ptr<ShortcutCallbacks> process();

  const std::shared_ptr<CallbackSignal>& signal() const { return signal_; }
  void add(const std::shared_ptr<ShortcutBridge>& bridge);
  // True when a waiting bridge took it.
  bool dispatch(const URLComponents& callback);

private:
  Logger log_;
  std::shared_ptr<CallbackSignal> signal_ = std::make_shared<CallbackSignal>();
  std::vector<std::weak_ptr<ShortcutBridge>> bridges_;
  platform::ScopedConnection connection_;
};

class ShortcutBridge : public std::enable_shared_from_this<ShortcutBridge> {
public:
  using Logger = ShortcutCallbacks::Logger;

  class ShortcutError : public std::exception {
  public:
    enum class Kind { shortcutNotFound, shortcutNameEmpty, urlEncodingFailed, cannotOpenURL, timeout, cancelled, resultNotReceived };
    explicit ShortcutError(Kind kind, std::string name = {});
    Kind kind() const { return kind_; }
    const std::string& errorDescription() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    Kind kind_;
    std::string text_;
  };

  static constexpr double kDefaultTimeoutSeconds = 30;
  static constexpr std::string_view kCallbackPrefix = "orvale://shortcut-result?id=";
  static constexpr std::string_view kScheme = "shortcuts";
  static constexpr const char* kLogCategory = "PowerMode";

  struct Dependencies {
    // Opens "shortcuts:" URLs; an opener on the main loop whose allow-list holds only that
    // scheme when none.
    std::shared_ptr<platform::URLOpener> opener;
    platform::Clock* clock = nullptr;              // the system clock when none
    std::shared_ptr<ShortcutCallbacks> callbacks;  // ShortcutCallbacks::process() when none
    Logger log;                                    // the shared log when none
  };

  // `timeoutSeconds` must be finite and not negative (anything else becomes the default).
  static std::shared_ptr<ShortcutBridge> make(Dependencies deps, double timeoutSeconds = kDefaultTimeoutSeconds);
  static std::shared_ptr<ShortcutBridge> make();

  // Starts the Shortcut with x-callback parameters and waits for its callback: the output text
  // (none when the callback carried none). Throws ShortcutError: urlEncodingFailed,
  // cannotOpenURL (nothing stored), cancelled or resultNotReceived (from the callback), timeout.
  boost::asio::awaitable<std::optional<std::string>> runShortcutWithCallback(std::string name,
                                                                            std::optional<std::string> input);
  // Starts the Shortcut without waiting for it; throws urlEncodingFailed or cannotOpenURL.
  boost::asio::awaitable<void> runShortcut(std::string name, std::optional<std::string> input);
  // The output executor's entry: shortcutNameEmpty for an empty name, else one of the two.
  boost::asio::awaitable<std::optional<std::string>> run(std::string name, std::optional<std::string> input,
                                                         bool waitForResult);

  // Resumes the run waiting under the callback's id: `result` gives its text, `cancelled`
  // throws cancelled, `error` resultNotReceived. False, changing nothing, for any other id.
  bool deliver(const URLComponents& callback);

  // The URL texts of the two runs; the name and input are percent-encoded (unreserved kept).
  static std::string callbackRunURL(std::string_view name, const std::optional<std::string>& input,
                                    std::string_view callbackId);
  static std::string plainRunURL(std::string_view name, const std::optional<std::string>& input);

  std::vector<std::string> pendingCallbackIds() const;
  double timeoutSeconds() const { return timeoutSeconds_; }

  struct Pending;

private:
  struct MadeByMake {
    explicit MadeByMake() = default;
  };

public:
  ShortcutBridge(MadeByMake, Dependencies deps, double timeoutSeconds);
  ~ShortcutBridge();
  ShortcutBridge(const ShortcutBridge&) = delete;
  ShortcutBridge& operator=(const ShortcutBridge&) = delete;

private:
  void log(std::string message, LogEntry::LogLevel level) const;

  std::shared_ptr<platform::URLOpener> opener_;
  platform::Clock& clock_;
  Logger log_;
  double timeoutSeconds_;
  std::map<std::string, std::shared_ptr<Pending>, std::less<>> pendingCallbacks_;
};

}  // namespace orvale
