// Serves the webhook list through the web renderer for the browser test, over a settings store
// in ORVALE_HOME. Prints its address on the first line and runs until killed.

#include "app/persistence/SharedSettings.h"
#include "app/webhooks/WebhooksView.h"
#include "platform/Clock.h"
#include "platform/ShutdownAtExit.h"
#include "platform/UbiquitousKeyValueStore.h"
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

  Runtime runtime([](Context& c) { return NavigationStack(c.view(WebhooksView{})); }, loop.get_executor(), clock);
  runtime.setEnvironmentObject(settings);
  runtime.setColorScheme(ColorScheme::dark);
  WebServer server(runtime, {});
  server.start();
  runtime.render();
  std::cout << server.url() << std::endl;
  loop.run();
}
