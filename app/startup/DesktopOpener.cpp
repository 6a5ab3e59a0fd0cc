#include "app/startup/DesktopOpener.h"

#include "core/services/SharedLogManager.h"
#include "platform/desktop/URLOpener.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale {

DesktopOpener::DesktopOpener(ui::Runtime& runtime, std::shared_ptr<platform::URLOpener> opener, Logger log)
    : runtime_(runtime), opener_(std::move(opener)), log_(std::move(log)) {
  if (!log_)
    log_ = [](std::string message) { SharedLogManager::logDetached(std::move(message), "Startup", LogEntry::LogLevel::warning); };
  // A page that shows the scene makes it active (and re-renders): the next hidden spell may
  // open the page again.
  rendered_ = runtime_.didRender().connect([this](const ui::Node&) {
    if (runtime_.scenePhase() == ui::ScenePhase::active) pageOpened_ = false;
  });
}

void DesktopOpener::install() {
  auto opener = opener_;
  auto executor = runtime_.executor();
  runtime_.environment().openURL = [opener, executor](const std::string& url) {
    auto scheme = platform::bareScheme(url);
    if (!scheme || url.find(':') == std::string::npos) return false;
    // A web page goes to the browser only when it is one of the pages the app links to.
    if (*scheme == "https") {
      if (!opener->isWebPage(url)) return false;
      boost::asio::co_spawn(executor, opener->openWebPage(url), boost::asio::detached);
      return true;
    }
    if (*scheme != platform::URLScheme::scheme && !opener->allowsExternal(url)) return false;
    boost::asio::co_spawn(executor, opener->open(url), boost::asio::detached);
    return true;
  };
}

void DesktopOpener::urlArrived() {
  const bool connected = connectedPages_ ? connectedPages_() > 0 : runtime_.scenePhase() == ui::ScenePhase::active;
  if (connected) {
    pageOpened_ = false;  // a page is there: the user sees the app (or has it in a tab)
    return;
  }
  if (pageOpened_ || address_.empty()) return;
  pageOpened_ = true;  // tried once: a browser that is slow to show the page gets no second window
  auto log = log_;
  opener_->openAppPage(address_, [log, address = address_](std::optional<int> status, std::string output) {
    // The opener repeats the address, token and all: the log names the page instead.
    for (std::size_t at; (at = output.find(address)) != std::string::npos;) output.replace(at, address.size(), "the app's page");
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    const bool failed = status && *status != 0;  // no status: still running, the browser may be up
    if (output.empty() && !failed) return;
    const std::string line = failed ? "The app's page could not be shown in the browser (xdg-open exit status " +
                                          std::to_string(*status) + ")"
                                    : std::string("The browser's opener said");
    log(output.empty() ? line : line + ": " + output);
  });
}

}  // namespace orvale
