// The whole hand-off: a running `orvale`, its page connected, and `orvale-share` of a WAV as
// a file manager starts it; the import sheet comes up on the page, and leaving it removes the
// item and its keys.
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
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
