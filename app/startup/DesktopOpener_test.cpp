#include "app/startup/DesktopOpener.h"

#include "core/models/WebPages.h"
#include "platform/desktop/URLOpener.h"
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
  bool startCapturing(Argv argv, platform::Clock::Duration, OutputHandler finished) override {
    starts.push_back(std::move(argv));
    if (finished) finished(status, output);
    return true;
  }
  std::vector<Argv> runs, starts;
  std::optional<int> status = 0;  // what the opener of a page answers
  std::string output;
};

struct Desktop {
  testing::TempHome home = testing::TempHome::forSockets();  // no app listens on its socket
  boost::asio::io_context loop;
  ui::Runtime runtime{[](ui::Context&) { return ui::Text("scene"); }, loop.get_executor()};
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  std::shared_ptr<platform::URLOpener> opener;
  std::unique_ptr<DesktopOpener> desktop;
  const std::string page = "http://127.0.0.1:40404/?token=" + std::string(64, 'b');
  std::vector<std::string> logged;
  bool hasDesktop = true;

  Desktop() {
    platform::URLOpener::Options o;
    o.hasDesktop = [this] { return hasDesktop; };
    o.container = home.path();
    o.allowedSchemes = [] { return std::set<std::string>{"notes"}; };
    o.launcher = launcher;
    o.findProgram = [](std::string_view name) -> std::optional<fs::path> { return fs::path("/opt/bin") / name; };
    o.webPages = WebPages::table();
    opener = std::make_shared<platform::URLOpener>(loop.get_executor(), std::move(o));
    desktop = std::make_unique<DesktopOpener>(runtime, opener, [this](std::string line) { logged.push_back(std::move(line)); });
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

TEST(DesktopOpener, APageIsOpenedOnlyWhileNoneIsConnectedAndTheDesktopCanShowIt) {
  Desktop d;
  std::size_t connected = 1;
  d.desktop->setConnectedPages([&] { return connected; });
  d.desktop->setPageAddress(d.page);
  d.phase(ui::ScenePhase::background);  // its tab is hidden, but it is there
  d.desktop->urlArrived();
  EXPECT_TRUE(d.launcher->starts.empty());
  connected = 0;
  d.hasDesktop = false;  // a terminal without a display
  d.desktop->urlArrived();
  EXPECT_TRUE(d.launcher->starts.empty());
  EXPECT_TRUE(d.logged.empty());
  Desktop e;  // a fresh app: the first URL with no page, and an opener that says why it failed
  e.desktop->setConnectedPages([] { return std::size_t{0}; });
  e.desktop->setPageAddress(e.page);
  e.launcher->status = 3;
  e.launcher->output = "xdg-open: no method available for opening '" + e.page + "'\n";
  e.desktop->urlArrived();
  ASSERT_EQ(e.launcher->starts, (std::vector<Argv>{{"/opt/bin/xdg-open", e.page}}));
  ASSERT_EQ(e.logged.size(), 1u);
  EXPECT_EQ(e.logged[0], "The app's page could not be shown in the browser (xdg-open exit status 3): "
                         "xdg-open: no method available for opening 'the app's page'");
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
      // The app's web pages go to the browser; any other web address does not.
      {"https://platform.openai.com/api-keys", true, {{"/opt/bin/xdg-open", "https://platform.openai.com/api-keys"}}, {}},
      {WebPages::privacyPolicy(), true, {{"/opt/bin/xdg-open", WebPages::privacyPolicy()}}, {}},
      {"https://aistudio.google.com/app/apikey", true, {{"/opt/bin/xdg-open", "https://aistudio.google.com/app/apikey"}}, {}},
      {"http://platform.openai.com/api-keys", false, {}, {}},
      {"https://platform.openai.com/api-keys?next=https://example.com", false, {}, {}},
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
