#include "app/startup/DesktopOpener.h"

#include "platform/URLOpener.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale {

DesktopOpener::DesktopOpener(ui::Runtime& runtime, std::shared_ptr<platform::URLOpener> opener)
    : runtime_(runtime), opener_(std::move(opener)) {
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
    if (*scheme != platform::URLScheme::scheme && !opener->allowsExternal(url)) return false;
    boost::asio::co_spawn(executor, opener->open(url), boost::asio::detached);
    return true;
  };
}

void DesktopOpener::urlArrived() {
  if (runtime_.scenePhase() == ui::ScenePhase::active) {
    pageOpened_ = false;
    return;
  }
  if (pageOpened_ || address_.empty()) return;
  pageOpened_ = true;  // tried once: a browser that is slow to show the page gets no second window
  opener_->openAppPage(address_);
}

}  // namespace orvale
