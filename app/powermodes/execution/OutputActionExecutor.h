#pragma once
// Delivers a Power Mode run's final text through its output actions, one after another in
// ascending `order`: the pasteboard, a Shortcut, a webhook, a desktop notification, speech,
// a web address, a share request or another Power Mode. Each action gives one result; a
// failed action is a result with its message, and only a failed required action fails the
// call ("Required action failed: " and its message), leaving the later actions unrun.
//
// Held in a shared_ptr (`make`); main loop only. Nothing here writes to the log.

#include "app/audio/TextToSpeechService.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/powermodes/execution/ActionExecutionError.h"
#include "app/powermodes/execution/ShortcutBridge.h"
#include "app/webhooks/WebhookExecutor.h"
#include "core/models/OutputAction.h"
#include "core/models/OutputActionResult.h"
#include "core/models/PowerMode.h"
#include "platform/Signal.h"
#include "platform/desktop/URLOpener.h"
#include "platform/desktop/UserNotificationCenter.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class SharedSettings;

// What output actions hand to the rest of the app: a share request with its text, and a
// chained Power Mode to run over the output. `depth` counts the chained runs that led here.
struct OutputActionEvents {
  struct ChainRequest {
    platform::UUID powerModeId;
    std::string input;
    int depth = 1;
    bool operator==(const ChainRequest&) const = default;
  };
  platform::Signal<const std::string&> showShareSheet;
  platform::Signal<const ChainRequest&> chainPowerMode;

  // The app's events, heard by its chain listener.
  static std::shared_ptr<OutputActionEvents> process();
};

class OutputActionExecutor : public std::enable_shared_from_this<OutputActionExecutor> {
public:
  enum class ExecutionErrorKind {
    actionFailed,
    requiredActionFailed,
    webhookNotFound,
    powerModeNotFound,
    unsupportedPlatform,
    actionNotEnabled,
    notificationDenied
  };
  class ExecutionError : public ActionExecutionError<ExecutionErrorKind> {
  public:
    static ExecutionError actionFailed(std::string text);
    static ExecutionError requiredActionFailed(std::string text);
    static ExecutionError webhookNotFound(const platform::UUID& id);
    static ExecutionError powerModeNotFound(const platform::UUID& id);
    static ExecutionError unsupportedPlatform(OutputActionType type);
    static ExecutionError actionNotEnabled();
    static ExecutionError notificationDenied();

  private:
    using ActionExecutionError::ActionExecutionError;
  };

  static constexpr const char* kDefaultNotificationTitle = "Power Mode Complete";
  static constexpr std::size_t kNotificationBodyCharacters = 200;
  // A chain of Power Modes stops after this many chained runs (a mode may chain to itself).
  static constexpr int kMaximumChainDepth = 3;
  static constexpr const char* kOutputPlaceholder = "{{output}}";

  struct Dependencies {
    SharedSettings* settings = nullptr;                   // SharedSettings::shared() when none
    std::shared_ptr<WebhookExecutor> webhookExecutor;      // a new one over the settings when none
    std::shared_ptr<ShortcutBridge> shortcutBridge;        // a new bridge (30 s) when none
    std::shared_ptr<TextToSpeechService> textToSpeech;     // a new service when none
    platform::UserNotificationCenter* notifications = nullptr;  // the desktop's centre when none
    std::shared_ptr<platform::URLOpener> opener;           // opens web addresses; the main loop's when none
    PasteboardWriter pasteboard;                           // the general pasteboard when empty
    std::shared_ptr<OutputActionEvents> events;            // OutputActionEvents::process() when none
    int chainDepth = 0;                                    // chained runs that led to this one
  };

  static std::shared_ptr<OutputActionExecutor> make(Dependencies deps);
  static std::shared_ptr<OutputActionExecutor> make();

  // The results in execution order. Throws ExecutionError::requiredActionFailed. `input` (what
  // the user said or handed over) and `contextName` (the active context) reach a webhook whose
  // payload switches include them.
  boost::asio::awaitable<std::vector<OutputActionResult>> execute(std::vector<OutputAction> actions, std::string output,
                                                                  PowerMode powerMode, std::string input = {},
                                                                  std::optional<std::string> contextName = std::nullopt);

  // The template with every "{{output}}" replaced by the output, percent-encoded.
  static std::string filledURLTemplate(std::string_view urlTemplate, std::string_view output);

  const std::shared_ptr<ShortcutBridge>& shortcutBridge() const { return shortcutBridge_; }
  const std::shared_ptr<TextToSpeechService>& textToSpeech() const { return textToSpeech_; }

private:
  struct MadeByMake {
    explicit MadeByMake() = default;
  };

public:
  OutputActionExecutor(MadeByMake, Dependencies deps);

private:
  // The step's failure message, or nothing on success.
  struct Delivery {
    const std::string& output;
    const PowerMode& powerMode;
    const std::string& input;
    const std::optional<std::string>& contextName;
  };
  boost::asio::awaitable<std::optional<std::string>> run(const OutputAction& action, const Delivery& delivery);
  boost::asio::awaitable<std::optional<std::string>> runShortcut(const OutputAction& action, const std::string& output);
  boost::asio::awaitable<std::optional<std::string>> sendWebhook(const OutputAction& action, const Delivery& delivery);
  boost::asio::awaitable<std::optional<std::string>> notify(const OutputAction& action, const std::string& output);
  boost::asio::awaitable<std::optional<std::string>> speak(const OutputAction& action, const std::string& output);
  boost::asio::awaitable<std::optional<std::string>> openURL(const OutputAction& action, const std::string& output);
  std::optional<std::string> saveToVault(const OutputAction& action) const;
  std::optional<std::string> chain(const OutputAction& action, const std::string& output) const;

  SharedSettings& settings_;
  std::shared_ptr<WebhookExecutor> webhookExecutor_;
  std::shared_ptr<ShortcutBridge> shortcutBridge_;
  std::shared_ptr<TextToSpeechService> textToSpeech_;
  platform::UserNotificationCenter& notifications_;
  std::shared_ptr<platform::URLOpener> opener_;
  PasteboardWriter pasteboard_;
  std::shared_ptr<OutputActionEvents> events_;
  int chainDepth_;
};

}  // namespace orvale
