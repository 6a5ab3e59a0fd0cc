// Files someone else planted in the container: FIFOs where a regular file belongs, links in
// place of private folders, and a key file others may read. None may hang a process or send
// what it writes outside the container.

#include "platform/store/Containers.h"
#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/store/Keychain.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

using namespace orvale::platform;
using orvale::testing::TempHome;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Runs `f` on another thread and gives its result when it finishes within a few seconds. When
// it hangs on the FIFO, both ends are opened so that it can finish, and the test fails.
template <class F>
auto promptly(F f, const fs::path& fifo) -> decltype(f()) {
  auto future = std::async(std::launch::async, std::move(f));
  if (future.wait_for(5s) == std::future_status::ready) return future.get();
  ADD_FAILURE() << "hung on the FIFO " << fifo;
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) ::close(writer);
  auto result = future.get();
  if (reader >= 0) ::close(reader);
  return result;
}

const KeychainQuery kItem{"service", "account", std::nullopt, std::nullopt, false};
const std::vector<std::string> kGroups = {"TEAM.shared"};

}  // namespace

TEST(PlantedFiles, AFIFOInPlaceOfANotificationFileFailsThePostAtOnce) {
  TempHome home;
  boost::asio::io_context ctx;
  const fs::path folder = home.path() / "group" / "notifications";
  DarwinNotificationCenter center(folder, ctx.get_executor());
  const std::string name = "com.orvale.test.fifo";
  ASSERT_EQ(::mkfifo((folder / name).c_str(), 0600), 0);
  bool refused = promptly(
      [&] {
        try {
          center.post(name);
          return false;
        } catch (const std::system_error&) {
          return true;
        }
      },
      folder / name);
  EXPECT_TRUE(refused);
  // A reader waiting on the FIFO does not make it a file either.
  int reader = ::open((folder / name).c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_THROW(center.post(name), std::system_error);
  ::close(reader);
}

TEST(PlantedFiles, ALinkInPlaceOfAPrivateFolderIsRefused) {
  TempHome home;
  boost::asio::io_context ctx;
  const fs::path outside = home.path() / "outside";
  fs::create_directories(outside);
  fs::create_directories(home.path() / "group");
  const fs::path folder = home.path() / "group" / "notifications";
  fs::create_directory_symlink(outside, folder);

  EXPECT_THROW(ensurePrivateDirectory(folder), std::system_error);
  EXPECT_THROW(DarwinNotificationCenter(folder, ctx.get_executor()), std::system_error);

  // Replaced by a link after the centre started: posts refuse it too.
  const fs::path later = home.path() / "group" / "later";
  DarwinNotificationCenter center(later, ctx.get_executor());
  // The centre's watcher may make the folder again at once; retry until the link stands.
  for (int attempt = 0; attempt < 100 && !fs::is_symlink(later); ++attempt) {
    std::error_code ec;
    fs::remove(later, ec);
    fs::create_directory_symlink(outside, later, ec);
  }
  ASSERT_TRUE(fs::is_symlink(later));
  EXPECT_THROW(center.post("com.orvale.test.escape"), std::system_error);
  EXPECT_TRUE(fs::is_empty(outside)) << "nothing may land outside the container";

  // A file in place of a folder is a clear error too; a link further up (the home itself)
  // is the user's own choice and is followed.
  std::ofstream(home.path() / "plain") << "x";
  EXPECT_THROW(ensurePrivateDirectory(home.path() / "plain"), std::system_error);
  const fs::path linkedHome = home.path() / "linked-home";
  fs::create_directory_symlink(outside, linkedHome);
  EXPECT_NO_THROW(ensurePrivateDirectory(linkedHome / "group" / "notifications"));
  EXPECT_TRUE(fs::is_directory(outside / "group" / "notifications"));
}

TEST(PlantedFiles, AKeyFileThatIsNotARegularFileFailsAtOnce) {
  TempHome home;
  auto paths = home.paths();
  const fs::path keyFile = paths.keyFolder() / "keychain.key";
  ASSERT_EQ(::mkfifo(keyFile.c_str(), 0600), 0);
  Keychain keychain = Keychain::inContainer(paths, "group.test.orvale", kGroups);
  OSStatus status = promptly([&] { return keychain.add(kItem, bytesFromString("x")); }, keyFile);
  EXPECT_EQ(status, errSecIO);

  fs::remove(keyFile);
  fs::create_directory(keyFile);
  Keychain again = Keychain::inContainer(paths, "group.test.orvale", kGroups);
  EXPECT_EQ(again.add(kItem, bytesFromString("x")), errSecIO);
}

TEST(PlantedFiles, AKeyFileOthersCanReadIsMadePrivateAndKeepsItsItems) {
  TempHome home;
  auto paths = home.paths();
  {
    Keychain keychain = Keychain::inContainer(paths, "group.test.orvale", kGroups);
    ASSERT_EQ(keychain.add(kItem, bytesFromString("kept")), errSecSuccess);
  }
  const fs::path keyFile = paths.keyFolder() / "keychain.key";
  ASSERT_EQ(::chmod(keyFile.c_str(), 0644), 0);
  Keychain keychain = Keychain::inContainer(paths, "group.test.orvale", kGroups);
  auto copied = keychain.copyMatching(kItem);
  ASSERT_EQ(copied.status, errSecSuccess);
  EXPECT_EQ(stringFromBytes(*copied.data), "kept");
  struct stat info {};
  ASSERT_EQ(::stat(keyFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}
