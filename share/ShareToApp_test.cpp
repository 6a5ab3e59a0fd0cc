// The whole hand-off: a running `orvale`, its page connected, and `orvale-share` of a WAV as
// a file manager starts it; the import sheet comes up on the page, and leaving it removes the
// item and its keys.
#include "platform/Bundle.h"
#include "platform/store/UserDefaults.h"
#include "share/ShareLiterals.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OrvaleProcess.h"
#include "tests/support/SpokenAudio.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"
#include "tests/support/UIClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

namespace fs = std::filesystem;
namespace literals = orvale::share::literals;
using orvale::testing::ChildProcess;
using orvale::testing::UIClient;

TEST(ShareToApp, AWavFromOrvaleShareOpensTheImportSheetAndLeavingItRemovesTheItem) {
  auto home = orvale::testing::TempHome::forSockets();
  const fs::path container = home.paths().appGroupContainer(literals::appGroupIdentifier);
  orvale::platform::UserDefaults::suite(home.paths(), literals::appGroupIdentifier).set(true, "hasCompletedOnboarding");
  orvale::testing::OrvaleProcess app(home.path(), {});
  const std::string line = app.firstLine();
  const auto at = line.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << line << app.err;
  auto page = UIClient::connect(line.substr(at));
  ASSERT_TRUE(page);
  page->setVisible(true);

  std::vector<double> milliseconds;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const fs::path wav = orvale::testing::speakToWAV("a note shared with the app", home.path());
    const auto started = std::chrono::steady_clock::now();
    ChildProcess share(orvale::platform::Bundle::programFolder() / "orvale-share", {wav.string()},
                       {{"ORVALE_HOME", home.path().string()}, {"PATH", "/usr/bin:/bin"}});
    ASSERT_EQ(share.wait(), 0) << share.err;
    ASSERT_TRUE(page->waitForId("shareImport.header")) << "the import sheet is shown";
    milliseconds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    EXPECT_NE(page->textOf(page->findById("shareImport.fileName")->id).find(wav.filename().string()), std::string::npos);
    ASSERT_TRUE(page->tap("shareImport.cancel"));
    ASSERT_TRUE(page->waitUntil([](const UIClient& c) { return !c.findById("shareImport.header"); }));
    EXPECT_TRUE(orvale::testing::eventually([&] { return fs::is_empty(container / "shared_content"); }));
    EXPECT_FALSE(orvale::platform::UserDefaults::suite(home.paths(), literals::appGroupIdentifier)
                     .contains(std::string(literals::pendingShareKey)));
  }
  std::sort(milliseconds.begin(), milliseconds.end());
  std::printf("orvale-share start to the import sheet on the page: median %.0f ms\n", milliseconds[milliseconds.size() / 2]);
  page.reset();  // the page goes before the app it is connected to
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0) << app.err;
}

namespace {

// One running app on `home` with its page connected and shown.
struct ShareToAppRun {
  std::unique_ptr<orvale::testing::OrvaleProcess> app;
  std::unique_ptr<UIClient> page;

  explicit ShareToAppRun(const fs::path& home) {
    app = std::make_unique<orvale::testing::OrvaleProcess>(home, std::vector<std::string>{});
    const std::string line = app->firstLine();
    const auto at = line.find("http://127.0.0.1:");
    if (at == std::string::npos) return;
    page = UIClient::connect(line.substr(at));
    if (page) page->setVisible(true);
  }
  // The second line of the open import's header (a text's preview), or its file name.
  std::string shown(const char* id) const {
    auto node = page->findById(id);
    return node ? page->textOf(node->id) : std::string();
  }
  bool showsUntil(const char* id, const std::string& text) const {
    return page->waitUntil([&](const UIClient& c) {
      auto node = c.findById(id);
      return node && c.textOf(node->id).find(text) != std::string::npos;
    });
  }
  bool cancel() const {
    return page->tap("shareImport.cancel");
  }
  int stop() {
    page.reset();
    app->signal(SIGTERM);
    return app->wait().value_or(-1);
  }
};

}  // namespace

