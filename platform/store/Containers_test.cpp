#include "platform/store/Containers.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace orvale::platform;
using orvale::testing::TempHome;
namespace fs = std::filesystem;

namespace {
const std::string kContainersGroup = "group.containers.test";
}

// Every folder a process opens at start is checked before anything starts: a link or a file
// in its place is a PrivateFolderError naming that folder with what to do, never something
// else thrown later from deep inside the start.
TEST(ContainerPaths, AFolderReplacedByALinkOrAFileIsNamedWithWhatToDo) {
  struct Case {
    fs::path relative;  // under the home
    bool file;          // a plain file instead of a link
    bool appOnly;       // checked by ensureAppFolders, not ensureAppGroupFolders
  };
  const Case cases[] = {
      {kContainersGroup, false, false},
      {fs::path(kContainersGroup) / "notifications", false, false},
      {fs::path(kContainersGroup) / "notifications", true, false},
      {"app-support", false, true},
      {"tmp", true, true},
      {"keys", false, true},
  };
  for (const auto& c : cases) {
    TempHome home;
    const fs::path outside = home.path() / "outside";
    fs::create_directories(outside);
    const fs::path planted = home.path() / c.relative;
    fs::create_directories(planted.parent_path());
    if (c.file)
      std::ofstream(planted) << "x";
    else
      fs::create_directory_symlink(outside, planted);
    ContainerPaths paths(home.path());

    try {
      if (c.appOnly)
        paths.ensureAppFolders();
      else
        paths.ensureAppGroupFolders(kContainersGroup);
      ADD_FAILURE() << "accepted " << planted;
    } catch (const PrivateFolderError& e) {
      EXPECT_EQ(e.folder(), planted);
      EXPECT_EQ(e.fault(), c.file ? PrivateFolderError::Fault::notAFolder : PrivateFolderError::Fault::symbolicLink);
      const std::string advice = e.advice();
      EXPECT_NE(advice.find(planted.string()), std::string::npos) << advice;
      EXPECT_NE(advice.find(c.file ? "is a file" : "is a symbolic link"), std::string::npos) << advice;
      EXPECT_NE(advice.find("move it away"), std::string::npos) << advice;
      EXPECT_EQ(advice.find('\n'), std::string::npos) << "one line: " << advice;
    }
    EXPECT_TRUE(fs::is_empty(outside)) << c.relative;
  }
}

TEST(ContainerPaths, AHomeReachedThroughALinkKeepsWorkingAndAFolderThatCannotBeMadeSaysWhere) {
  TempHome home;
  const fs::path real = home.path() / "real";
  fs::create_directories(real);
  fs::create_directory_symlink(real, home.path() / "linked");
  ContainerPaths linked(home.path() / "linked");
  EXPECT_NO_THROW(linked.ensureAppGroupFolders(kContainersGroup));
  EXPECT_NO_THROW(linked.ensureAppFolders());
  EXPECT_TRUE(fs::is_directory(real / kContainersGroup / "notifications"));
  EXPECT_TRUE(fs::is_directory(real / "app-support"));

  // A file further up: the folder cannot be made below it.
  std::ofstream(home.path() / "plain") << "x";
  ContainerPaths underAFile(home.path() / "plain" / "home");
  try {
    underAFile.ensureAppGroupFolders(kContainersGroup);
    ADD_FAILURE() << "made a folder under a file";
  } catch (const PrivateFolderError& e) {
    EXPECT_EQ(e.fault(), PrivateFolderError::Fault::cannotMake);
    EXPECT_NE(e.advice().find("cannot be made"), std::string::npos) << e.advice();
    EXPECT_NE(e.advice().find(e.folder().string()), std::string::npos) << e.advice();
  }
}
