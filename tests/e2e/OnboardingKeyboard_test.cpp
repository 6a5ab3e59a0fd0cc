// The onboarding's keyboard page across two real processes: `orvale` on a fresh home, on its
// keyboard set-up page, and `orvale-keyboard` loaded with Full Access switched on. Coming back
// to the app shows both rows complete and moves the pager on by itself, once.

#include "core/Constants.h"
#include "platform/store/Containers.h"
#include "platform/store/UserDefaults.h"
#include "tests/e2e/TwoProcessRun.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace orvale::testing::e2e {
namespace {

using namespace std::chrono_literals;

std::optional<std::string> pagerSelection(const UIClient& c) {
  auto pager = c.findById("onboarding.pager");
  return pager ? pager->string("selection") : std::nullopt;
}

std::string textOfId(const UIClient& c, const std::string& id) {
  auto n = c.findById(id);
  return n ? c.textOf(n->id) : std::string();
}

TEST(OnboardingAcrossProcesses, TheKeyboardReportingFullAccessCompletesTheKeyboardPageAndMovesThePagerOnOnce) {
  TwoProcessRun run;
  // Quit last time on the keyboard page: the app resumes there.
  platform::UserDefaults::appDefaults(run.home.paths()).set(static_cast<std::int64_t>(2), "onboardingCurrentPage");
  ASSERT_TRUE(run.startApp());
  std::smatch m;
  const std::string line = run.app->firstLine();
  ASSERT_TRUE(std::regex_search(line, m, std::regex(R"((http://127\.0\.0\.1:\d+/\?token=[0-9a-f]+))"))) << line;
  auto app = UIClient::connect(m[1].str(), 30s);
  ASSERT_TRUE(app->waitForId("keyboardSetup.keyboardRow", 30s)) << run.output();
  EXPECT_EQ(pagerSelection(*app), "2");
  EXPECT_NE(textOfId(*app, "keyboardSetup.keyboardRow").find("Not enabled yet"), std::string::npos);

  // The user leaves for the keyboard: it loads, Full Access goes on, and it is shown once more.
  app->setVisible(false);
  ASSERT_TRUE(run.startKeyboard());
  run.page->setVisible(false);
  run.page->setVisible(true);
  auto suite = platform::UserDefaults::suite(run.home.paths(), Constants::appGroupIdentifier);
  ASSERT_TRUE(run.waitFor([&] { return suite.boolForKey("keyboardIsActive") && suite.boolForKey("keyboardHasFullAccess"); }, 20s))
      << "the keyboard never reported Full Access\n" << run.output();

  // Back in the app: both rows complete, and a second later the API-key page.
  app->setVisible(true);
  ASSERT_TRUE(app->waitUntil([](const UIClient& c) { return textOfId(c, "keyboardSetup.title") == "All Set!"; }, 30s))
      << textOfId(*app, "keyboardSetup.keyboardRow") << " / " << textOfId(*app, "keyboardSetup.fullAccessRow");
  EXPECT_NE(textOfId(*app, "keyboardSetup.fullAccessRow").find("Enabled"), std::string::npos);
  // The second's exact length is the pager's own test (on a manual clock); here: it moves on
  // by itself, and only once.
  ASSERT_TRUE(app->waitUntil([](const UIClient& c) { return pagerSelection(c) == "3"; }, 30s)) << run.output();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(pagerSelection(*app), "3") << "moved on more than once";
  app.reset();
  EXPECT_TRUE(run.stop());
}

}  // namespace
}  // namespace orvale::testing::e2e
