/*
 * Takes one placeholder through a sheet, a cover, a push and a tab, each in a fresh host with its
 * own flag. The presented ways must close through the button, clear the flag and uncover the home
 * text; the tab must have no button at all.
 */
#include "app/screens/RootScreens.h"

#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

// A screen that is not built yet, shown every way a screen can be: presented, it must let the
// user out again; as a tab it has nowhere to go back to.
TEST(RootScreens, APresentedPlaceholderShowsItsTitleAndACloseButtonThatDismissesIt) {
  enum class Way { sheet, cover, pushedPage, tab };
  struct Case {
    const char* name;
    Way way;
  };
  const Case cases[] = {{"sheet", Way::sheet}, {"full-screen cover", Way::cover}, {"pushed page", Way::pushedPage}, {"tab", Way::tab}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto shown = std::make_shared<bool>(true);
    // The setter writes through to the shared bool, so a dismissal can be read back from the test.
    Binding<bool> flag([shown] { return *shown; }, [shown](bool v) { *shown = v; });
    auto screen = [](Context&) { return RootScreens::placeholder("MeetingRecordingView"); };
    TestHost host([&](Context&) -> Node {
      switch (c.way) {
        case Way::sheet: return Text("Home").sheet(flag, screen);
        case Way::cover: return Text("Home").fullScreenCover(flag, screen);
        case Way::pushedPage: return NavigationStack(Text("Home").navigationDestination(flag, screen));
        // Leaves the switch for the tab view below, which takes no flag.
        case Way::tab: break;
      }
      return TabView(Binding<std::string>::constant("0"), {Tab("0", "Meeting", "mic.fill", RootScreens::placeholder("MeetingRecordingView"))});
    });
    auto page = host.get(byId("placeholder.MeetingRecordingView"));
    EXPECT_EQ(page.string("navigationTitle"), "MeetingRecordingView");
    if (c.way == Way::tab) {
      EXPECT_FALSE(host.exists(byId("placeholder.close")));
      continue;
    }
    ASSERT_TRUE(host.exists(byText("Close"))) << host.dump();
    host.tap(byId("placeholder.close"));
    EXPECT_FALSE(*shown);
    // The flag is a plain bool that announces no change, so the host is told to build again before
    // the page is looked for.
    host.runtime().invalidate();
    EXPECT_FALSE(host.exists(byId("placeholder.MeetingRecordingView"))) << host.dump();
    EXPECT_TRUE(host.exists(byText("Home")));
  }
}

}  // namespace
}  // namespace orvale
