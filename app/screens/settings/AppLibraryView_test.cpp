/*
 * Tests the grouping of the app catalogue by category and the override flow of the library screen.
 * The first test calls the static grouping directly, while the second drives the screen in a test
 * host by tapping identifiers and reads the outcome back from the settings. Both start from the
 * settings opened by the shared fixture, and the second also moves the fixture's clock to tell two
 * writes apart.
 */
#include "app/screens/settings/AppLibraryView.h"

#include "app/persistence/SharedSettingsTestSupport.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

struct AppLibraryFixture : ::testing::Test {
  testing::SettingsHome home;
  // The shared pointer takes over the released object. Being declared after home, it is destroyed
  // before it.
  std::shared_ptr<SharedSettings> settings{home.open().release()};
};

using AppLibrary = AppLibraryFixture;

TEST_F(AppLibrary, GroupsSortAndSearch) {
  auto groups = AppLibraryView::groups(*settings, "");
  std::size_t total = 0;
  // Seeds the order check, so the first group may not rank below messaging.
  AppCategory last = AppCategory::messaging;
  for (const auto& [category, apps] : groups) {
    EXPECT_NE(category, AppCategory::personal);  // no catalogue app starts there
    EXPECT_GE(static_cast<int>(category), static_cast<int>(last));
    last = category;
    total += apps.size();
    for (std::size_t i = 1; i < apps.size(); ++i) EXPECT_LE(apps[i - 1].name, apps[i].name);  // plain byte order
  }
  // Together with the order checks, the sum shows that filtering by an empty text drops no app.
  EXPECT_EQ(total, AppInfo::builtInApps().size());
  EXPECT_TRUE(AppLibraryView::groups(*settings, "zzzz-nothing").empty());
  // A part of a bundle identifier finds apps whose names lack it.
  bool byIdentifier = false;
  // The name check below leaves out the first letter, so "Google" and "google" both count as names
  // holding the term.
  for (const auto& [c, apps] : AppLibraryView::groups(*settings, "google"))
    for (const auto& a : apps)
      if (a.name.find("oogle") == std::string::npos) byIdentifier = true;
  EXPECT_TRUE(byIdentifier);
}

TEST_F(AppLibrary, ChoosingWritesAndTheDefaultRemoves) {
  const auto app = AppInfo::builtInApps().front();
  TestHost host(Builder([](Context& c) { return c.view(AppLibraryView{}); }));
  host.setEnvironmentObject(settings);
  host.showAllRows();
  host.pump();
  ASSERT_TRUE(host.tap(byId("appLibrary.app." + app.id)));
  ASSERT_TRUE(host.presentedSheet());
  EXPECT_TRUE(host.exists(byText("Select category for " + app.name)));
  host.tap(byId("appCategory.cancel"));
  EXPECT_FALSE(host.presentedSheet());
  EXPECT_TRUE(settings->userAppCategoryOverrides.get().empty());

  host.tap(byId("appLibrary.app." + app.id));
  host.tap(byId("appCategory.personal"));
  EXPECT_FALSE(host.presentedSheet());
  EXPECT_EQ(settings->appCategoryOverride(app.id), AppCategory::personal);
  EXPECT_TRUE(host.exists(byId("appLibrary.override." + app.id)));
  EXPECT_EQ(AppLibraryView::effectiveCategory(*settings, app), AppCategory::personal);
  bool listed = false;
  // The flag is set only where the app turns up, so an app missing from all groups leaves it
  // false.
  for (const auto& [category, apps] : AppLibraryView::groups(*settings, ""))
    for (const auto& a : apps)
      if (a.id == app.id) listed = category == AppCategory::personal;
  EXPECT_TRUE(listed);  // moved to the other section

  // The same non-default category again writes a fresh record.
  const auto first = settings->userAppCategoryOverrides.get().at(0).updatedAt;
  // Without this step both records could carry the same time and the strict comparison below would
  // fail.
  home.clock.advance(std::chrono::seconds(5));
  host.tap(byId("appLibrary.app." + app.id));
  host.tap(byId("appCategory.personal"));
  ASSERT_EQ(settings->userAppCategoryOverrides.get().size(), 1u);
  EXPECT_GT(settings->userAppCategoryOverrides.get().at(0).updatedAt, first);

  host.tap(byId("appLibrary.app." + app.id));
  // The identifier is built from the app's own default, so the test does not depend on which app
  // comes first.
  host.tap(byId("appCategory." + std::string(platform::rawValue(app.defaultCategory))));
  EXPECT_TRUE(settings->userAppCategoryOverrides.get().empty());
  EXPECT_FALSE(host.exists(byId("appLibrary.override." + app.id)));
}

}  // namespace
}  // namespace orvale
