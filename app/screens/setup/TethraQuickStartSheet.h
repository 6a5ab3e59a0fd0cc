#pragma once
// The sheet that starts a Tethra session from inside the app: the user picks the app to return
// to, sees the session length, may switch on screen context, and starts; the sheet then sends
// them back to that app. Its delayed steps are view tasks on the runtime's clock, so nothing
// runs after the sheet has gone.

#include "core/models/TethraApp.h"
#include "core/models/LogEntry.h"
#include "platform/desktop/ScreenBroadcastId.h"
#include "platform/ui/Runtime.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

class ScreenContextCapture;
class SharedSettings;

// What the sheet uses outside itself; tests script it as an environment object.
struct QuickStartServices {
  // Starts (or re-announces) the session returning to the app; throws on failure.
  std::function<void(const TethraApp&)> startSession;
  std::function<std::optional<TethraApp>()> lastUsedApp;
  // The stored session length in seconds: none when the app group cannot be read, 0 for no key.
  std::function<std::optional<std::int64_t>()> sessionDuration;
  ScreenContextCapture* capture = nullptr;
  std::function<boost::asio::awaitable<bool>(std::string url)> canOpenURL;
  std::function<boost::asio::awaitable<bool>(std::string url)> openURL;
  std::function<void(std::string message, LogEntry::LogLevel level)> log;
  // The screen-recording prompt shown over the sheet's recording step.
  ui::Builder broadcastPrompt;

  // The process's: the session manager, the inactive screen capture, the system's opener
  // allowing the return apps' schemes, the shared log.
  static std::shared_ptr<QuickStartServices> standard(SharedSettings& settings);
};

// The label of the session length for a stored value (none: the app group is unavailable).
std::string sessionDurationLabel(std::optional<std::int64_t> stored);

struct TethraQuickStartSheet {
  static constexpr std::string_view kBroadcastExtensionBundleId = platform::kScreenBroadcastBundleId;
  static constexpr double kCaptureDelaySeconds = 0.5;
  static constexpr double kAutoReturnDelaySeconds = 0.3;

  std::optional<TethraApp> preselectedApp;
  std::function<void(std::optional<std::string> returnScheme)> onSessionStarted;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