// Items shared while an import is open are held by the app before `orvale-share` exits 0 and
// come up in order when the open one closes (a text after a text, an image after a text); what
// the app still holds when it ends comes up at its next start. Nothing is left behind.
TEST(ShareToApp, ItemsSharedWhileAnImportIsOpenComeUpInOrderAndOutliveTheApp) {
  auto home = orvale::testing::TempHome::forSockets();
  const fs::path container = home.paths().appGroupContainer(literals::appGroupIdentifier);
  auto group = [&] { return orvale::platform::UserDefaults::suite(home.paths(), literals::appGroupIdentifier); };
  group().set(true, "hasCompletedOnboarding");
  const fs::path png = home.path() / "shot.png";
  {
    const std::string bytes = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 33) +
                              std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    std::ofstream(png, std::ios::binary) << bytes;
  }
  auto share = [&](std::vector<std::string> args) {
    ChildProcess run(orvale::platform::Bundle::programFolder() / "orvale-share", std::move(args),
                     {{"ORVALE_HOME", home.path().string()}, {"PATH", "/usr/bin:/bin"}});
    const auto status = run.wait();
    EXPECT_EQ(status, 0) << run.err;
    return status == 0;
  };
  auto leftBehind = [&] {
    std::error_code ec;
    const bool files = fs::exists(container / "shared_content") && !fs::is_empty(container / "shared_content", ec);
    return files || group().contains(std::string(literals::pendingShareKey)) || group().contains("heldSharedItems");
  };

  struct Round {
    const char* name;
    std::vector<std::string> second;
    const char* secondId;
    std::string secondShows;
  } rounds[] = {
      {"a text after a text", {"--text", "second item"}, "shareImport.secondLine", "second item"},
      {"an image after a text", {png.string()}, "shareImport.fileName", "shot.png"},
  };
  {
    ShareToAppRun run(home.path());
    ASSERT_TRUE(run.page) << run.app->err;
    for (const auto& r : rounds) {
      SCOPED_TRACE(r.name);
      ASSERT_TRUE(share({"--text", "first item"}));
      ASSERT_TRUE(run.showsUntil("shareImport.secondLine", "first item"));
      ASSERT_TRUE(share(r.second));  // while the first is open
      EXPECT_EQ(run.shown("shareImport.secondLine"), "first item");  // the open import stays
      ASSERT_TRUE(run.cancel());
      ASSERT_TRUE(run.showsUntil(r.secondId, r.secondShows)) << "the second comes up";
      ASSERT_TRUE(run.cancel());
      ASSERT_TRUE(run.page->waitUntil([](const UIClient& c) { return !c.findById("shareImport.header"); }));
      EXPECT_TRUE(orvale::testing::eventually([&] { return !leftBehind(); }));
    }
    // Two items held when the app ends: neither is lost.
    ASSERT_TRUE(share({"--text", "kept first"}));
    ASSERT_TRUE(run.showsUntil("shareImport.secondLine", "kept first"));
    ASSERT_TRUE(share({"--text", "kept second"}));
    EXPECT_EQ(run.stop(), 0) << run.app->err;
  }
  ShareToAppRun again(home.path());
  ASSERT_TRUE(again.page) << again.app->err;
  ASSERT_TRUE(again.showsUntil("shareImport.secondLine", "kept first"));
  ASSERT_TRUE(again.cancel());
  ASSERT_TRUE(again.showsUntil("shareImport.secondLine", "kept second"));
  ASSERT_TRUE(again.cancel());
  ASSERT_TRUE(again.page->waitUntil([](const UIClient& c) { return !c.findById("shareImport.header"); }));
  EXPECT_TRUE(orvale::testing::eventually([&] { return !leftBehind(); }));
  EXPECT_EQ(again.stop(), 0) << again.app->err;
}
