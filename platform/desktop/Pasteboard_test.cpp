/*
 * Checks the pasteboard's file record in a temporary home: the last write wins, a second instance
 * sees it, and a write that cannot happen is reported.
 */
#include "platform/desktop/Pasteboard.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

using orvale::platform::Pasteboard;
using orvale::testing::TempHome;

TEST(Pasteboard, KeepsTheLastTextInAPrivateContainerFileSeenByEveryInstance) {
  TempHome home;
  auto board = Pasteboard::inAppGroup(home.paths(), "group.test.orvale");
  EXPECT_EQ(board.string(), std::nullopt);
  ASSERT_TRUE(board.setString("first"));
  ASSERT_TRUE(board.setString("héllo\nwörld"));
  // Another instance (as another process would make it) reads the same file.
  EXPECT_EQ(Pasteboard::inAppGroup(home.paths(), "group.test.orvale").string(), "héllo\nwörld");
  struct stat st {};
  ASSERT_EQ(::stat(board.file().c_str(), &st), 0);
  // The mask leaves just the permission bits: read and write for the owner, nothing for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(board.setString(""));
  EXPECT_EQ(board.string(), "");  // an empty copy is a value, not "nothing"
  board.clear();
  EXPECT_EQ(board.string(), std::nullopt);
}

TEST(Pasteboard, AWriteThatCannotHappenReportsFalse) {
  TempHome home;
  auto notAFolder = home.path() / "board";
  { std::ofstream(notAFolder) << "a file where the container should be"; }
  // The container path names a regular file, so no file can be created or read below it.
  Pasteboard board(notAFolder);
  EXPECT_FALSE(board.setString("lost"));
  EXPECT_EQ(board.string(), std::nullopt);
}
