#pragma once
// The running app and the desktop's opener. What the views open (the runtime environment's
// openURL) goes to the system's opener: orvale:// URLs back to the app, the return apps'
// schemes to `xdg-open`, and an https URL to the browser when it is one of the app's web pages
// (the opener's table). And a URL that reaches the app while no page is connected (the
// keyboard asked for something, or `orvale --open-url` started the app) brings the app's own
// page up in the browser, when the desktop has a way to show it: once, until a page has shown
// the scene again. What the opener writes goes to the shared log (its sanitizer masks the
// page's token), never to the terminal.

#include "platform/Signal.h"
#include "platform/ui/Runtime.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace orvale {

namespace platform {
class URLOpener;
}

class DesktopOpener {
public:
  using Logger = std::function<void(std::string message)>;  // the shared log (category "Startup") when empty
  DesktopOpener(ui::Runtime& runtime, std::shared_ptr<platform::URLOpener> opener, Logger log = {});
  DesktopOpener(const DesktopOpener&) = delete;
  DesktopOpener& operator=(const DesktopOpener&) = delete;

  // Makes the system's opener the runtime environment's openURL. Its answer is whether the URL
  // was handed on (the open itself runs on the runtime's executor).
  void install();
  // The address of the app's page, once it is served (with its token: never logged).
  void setPageAddress(std::string address) { address_ = std::move(address); }
  // How many pages are connected to the app now (the web server's count). Without it, a page
  // counts as connected while the scene is active.
  void setConnectedPages(std::function<std::size_t()> count) { connectedPages_ = std::move(count); }
  // A URL reached the app; called before the runtime routes it.
  void urlArrived();

private:
  ui::Runtime& runtime_;
  std::shared_ptr<platform::URLOpener> opener_;
  std::string address_;
  std::function<std::size_t()> connectedPages_;
  Logger log_;
  bool pageOpened_ = false;  // since a page last showed the scene
  platform::ScopedConnection rendered_;
};

}  // namespace orvale
