// The change watch a settings cache asks on every key: it moves with every write and removal
// that changes the file, of any handle on it, and stays while only reads happen.
#include "platform/store/UserDefaultsChanges.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

using namespace orvale::platform;
using orvale::testing::TempHome;

namespace {

TEST(UserDefaultsChanges, VersionMovesWithEveryWriteOfAnyHandle) {
  TempHome home;
  const auto file = home.path() / "suite" / "UserDefaults.sqlite";
  UserDefaults keyboard{file};
  UserDefaults app{file};
  UserDefaultsChanges changes{file};

  auto last = changes.version();
  keyboard.objectForKey("a");
  app.objectForKey("a");
  EXPECT_EQ(changes.version(), last) << "reads change nothing";

  const std::vector<std::pair<const char*, std::function<void()>>> writes{
      {"a write of one handle", [&] { keyboard.set(PropertyListValue(std::int64_t{1}), "a"); }},
      {"a write of the other", [&] { app.set(PropertyListValue(std::int64_t{2}), "a"); }},
      {"a removal", [&] { keyboard.removeObject("a"); }},
      {"an update", [&] { app.update("b", [](auto) { return std::optional(PropertyListValue(true)); }); }},
  };
  for (const auto& [what, write] : writes) {
    write();
    const auto now = changes.version();
    EXPECT_NE(now, last) << what;
    EXPECT_EQ(changes.version(), now) << what << ", asked twice";
    last = now;
  }
}

TEST(UserDefaultsChanges, AMissingFileIsAnError) {
  TempHome home;
  EXPECT_THROW(UserDefaultsChanges(home.path() / "none" / "UserDefaults.sqlite"), UserDefaultsError);
}

}  // namespace
