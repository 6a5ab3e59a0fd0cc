#pragma once
// Sending the user back to the app they came from after a Tethra session has started: the
// catalogue of popular return apps the picker offers, the URL opened for a return app's scheme,
// and the two return routines of the quick-start sheet (the immediate one, which asks first
// whether the URL can be opened, and the automatic one a moment after the success panel shows).

#include "core/models/TethraApp.h"
#include "core/models/LogEntry.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

// The 17 popular apps, in the order the picker shows them; each with its scheme and symbol.
const std::vector<TethraApp>& returnAppCatalogue();

// The URL text for a resolved scheme: trimmed; wholly percent-decoded when it holds the
// upper-case "%3A%2F%2F"; "://" appended when it holds none.
std::string returnURLText(std::string_view scheme);
// Whether a URL text parses as a URL (no blanks, control or other characters a URL cannot hold,
// and no broken percent escape).
bool parsesAsURL(std::string_view url);

// What the routines act on: the sheet's return error and dismiss action, the system's
// can-open question and opener, the log and haptics. Shared by the routines of one sheet.
struct ReturnContext {
  std::function<std::optional<std::string>()> returnError;
  std::function<void(std::optional<std::string>)> setReturnError;
  std::function<void()> dismiss;
  std::function<boost::asio::awaitable<bool>(std::string url)> canOpenURL;
  std::function<boost::asio::awaitable<bool>(std::string url)> openURL;
  std::function<void(std::string message, LogEntry::LogLevel level)> log;
  // A return that succeeded or is under way: the automatic one then opens nothing again.
  std::shared_ptr<int> returnsInFlight = std::make_shared<int>(0);
  std::shared_ptr<bool> returned = std::make_shared<bool>(false);
};

boost::asio::awaitable<void> returnToApp(TethraApp app, ReturnContext context);
boost::asio::awaitable<void> autoReturnToApp(TethraApp app, ReturnContext context);

}  // namespace orvale
