// Serves the screen-text capture sheet through the web renderer for the browser test: a page
// with "Show Capture Sheet" and a count of the sheet's completions, over the real capture
// manager on the home's app group. The broadcast's desktop entry is installed in the home and
// its launch plays the broadcast starting a capture (its keys written, "started" posted), so the
// sheet's button goes the whole way. Prints its address on the first line and runs until
// killed. Give it ORVALE_HOME.

#include "app/powermodes/execution/ContextCaptureManager.h"
#include "app/powermodes/execution/ContextCaptureSheet.h"
#include "core/Constants.h"
#include "platform/desktop/BroadcastPicker.h"
#include "platform/store/Containers.h"
#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/ShutdownAtExit.h"
#include "platform/store/UbiquitousKeyValueStore.h"
#include "platform/store/UserDefaults.h"
#include "tests/browser/DemoHost.h"

#include <boost/asio/io_context.hpp>

#include <fstream>

using namespace orvale;
using namespace orvale::ui;

namespace {

// What the desktop does with the broadcast's entry: the broadcast starts at once.
class BroadcastStandIn final : public platform::ProgramLauncher {
public:
  BroadcastStandIn(std::shared_ptr<platform::UserDefaults> suite, std::shared_ptr<platform::DarwinNotificationCenter> centre,
                   platform::Clock& clock)
      : suite_(std::move(suite)), centre_(std::move(centre)), clock_(clock) {}
  boost::asio::awaitable<std::optional<int>> run(std::vector<std::string>, platform::Clock::Duration) override { co_return 0; }
  bool start(std::vector<std::string>) override {
    suite_->set(platform::PropertyListValue(true), std::string(Constants::ContextCaptureKeys::isActive));
    suite_->set(platform::PropertyListValue(clock_.now()), std::string(Constants::ContextCaptureKeys::timestamp));
    suite_->synchronize();
    centre_->post(std::string(Constants::ContextCaptureNotifications::started));
    return true;
  }

private:
  std::shared_ptr<platform::UserDefaults> suite_;
  std::shared_ptr<platform::DarwinNotificationCenter> centre_;
  platform::Clock& clock_;
};

struct CaptureDemo {
  ContextCaptureManager* manager = nullptr;
  std::shared_ptr<platform::BroadcastPicker> picker;
  Node body(Context& ctx) const {
    auto shown = ctx.state<bool>("shown", false);
    auto completions = ctx.state<int>("completions", 0);
    return VStack({Text("Completed: " + std::to_string(completions.get())).accessibilityIdentifier("demo.completions"),
                   Button([shown] { shown.set(true); }, Text("Show Capture Sheet")).accessibilityIdentifier("demo.show")},
                  16)
        .padding()
        .sheet(shown.binding(), [manager = manager, picker = picker, completions](Context& c) {
          return c.view(ContextCaptureSheet{manager, [completions] { completions.set(completions.get() + 1); }, picker});
        });
  }
};

}  // namespace

int main() {
  orvale::platform::ShutdownAtExit shutdownAtExit;
  boost::asio::io_context loop;
  platform::SystemClock clock;
  auto settings = testing::quietDemoSettings(clock);
  auto& paths = platform::ContainerPaths::shared();
  auto suite = std::make_shared<platform::UserDefaults>(platform::UserDefaults::suite(paths, Constants::appGroupIdentifier));
  std::shared_ptr<platform::DarwinNotificationCenter> centre =
      platform::DarwinNotificationCenter::forAppGroup(paths, Constants::appGroupIdentifier, loop.get_executor());

  ContextCaptureManager::Dependencies d;
  d.appGroup = suite;
  d.notifications = centre;
  d.clock = &clock;
  d.log = [](std::string, std::string, LogEntry::LogLevel) {};
  d.executor = loop.get_executor();
  auto manager = ContextCaptureManager::make(std::move(d));

  const auto applications = paths.home() / "applications";
  std::filesystem::create_directories(applications);
  std::ofstream(applications / std::string(platform::BroadcastPicker::screenTextBroadcast))
      << "[Desktop Entry]\nType=Application\nName=Orvale Broadcast\nExec=true\n";
  platform::BroadcastPicker::Options o;
  o.launcher = std::make_shared<BroadcastStandIn>(suite, centre, clock);
  o.findProgram = [](std::string_view name) -> std::optional<std::filesystem::path> {
    return std::filesystem::path("/usr/bin") / name;
  };
  o.applicationFolders = [applications] { return std::vector<std::filesystem::path>{applications}; };
  auto picker = std::make_shared<platform::BroadcastPicker>(std::move(o));

  Runtime runtime([&](Context& c) { return c.view(CaptureDemo{manager.get(), picker}); }, loop.get_executor(), clock);
  runtime.setEnvironmentObject(settings);
  testing::serveDarkDemoPage(runtime, loop);
}
