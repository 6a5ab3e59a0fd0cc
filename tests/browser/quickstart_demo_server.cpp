// Serves the Tethra quick-start sheet through the web renderer for the browser test, with a
// session start that always succeeds and an opener that opens nothing, so the sheet stays on
// screen. Prints its address on the first line and runs until killed. Give it ORVALE_HOME.

#include "app/persistence/SharedSettings.h"
#include "platform/ShutdownAtExit.h"
#include "platform/store/UbiquitousKeyValueStore.h"
#include "app/screens/setup/TethraQuickStartSheet.h"
#include "app/powermodes/execution/ScreenContextCapture.h"
#include "platform/Clock.h"
#include "platform/ui/Runtime.h"
#include "tests/browser/DemoHost.h"

#include <boost/asio/io_context.hpp>


using namespace orvale;
using namespace orvale::ui;

int main() {
  orvale::platform::ShutdownAtExit shutdownAtExit;
  boost::asio::io_context loop;
  platform::SystemClock clock;
  auto settings = testing::quietDemoSettings(clock);
  settings->tethraApps = std::vector<TethraApp>{{"custom.demo", "Demo Notes", "demonotes://", std::nullopt}};

  // The demo has no broadcast: nothing is ever captured.
  struct NoCapture final : ScreenContextCapture {
    boost::asio::awaitable<std::optional<std::string>> requestFreshContext(double) override { co_return std::nullopt; }
  } capture;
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
  testing::serveDarkDemoPage(runtime, loop);
}
