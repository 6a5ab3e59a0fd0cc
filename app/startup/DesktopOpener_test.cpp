#include "app/startup/DesktopOpener.h"

#include "platform/URLOpener.h"
#include "tests/support/TempHome.h"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

namespace orvale {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// Records what would have been started; every program "succeeds".
class RecordingLauncher final : public platform::ProgramLauncher {
public:
  boost::asio::awaitable<std::optional<int>> run(Argv argv, platform::Clock::Duration) override {
    runs.push_back(std::move(argv));
    co_return 0;
  }
  bool start(Argv argv) override {
    starts.push_back(std::move(argv));
    return true;
  }
  std::vector<Argv> runs, starts;
};

struct Desktop {
  testing::TempHome home = testing::TempHome::forSockets();  // no app listens on its socket
  boost::asio::io_context loop;
  ui::Runtime runtime{[](ui::Context&) { return ui::Text("scene"); }, loop.get_executor()};
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  std::shared_ptr<platform::URLOpener> opener;
  std::unique_ptr<DesktopOpener> desktop;
  const std::string page = "http://127.0.0.1:40404/?token=" + std::string(64, 'b');

  Desktop() {
    platform::URLOpener::Options o;
    o.container = home.path();
    o.allowedSchemes = [] { return std::set<std::string>{"notes"}; };
    o.launcher = launcher;
    o.findProgram = [](std::string_view name) -> std::optional<fs::path> { return fs::path("/opt/bin") / name; };
    opener = std::make_shared<platform::URLOpener>(loop.get_executor(), std::move(o));
    desktop = std::make_unique<DesktopOpener>(runtime, opener);
    runtime.setScenePhase(ui::ScenePhase::background);  // no page yet
    runtime.render();
  }
  void phase(ui::ScenePhase p) {
    runtime.setScenePhase(p);
    loop.poll();
  }
  void settle() {
    for (int i = 0; i < 100 && launcher->starts.size() + launcher->runs.size() < 1; ++i)
      loop.run_one_for(std::chrono::milliseconds(10));
    // Until the loop has no work left: a pool thread that handed a result back still holds work
    // on this loop for a moment, and the loop must not be destroyed under it.
    loop.restart();
    loop.run_for(std::chrono::seconds(5));
  }
};

TEST(DesktopOpener, AURLWhileNoPageShowsTheSceneOpensThePageOnceUntilOneShowsItAgain) {
  Desktop d;
  d.desktop->urlArrived();  // the page is not served yet: nothing to open
  EXPECT_TRUE(d.launcher->starts.empty());
  d.desktop->setPageAddress(d.page);
  d.desktop->urlArrived();
  d.desktop->urlArrived();
  const std::vector<Argv> once{{"/opt/bin/xdg-open", d.page}};
  EXPECT_EQ(d.launcher->starts, once);

  d.phase(ui::ScenePhase::active);  // the page came up
  d.desktop->urlArrived();
  EXPECT_EQ(d.launcher->starts, once);
  d.phase(ui::ScenePhase::inactive);  // its tab was hidden
  d.desktop->urlArrived();
  d.desktop->urlArrived();
  EXPECT_EQ(d.launcher->starts, (std::vector<Argv>{once[0], once[0]}));
  EXPECT_TRUE(d.launcher->runs.empty());
}

TEST(DesktopOpener, TheViewsOpenThroughTheSystemsOpener) {
  struct Case {
    std::string url;
    bool handedOn;
    std::vector<Argv> runs, starts;
  };
  const std::vector<Case> cases{
      {"notes://note/1", true, {{"/opt/bin/xdg-open", "notes://note/1"}}, {}},
      // No app answers on the socket: the app is started with the URL.
      {"orvale://settings", true, {}, {{"/opt/bin/orvale", "--open-url", "orvale://settings"}}},
      {"https://example.com", false, {}, {}},
      {"slack://", false, {}, {}},
      {"notes", false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Desktop d;
    d.desktop->install();
    EXPECT_EQ(d.runtime.environment().openURL(c.url), c.handedOn);
    d.settle();
    EXPECT_EQ(d.launcher->runs, c.runs);
    EXPECT_EQ(d.launcher->starts, c.starts);
  }
}

}  // namespace
}  // namespace orvale
