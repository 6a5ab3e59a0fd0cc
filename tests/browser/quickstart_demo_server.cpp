// Serves the Tethra quick-start sheet through the web renderer for the browser test, with a
// session start that always succeeds and an opener that opens nothing, so the sheet stays on
// screen. Prints its address on the first line and runs until killed. Give it ORVALE_HOME.

#include "app/persistence/SharedSettings.h"
#include "platform/ShutdownAtExit.h"
#include "platform/UbiquitousKeyValueStore.h"
#include "app/tethra/quickstart/TethraQuickStartSheet.h"
#include "app/tethra/requests/ScreenContextCapture.h"
#include "platform/Clock.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/WebServer.h"

#include <boost/asio/io_context.hpp>

#include <iostream>

using namespace orvale;
using namespace orvale::ui;

int main() {
  orvale::platform::ShutdownAtExit shutdownAtExit;
  boost::asio::io_context loop;
  platform::SystemClock clock;
  SharedSettings::Dependencies deps;
  deps.clock = &clock;
  deps.log = [](std::string, std::string, LogEntry::LogLevel) {};
  auto settings = std::make_shared<SharedSettings>(std::move(deps));
  settings->tethraApps = std::vector<TethraApp>{{"custom.demo", "Demo Notes", "demonotes://", std::nullopt}};

  InactiveScreenCapture capture;
  auto services = std::make_shared<QuickStartServices>();
  services->startSession = [](const TethraApp&) {};
  services->lastUsedApp = [] { return std::optional<TethraApp>(); };
  services->sessionDuration = [] { return std::optional<std::int64_t>(900); };
  services->capture = &capture;
  services->canOpenURL = [](std::string) -> boost::asio::awaitable<bool> { co_return false; };
  services->openURL = [](std::string) -> boost::asio::awaitable<bool> { co_return false; };
  services->log = [](std::string, LogEntry::LogLevel) {};

  Runtime runtime([](Context& c) { return c.view(TethraQuickStartSheet{}); }, loop.get_executor(), clock);
  runtime.setEnvironmentObject(settings);
  runtime.setEnvironmentObject(services);
  runtime.setColorScheme(ColorScheme::dark);
  WebServer server(runtime, {});
  server.start();
  runtime.render();
  std::cout << server.url() << std::endl;
  loop.run();
}
