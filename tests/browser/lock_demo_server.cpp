// Serves the app lock through the web renderer for the browser test: a settings screen behind
// a gate over the process-wide lock, with the password prompt drawn over the scene. Prints its
// address on the first line and runs until killed. The owner check is whatever PAM the
// process finds (the test gives it pam_matrix through libpam_wrapper).

#include "app/persistence/SharedSettings.h"
#include "platform/ShutdownAtExit.h"
#include "platform/store/UbiquitousKeyValueStore.h"
#include "app/screens/security/BiometricGateView.h"
#include "app/security/PasswordPrompt.h"
#include "platform/Clock.h"
#include "platform/ui/Runtime.h"
#include "tests/browser/DemoHost.h"

#include <boost/asio/io_context.hpp>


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
  auto settings = testing::quietDemoSettings(clock);
  settings->biometricProtectionEnabled = true;

  Runtime runtime([](Context& c) { return withPasswordPrompt(c.view(LockDemo{})); }, loop.get_executor(), clock);
  runtime.setEnvironmentObject(settings);
  testing::serveDarkDemoPage(runtime, loop);
}
