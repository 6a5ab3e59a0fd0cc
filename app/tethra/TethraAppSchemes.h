#pragma once
// The bare schemes the app may hand to the system's opener: those of the well-known apps'
// table (beside `TethraApp`) and of the return apps the user saved.

#include "core/models/TethraApp.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orvale {

// The bare schemes ("whatsapp", "sms") of the built-in table and of `saved` (each saved app's
// own scheme, else the table's for its bundle identifier).
std::set<std::string> returnAppSchemes(const std::vector<TethraApp>& saved);

class SharedSettings;

namespace platform {
class URLOpener;
}

// The system's opener for the process, allowing the return apps' schemes of `settings` (asked
// at every open); orvale:// URLs go to the running app.
std::shared_ptr<platform::URLOpener> returnAppURLOpener(SharedSettings& settings, boost::asio::any_io_executor executor);

// The same opener as a function.
std::function<boost::asio::awaitable<bool>(std::string url)> returnAppOpener(SharedSettings& settings,
                                                                             boost::asio::any_io_executor executor);

}  // namespace orvale
