// Serves the webhook list through the web renderer for the browser test, over a settings store
// in ORVALE_HOME. Prints its address on the first line and runs until killed.

#include "app/persistence/SharedSettings.h"
#include "app/screens/webhooks/WebhooksView.h"
#include "platform/Clock.h"
#include "platform/ShutdownAtExit.h"
#include "platform/store/UbiquitousKeyValueStore.h"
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

  Runtime runtime([](Context& c) { return NavigationStack(c.view(WebhooksView{})); }, loop.get_executor(), clock);
  runtime.setEnvironmentObject(settings);
  testing::serveDarkDemoPage(runtime, loop);
}
