// The hand-off in the extension's own process: a copy that fails part-way leaves no file and
// no keys behind.
#include "share/ShareHandOff.h"

#include "platform/store/Containers.h"
#include "platform/store/UserDefaults.h"
#include "share/ShareLiterals.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

namespace fs = std::filesystem;
namespace literals = orvale::share::literals;

TEST(ShareHandOff, ACopyThatFailsPartWayRemovesWhatItWroteAndWritesNoKeys) {
  orvale::testing::TempHome home;
  const fs::path source = home.path() / "memo.wav";
  std::ofstream(source, std::ios::binary) << std::string(3 * 1024 * 1024, 'w');
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  orvale::share::ShareHandOff handOff(home.paths());
  std::string failure;
  {
    orvale::testing::FileSizeLimit limit(1024 * 1024);  // the first of three mebibytes is written
    try {
      handOff.saveFile(fd, source, literals::Kind::audio);
    } catch (const orvale::share::ShareFailure& e) {
      failure = e.what();
    }
  }
  ::close(fd);
  EXPECT_EQ(failure, std::string("Failed to copy file: ") + std::strerror(EFBIG));
  const fs::path shared = home.paths().appGroupContainer(literals::appGroupIdentifier) / std::string(literals::sharedContentDirectory);
  ASSERT_TRUE(fs::is_directory(shared)) << "the copy was started";
  EXPECT_TRUE(fs::is_empty(shared));
  auto defaults = orvale::platform::UserDefaults::suite(home.paths(), literals::appGroupIdentifier);
  for (auto k : literals::handOffKeys) EXPECT_FALSE(defaults.contains(std::string(k))) << k;
}

// A disk that is full when the keys are written: the hand-off fails with what happened (the
// text it would have lost is not reported as handed over), the file it copied goes, and the
// earlier hand-off, not yet taken by the app, stays whole.
TEST(ShareHandOff, AFullDiskFailsTheHandOffAndLeavesTheEarlierOneInPlace) {
  orvale::testing::TempHome home;
  orvale::share::ShareHandOff handOff(home.paths());
  const std::string earlier = handOff.saveText("the earlier text");
  const fs::path source = home.path() / "memo.wav";
  std::ofstream(source, std::ios::binary) << std::string(1000, 'w');
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct Attempt {
    const char* name;
    std::function<std::string()> save;
    std::string prefix;
  };
  const std::vector<Attempt> attempts = {
      {"short text", [&] { return handOff.saveText("a new text"); }, "Failed to save text: "},
      {"long text", [&] { return handOff.saveText(std::string(literals::maxInlineTextCharacters + 1, 'x')); }, "Failed to save text: "},
      {"address", [&] { return handOff.saveURL("https://example.com/"); }, "Failed to load URL: "},
      {"small file", [&] { return handOff.saveFile(fd, source, literals::Kind::audio); }, "Failed to copy file: "},
  };
  for (const auto& attempt : attempts) {
    SCOPED_TRACE(attempt.name);
    std::string failure;
    {
      orvale::testing::FileSizeLimit limit(4096);  // the defaults' log cannot grow by one page
      try {
        attempt.save();
      } catch (const orvale::share::ShareFailure& e) {
        failure = e.what();
      }
    }
    EXPECT_TRUE(failure.starts_with(attempt.prefix)) << failure;
    EXPECT_GT(failure.size(), attempt.prefix.size()) << "it says why";
  }
  ::close(fd);
  auto defaults = orvale::platform::UserDefaults::suite(home.paths(), literals::appGroupIdentifier);
  EXPECT_EQ(earlier.substr(earlier.size() - 36), defaults.stringForKey(std::string(literals::pendingShareKey)));
  EXPECT_EQ(defaults.stringForKey(std::string(literals::textContentKey)), "the earlier text");
  EXPECT_EQ(defaults.stringForKey(std::string(literals::contentTypeKey)), "text");
  const fs::path shared = home.paths().appGroupContainer(literals::appGroupIdentifier) / std::string(literals::sharedContentDirectory);
  EXPECT_TRUE(!fs::exists(shared) || fs::is_empty(shared));
}
