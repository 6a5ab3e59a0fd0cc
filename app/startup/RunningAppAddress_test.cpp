/*
 * Takes one address through a full round in a temporary home: nothing kept, written, read back,
 * removed. It then plants content that read must refuse.
 */
#include "app/startup/RunningAppAddress.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace orvale {
namespace {

TEST(RunningAppAddress, KeepsTheAddressPrivatelyAndHandsBackOnlyTheAppsOwnPage) {
  testing::TempHome home;
  RunningAppAddress kept(home.path());
  EXPECT_EQ(kept.read(), std::nullopt);  // no app ran yet
  const std::string address = "http://127.0.0.1:41234/?token=" + std::string(64, 'c');
  ASSERT_TRUE(kept.write(address));
  // A second object on the same folder shows that the address comes from the file, not from
  // memory.
  EXPECT_EQ(RunningAppAddress(home.path()).read(), address);
  struct stat st {};
  ASSERT_EQ(::stat(kept.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  kept.remove();
  EXPECT_EQ(kept.read(), std::nullopt);

  // What another program may have left there never reaches the terminal.
  for (const std::string& planted : {std::string("https://example.com/\n"), std::string("http://127.0.0.1:1/\x1b]0;owned\x07\n"),
                                    std::string("http://127.0.0.1:1/ two words\n"), std::string("http://127.0.0.1:") + std::string(2000, '1')}) {
    // Each stream truncates the file first. The last case has 17 + 2000 = 2017 bytes, over the
    // 1024 read accepts.
    std::ofstream(kept.file()) << planted;
    EXPECT_EQ(kept.read(), std::nullopt) << planted.substr(0, 40);
  }
}

}  // namespace
}  // namespace orvale
