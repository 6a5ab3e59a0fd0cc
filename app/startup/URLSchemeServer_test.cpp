/*
 * Runs the server on a test loop and talks to it over real Unix sockets, both with raw bytes and
 * with the app's own client. start and stop are run on the loop, while the clients block on the
 * test's thread. The tests cover the answers to good and bad lines, the order of handler and
 * answer, a silent client, a peer of another user, and what start does with a path that is too
 * long or already taken.
 */
#include "app/startup/URLSchemeServer.h"

#include "platform/Mutex.h"
#include "platform/desktop/URLOpener.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

using namespace orvale;
using orvale::testing::eventually;
using orvale::testing::TempHome;
using orvale::testing::TestLoop;
namespace fs = std::filesystem;

namespace {

// Sends raw bytes (no line end added) and gives the answer line, or "" when none came.
std::string sendLine(const fs::path& socket, const std::string& bytes, bool closeWriting = true) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr is zeroed and the last byte is left alone, so the path stays terminated even when it is
  // cut.
  std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    // Can't be mistaken for a server's answer, nor for the empty string of a connection closed
    // without one.
    return "<no connection>";
  }
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  // Ends the sending side while the answer can still be received. Without it, a line with no line
  // end would wait for the server's read timeout instead of failing at once.
  if (closeWriting) ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buf[256];
  // Reads until the server closes the connection, which it does when serve returns and its socket
  // goes.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return answer.substr(0, answer.find('\n'));
}

// Holds a server together with all it reports. The callbacks add to urls and warnings under the
// mutex, and received copies the list under the same lock, so a test can look while the server
// runs. server is declared last and is therefore destroyed first, before the lists and the loop it
// uses.
struct ServerFixture {
  TempHome home = TempHome::forSockets();
  TestLoop loop;
  fs::path socket = home.path() / "orvale.sock";
  platform::Mutex mutex;
  std::vector<std::string> urls ORVALE_GUARDED_BY(mutex);
  std::vector<std::string> warnings ORVALE_GUARDED_BY(mutex);
  std::unique_ptr<URLSchemeServer> server;

  explicit ServerFixture(std::optional<fs::path> at = std::nullopt) {
    if (at) socket = *at;
    server = std::make_unique<URLSchemeServer>(
        loop.executor(), socket,
        [this](std::string url) {
          platform::MutexLock lock(mutex);
          urls.push_back(std::move(url));
        },
        [this](std::string w) {
          platform::MutexLock lock(mutex);
          warnings.push_back(std::move(w));
        });
  }
  ~ServerFixture() {
    // server is empty when a test has already reset it. After a start that threw, stop does
    // nothing, because the server never counted as running.
    if (server) loop.run([this] { server->stop(); });
  }
  std::vector<std::string> received() {
    platform::MutexLock lock(mutex);
    return urls;
  }
};

}  // namespace

