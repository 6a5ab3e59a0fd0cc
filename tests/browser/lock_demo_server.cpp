// Serves the app lock through the web renderer for the browser test: a settings screen behind
// a gate over the process-wide lock, with the password prompt drawn over the scene. Prints its
// address on the first line and runs until killed. The owner check is whatever PAM the
// process finds (the test gives it pam_matrix through libpam_wrapper).

#include "app/persistence/SharedSettings.h"
#include "platform/ShutdownAtExit.h"
#include "platform/UbiquitousKeyValueStore.h"
#include "app/security/BiometricGateView.h"
#include "app/security/PasswordPrompt.h"
#include "platform/Clock.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/WebServer.h"

#include <boost/asio/io_context.hpp>

#include <iostream>

using namespace orvale;
using namespace orvale::ui;

namespace {

struct LockDemo {
  Node body(Context&) const {
    return NavigationStack(
        view(BiometricGateView("Access settings",
                               [](Context&) { return Text("Unlocked settings").accessibilityIdentifier("lock.content"); }))
            .navigationTitle("Settings"));
  }
};

}  // namespace

int main() {
  orvale::platform::ShutdownAtExit shutdownAtExit;
  boost::asio::io_context loop;
  platform::SystemClock clock;
  SharedSettings::Dependencies deps;
  deps.clock = &clock;
  deps.log = [](std::string, std::string, LogEntry::LogLevel) {};
  auto settings = std::make_shared<SharedSettings>(std::move(deps));
  settings->biometricProtectionEnabled = true;

  Runtime runtime([](Context& c) { return withPasswordPrompt(c.view(LockDemo{})); }, loop.get_executor(), clock);
  runtime.setEnvironmentObject(settings);
  runtime.setColorScheme(ColorScheme::dark);
  WebServer server(runtime, {});
  server.start();
  runtime.render();
  std::cout << server.url() << std::endl;
  loop.run();
}
