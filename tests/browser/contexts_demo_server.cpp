// Serves the contexts screen through the web renderer for the browser test, over a home seeded
// with one custom context that carries twelve custom terms. Prints its address on the first
// line and runs until killed. Give it ORVALE_HOME.

#include "app/persistence/SharedSettings.h"
#include "app/screens/contexts/ContextsView.h"
#include "platform/ShutdownAtExit.h"
#include "platform/store/UbiquitousKeyValueStore.h"
#include "tests/browser/DemoHost.h"

#include <boost/asio/io_context.hpp>

using namespace orvale;
using namespace orvale::ui;

int main() {
  orvale::platform::ShutdownAtExit shutdownAtExit;
  boost::asio::io_context loop;
  platform::SystemClock clock;
  auto settings = testing::quietDemoSettings(clock);
  auto team = ConversationContext::empty(clock.now());
  team.id = *platform::UUID::parse("0C0FFEE0-0000-4000-8000-000000000053");
  team.name = "Team";
  team.icon = "person.circle";
  team.description = "Messages to the team";
  team.customJargon = {"API",     "OAuth",  "Kubernetes", "Dr. Smith", "HIPAA",       "GraphQL",
                       "PostgreSQL", "gRPC", "Terraform",  "WebSocket", "Observability", "CI"};
  team.useContextMemory = true;
  team.domainJargon = DomainJargon::technical;
  settings->addContext(team);
  settings->setActiveContext(std::nullopt);

  Runtime runtime([](Context& c) { return c.view(ContextsView{}); }, loop.get_executor(), clock);
  runtime.setEnvironmentObject(settings);
  testing::serveDarkDemoPage(runtime, loop);
}
