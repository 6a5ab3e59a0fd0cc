// The hand-off in the extension's own process: a copy that fails part-way leaves no file and
// no keys behind.
#include "share/ShareHandOff.h"

#include "platform/Containers.h"
#include "platform/UserDefaults.h"
#include "share/ShareLiterals.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;
namespace literals = orvale::share::literals;

namespace {

// Writes past `bytes` fail with EFBIG (instead of a signal) while it lives, as on a volume
// that fills up part-way through a copy.
struct ShareFileSizeLimit {
  rlimit before{};
  void (*handler)(int) = SIG_DFL;
  explicit ShareFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before);
    handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~ShareFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);
  }
};

}  // namespace

TEST(ShareHandOff, ACopyThatFailsPartWayRemovesWhatItWroteAndWritesNoKeys) {
  orvale::testing::TempHome home;
  const fs::path source = home.path() / "memo.wav";
  std::ofstream(source, std::ios::binary) << std::string(3 * 1024 * 1024, 'w');
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  orvale::share::ShareHandOff handOff(home.paths());
  std::string failure;
  {
    ShareFileSizeLimit limit(1024 * 1024);  // the first of three mebibytes is written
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