TEST(URLSchemeServer, AnswersOKForOneOrvaleLineAndRefusesEverythingElse) {
  ServerFixture f;
  f.loop.run([&] { f.server->start(); });
  struct stat st {};
  ASSERT_EQ(::lstat(f.socket.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The prefix has 11 characters, so the whole is maxLineBytes - 1 long and its line end fills the
  // limit exactly. One more character leaves no room for the line end, and the read fails.
  const std::string longest = "orvale://x?" + std::string(platform::URLScheme::maxLineBytes - 12, 'a');
  struct Case {
    std::string sent;
    std::string answer;
  };
  const std::vector<Case> cases{
      {"orvale://settings\n", "OK"},
      {"ORVALE://history?id=1\n", "OK"},
      {longest + "\n", "OK"},                                   // exactly 8 KiB with its line end
      {longest + "a\n", "error: the URL is longer than 8 KiB"},
      {std::string(100'000, 'o') + "\n", "error: the URL is longer than 8 KiB"},
      {"https://example.com\n", "error: only orvale:// URLs are accepted"},
      {"orvale:settings\n", "error: only orvale:// URLs are accepted"},
      {"file:///etc/passwd\n", "error: only orvale:// URLs are accepted"},
      {"orvale://a\rb\n", "error: the URL holds control characters"},
      {"orvale://no-line-end", "error: the URL must end with a line break"},
      {"orvale://one\norvale://two\n", "OK"},  // one URL per connection: the rest is ignored
  };
  for (const auto& c : cases) EXPECT_EQ(sendLine(f.socket, c.sent), c.answer) << c.sent.substr(0, 40);
  // Four of the eleven cases are answered with OK, so four URLs must have reached the handler.
  ASSERT_TRUE(eventually([&] { return f.received().size() == 4; }));
  // The URLs arrive without their line end and otherwise unchanged: the capital letters of ORVALE
  // are kept.
  EXPECT_EQ(f.received(), (std::vector<std::string>{"orvale://settings", "ORVALE://history?id=1", longest, "orvale://one"}));

  // The opener's client speaks the same protocol.
  EXPECT_EQ(platform::sendURLToApp(f.socket, "orvale://record"), "OK");
  f.loop.run([&] { f.server->stop(); });
  EXPECT_FALSE(fs::exists(f.socket)) << "stop removes the socket";
  // With the socket file gone the client has nothing to connect to, which it reports as no answer
  // rather than as an error line.
  EXPECT_EQ(platform::sendURLToApp(f.socket, "orvale://record"), std::nullopt);
}

// "OK" tells the sender the app has what the URL hands over: it comes once the handler returned,
// however long the handler takes.
TEST(URLSchemeServer, TheAnswerComesAfterTheHandlerHadTheURL) {
  TempHome home = TempHome::forSockets();
  TestLoop loop;
  const fs::path socket = home.path() / "orvale.sock";
  struct {
    platform::Mutex mutex;
    std::vector<std::string> urls ORVALE_GUARDED_BY(mutex);
  } handled;
  URLSchemeServer server(loop.executor(), socket, [&](std::string url) {
    // Long enough that an answer sent ahead of the handler would reach the client while the list
    // still lacks the URL.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    platform::MutexLock lock(handled.mutex);
    handled.urls.push_back(std::move(url));
  });
  loop.run([&] { server.start(); });
  for (const std::string url : {"orvale://share?type=text&file=1", "orvale://settings"}) {
    EXPECT_EQ(platform::sendURLToApp(socket, url), "OK");
    platform::MutexLock lock(handled.mutex);
    ASSERT_FALSE(handled.urls.empty()) << url;
    // The second round matters here: the list is no longer empty, so only its last entry shows
    // that this URL was handled before its OK.
    EXPECT_EQ(handled.urls.back(), url);
  }
  loop.run([&] { server.stop(); });
}

// The first client connects and sends nothing, which leaves its serve coroutine waiting for a
// line. The second must get its OK all the same, since each connection is served by its own
// coroutine.
TEST(URLSchemeServer, ASilentClientDoesNotHoldUpOthers) {
  ServerFixture f;
  f.loop.run([&] { f.server->start(); });
  int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, f.socket.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(sendLine(f.socket, "orvale://while-waiting\n"), "OK");
  ::close(silent);
}

TEST(URLSchemeServer, AConnectionFromAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // A folder anyone may enter, and a socket anyone may connect to: only the peer check is left.
  ServerFixture f(fs::path("/tmp") / ("orvale-peer-" + std::to_string(::getpid()) + ".sock"));
  f.loop.run([&] { f.server->start(); });
  ::chmod(f.socket.c_str(), 0666);
  // Carries the server's answer from the child, which gives up root, back to the parent, which
  // does the checking.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  pid_t child = ::fork();
  // The child leaves through _exit on every path, so the copied fixture's destructor and the test
  // framework's exit code don't run twice. Codes 3, 4 and 6 tell which step failed.
  if (child == 0) {
    ::close(pipeFds[0]);
    // The group goes first: once the user is no longer root, the process may not change its group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The extra byte copies the path's closing zero.
    std::memcpy(addr.sun_path, f.socket.c_str(), f.socket.native().size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
    const char line[] = "orvale://settings\n";
    // The server may refuse and close before it reads the line, so a failed send is no fault:
    // the answer is what counts.
    (void)::send(fd, line, sizeof line - 1, MSG_NOSIGNAL);
    char buf[128];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0 && ::write(pipeFds[1], buf, static_cast<std::size_t>(n)) < 0) ::_exit(6);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string answer;
  char buf[128];
  // Ends when no write end of the pipe is open any more, which is why the parent closed its own
  // copy before reading.
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The raw bytes are compared, so the line end that answer adds is part of the text.
  EXPECT_EQ(answer, "error: connections from another user are refused\n");
  EXPECT_TRUE(f.received().empty());
}

TEST(URLSchemeServer, StartUpStopsWithAClearMessageForAPathTooLongOrTakenByAFile) {
  TempHome home = TempHome::forSockets();
  {
    // The folder name alone has 120 characters, more than a socket path can hold. The folder need
    // not exist, as start checks the length before it touches the file system.
    ServerFixture f(home.path() / std::string(120, 'd') / "orvale.sock");
    try {
      f.loop.run([&] { f.server->start(); });
      FAIL() << "a socket path over the limit was accepted";
    } catch (const URLSchemeServerError& e) {
      EXPECT_NE(std::string(e.what()).find("too long"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("ORVALE_HOME"), std::string::npos) << e.what();
    }
  }
  {
    ServerFixture f(home.path() / "taken.sock");
    { std::ofstream(f.socket) << "not a socket"; }
    // The exception comes out of loop.run on the test's thread, so it can be checked here.
    EXPECT_THROW(f.loop.run([&] { f.server->start(); }), URLSchemeServerError);
    EXPECT_TRUE(fs::is_regular_file(f.socket)) << "a file in the way is never removed";
  }
  {
    // A socket left by an app that ended without cleaning up is replaced.
    ServerFixture first;
    first.loop.run([&] { first.server->start(); });
    auto left = first.socket;
    first.server.reset();  // as if killed: stop() ran in the destructor; make a stale one
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, left.c_str(), sizeof addr.sun_path - 1);
    // bind creates the socket file and closing the descriptor doesn't remove it, which leaves the
    // same trace as an app that was killed.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ServerFixture second(left);
    second.loop.run([&] { second.server->start(); });
    // An answer shows that the new server is bound to the path, as nothing listens behind the old
    // file.
    EXPECT_EQ(platform::sendURLToApp(left, "orvale://again"), "OK");
  }
}
