#pragma once
// The answer to every orvale:// URL the app is opened with: the keyboard's requests, the
// widgets', the share extension's and Shortcuts' callbacks. It checks the scheme, logs the
// request, prepares a background Tethra session for the requests the keyboard wants answered
// without the app staying in front, then changes the root view's state, changes settings or
// hands the request on. It runs to its end at once; the flows it starts carry on by
// themselves.

#include "app/navigation/RootState.h"
#include "core/models/LogEntry.h"
#include "core/networking/URLComponents.h"
#include "platform/Signal.h"

#include <functional>
#include <memory>
#include <string>

namespace orvale {

class SharedSettings;
class TethraFlows;
class TethraSessionControl;
namespace platform {
class UserDefaults;
}

struct URLRouterServices {
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;

  SharedSettings* settings = nullptr;
  std::shared_ptr<TethraSessionControl> session;  // the start gate
  std::shared_ptr<TethraFlows> flows;
  std::shared_ptr<platform::UserDefaults> appGroup;  // none when the suite could not be opened
  std::function<void()> processPendingAction;         // the keyboard action handler's
  std::function<void()> handleAIProcessURL;           // the AI processing of the keyboard's text
  // Shortcuts calling back after a shortcut ran (its URL's parts); the Power Mode runs listen.
  std::shared_ptr<platform::Signal<const URLComponents&>> shortcutResult =
      std::make_shared<platform::Signal<const URLComponents&>>();
  Logger log;
};

void handleURLScheme(const std::string& url, const RootState& state, const URLRouterServices& services);

}  // namespace orvale
