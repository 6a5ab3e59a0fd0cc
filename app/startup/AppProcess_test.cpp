// The executable end to end: `orvale` started on a temporary home as a user starts it.

#include "core/Constants.h"
#include "platform/desktop/URLOpener.h"
#include "tests/support/PlantedDefaults.h"
#include "tests/support/OrvaleProcess.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"
#include "tests/support/UIClient.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using orvale::testing::TempHome;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Orvale = orvale::testing::OrvaleProcess;

// The whole answer to GET `target` on the loopback port ("" when nobody answers).
std::string httpGet(int port, const std::string& target) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "";
  }
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string res;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) res.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return res;
}

// The HTTP status of GET `target` on the loopback port.
int httpStatus(int port, const std::string& target) {
  const std::string res = httpGet(port, target);
  std::smatch m;
  if (!std::regex_search(res, m, std::regex(R"(^HTTP/1\.1 (\d{3}))"))) return -1;
  return std::stoi(m[1]);
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool eventuallyContains(const fs::path& file, const std::string& text, std::chrono::milliseconds limit = 10s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (readAll(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

struct Address {
  std::string url, token;
  int port = 0;
};
std::optional<Address> parseAddress(const std::string& line) {
  std::smatch m;
  if (!std::regex_match(line, m, std::regex(R"(Orvale is running at (http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})))")))
    return std::nullopt;
  return Address{m[1], m[3], std::stoi(m[2])};
}

const fs::path kContainer = "group.marrowfield.orvale";

}  // namespace

TEST(AppProcess, ServesItsPageAnswersURLsRefusesASecondAppAndEndsCleanly) {
  TempHome home = TempHome::forSockets();
  Orvale app(home.path(), {"--port", "0"});
  auto address = parseAddress(app.firstLine());
  ASSERT_TRUE(address) << "stdout: " << app.out << "\nstderr: " << app.err;
  EXPECT_EQ(httpStatus(address->port, "/?token=" + address->token), 200);
  EXPECT_EQ(httpStatus(address->port, "/"), 403);
  EXPECT_EQ(httpStatus(address->port, "/?token=" + std::string(64, 'a')), 403);
  EXPECT_NE(httpGet(address->port, "/").find("Run `orvale` again to see the address."), std::string::npos);

  const auto socket = home.path() / kContainer / std::string(orvale::platform::URLScheme::socketName);
  const auto log = home.path() / kContainer / "orvale_logs.jsonl";
  {
    Orvale hand(home.path(), {"--open-url", "orvale://settings?tab=general"});
    EXPECT_EQ(hand.wait(), 0) << hand.err;
  }
  EXPECT_TRUE(eventuallyContains(log, "Opened by URL (host: settings)")) << readAll(log);
  EXPECT_EQ(readAll(log).find("tab=general"), std::string::npos) << "only the host is logged";
  {
    Orvale refused(home.path(), {"--open-url", "https://example.com"});
    EXPECT_EQ(refused.wait(), 2);
    EXPECT_NE(refused.err.find("only orvale:// URLs"), std::string::npos) << refused.err;
  }
  // The running app keeps its address where only this user reads it; a second `orvale` says it.
  const auto kept = home.path() / kContainer / "orvale.address";
  struct stat st {};
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  {
    Orvale second(home.path(), {});
    EXPECT_EQ(second.wait(), 1);
    EXPECT_NE(second.err.find("Orvale is already running at " + address->url + "\n"), std::string::npos) << second.err;
    EXPECT_TRUE(second.out.empty()) << second.out;
  }
  EXPECT_EQ(readAll(log).find(address->token), std::string::npos) << "the token reached the shared log";

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0) << app.err;
  EXPECT_FALSE(fs::exists(socket)) << "the socket outlived the app";
  EXPECT_FALSE(fs::exists(kept)) << "the address outlived the app";
  EXPECT_EQ(httpStatus(address->port, "/?token=" + address->token), -1) << "still serving";
}

TEST(AppProcess, OpenURLStartsTheAppThatRoutesItAfterItsFirstRenderAndShowsItsPageOnce) {
  TempHome home = TempHome::forSockets();
  const auto log = home.path() / kContainer / "orvale_logs.jsonl";
  Orvale app(home.path(), {"--open-url", "orvale://settings", "--port", "0"}, {"DISPLAY=:99"});
  auto address = parseAddress(app.firstLine());
  ASSERT_TRUE(address) << app.err;
  EXPECT_TRUE(eventuallyContains(log, "URL scheme received: settings")) << readAll(log);
  // No page is connected and the desktop can show one: the app's page goes to the browser, once.
  const auto opened = Orvale::openedLog(home.path());
  EXPECT_TRUE(eventuallyContains(opened, address->url));
  {
    Orvale hand(home.path(), {"--open-url", "orvale://pending"});  // forwarded to the running app
    EXPECT_EQ(hand.wait(), 0) << hand.err;
  }
  EXPECT_TRUE(eventuallyContains(log, "URL scheme received: pending")) << readAll(log);
  EXPECT_EQ(readAll(opened), address->url + "\n") << "a second browser window for the same hidden page";
  EXPECT_EQ(readAll(log).find(address->token), std::string::npos) << "the token reached the shared log";
  app.signal(SIGINT);
  EXPECT_EQ(app.wait(), 0) << app.err;
}

TEST(AppProcess, AURLShowsThePageOnlyWhenNoneIsConnectedAndTheDesktopCanShowItAndTheOpenerNeverReachesTheTerminal) {
  // A desktop whose opener cannot show anything says so with the address, token and all.
  TempHome home = TempHome::forSockets();
  const auto bin = home.path() / "failing-bin";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\n"
                                  << "printf '%s\\n' \"$*\" >> '" << Orvale::openedLog(home.path()).string() << "'\nexit 3\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const auto log = home.path() / kContainer / "orvale_logs.jsonl";
  const auto opened = Orvale::openedLog(home.path());
  const char* path = std::getenv("PATH");
  Orvale app(home.path(), {"--port", "0"}, {"DISPLAY=:99", "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin")});
  auto address = parseAddress(app.firstLine());
  ASSERT_TRUE(address) << app.err;

  // A page is connected: nothing is opened, whatever arrives.
  {
    auto page = orvale::testing::UIClient::connect(address->url);
    page->setVisible(false);  // in a tab behind others
    std::this_thread::sleep_for(200ms);
    Orvale hand(home.path(), {"--open-url", "orvale://pending"});
    EXPECT_EQ(hand.wait(), 0) << hand.err;
    EXPECT_TRUE(eventuallyContains(log, "URL scheme received: pending")) << readAll(log);
    EXPECT_FALSE(fs::exists(opened)) << readAll(opened);
  }
  // The page has gone: once the app has seen it go, a URL opens the page (the URLs before do
  // nothing), and only once.
  const auto openedOnce = [&] {
    Orvale hand(home.path(), {"--open-url", "orvale://settings"});
    EXPECT_EQ(hand.wait(), 0) << hand.err;
    return eventuallyContains(opened, address->url, 500ms);
  };
  EXPECT_TRUE(orvale::testing::eventually(openedOnce, 60s));
  const std::string failure = "could not be shown in the browser (xdg-open exit status 3): "
                              "xdg-open: no method available for opening 'the app's page'";
  EXPECT_TRUE(eventuallyContains(log, failure)) << readAll(log);
  // One run of the opener, the one after the page went: a run for the URL that came while the
  // page was connected would have written its own line and its own failure.
  EXPECT_EQ(readAll(opened), address->url + "\n");
  const std::string logText = readAll(log);
  EXPECT_EQ(logText.find(failure), logText.rfind(failure)) << logText;
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0) << app.err;
  EXPECT_EQ(app.err.find(address->token), std::string::npos) << app.err;
  EXPECT_EQ(app.out, "Orvale is running at " + address->url + "\n") << "the token is printed once, in the address";
  EXPECT_EQ(readAll(log).find(address->token), std::string::npos) << "the token reached the shared log";

  // Without a desktop there is nothing to show the page on: no opener is run.
  TempHome bare = TempHome::forSockets();
  Orvale headless(bare.path(), {"--open-url", "orvale://settings", "--port", "0"});
  ASSERT_TRUE(parseAddress(headless.firstLine())) << headless.err;
  const auto bareLog = bare.path() / kContainer / "orvale_logs.jsonl";
  EXPECT_TRUE(eventuallyContains(bareLog, "URL scheme received: settings")) << readAll(bareLog);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(fs::exists(Orvale::openedLog(bare.path())));
  headless.signal(SIGTERM);
  EXPECT_EQ(headless.wait(), 0) << headless.err;
  EXPECT_EQ(headless.err, "");
}

TEST(AppProcess, ACommandLineItCannotFollowSaysWhatIsMissing) {
  TempHome home = TempHome::forSockets();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {{{"--open-url"}, "orvale: --open-url needs a URL\n"},
                        {{"--port", "0", "--open-url"}, "orvale: --open-url needs a URL\n"},
                        {{"--colour"}, "orvale: unknown argument \"--colour\"\n"}};
  for (const auto& c : cases) {
    Orvale app(home.path(), c.args);
    EXPECT_EQ(app.wait(), 2) << c.message;
    EXPECT_EQ(app.err.rfind(c.message, 0), 0u) << app.err;
    EXPECT_TRUE(app.out.empty()) << app.out;
  }
}

TEST(AppProcess, AHomeTooDeepForTheSocketStopsStartUpWithAClearMessage) {
  TempHome home;
  auto deep = home.path() / std::string(100, 'd');
  Orvale app(deep, {"--port", "0"});
  EXPECT_EQ(app.wait(), 1);
  EXPECT_NE(app.err.find("too long"), std::string::npos) << app.err;
  EXPECT_TRUE(app.out.empty()) << app.out;
}

// A folder the app keeps for itself replaced by a link (or a file) stops start-up with one line
// that names it and says what to do, and exit status 1: never an abort. A home reached through
// a link is the user's own choice and starts as any other.
TEST(AppProcess, AFolderOfItsOwnReplacedByALinkStopsStartUpWithOneLineSayingWhatToDo) {
  struct Case {
    fs::path relative;
    bool file;
  };
  const Case cases[] = {{kContainer / "notifications", false},
                        {kContainer / "notifications", true},
                        {kContainer, false},
                        {"app-support", false},
                        {"tmp", false},
                        {"keys", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative.string());
    TempHome home = TempHome::forSockets();
    const auto outside = home.path() / "outside";
    fs::create_directories(outside);
    const auto planted = home.path() / c.relative;
    fs::create_directories(planted.parent_path());
    if (c.file)
      std::ofstream(planted) << "x";
    else
      fs::create_directory_symlink(outside, planted);
    Orvale app(home.path(), {"--port", "0"});
    EXPECT_EQ(app.wait(), 1) << app.err;
    EXPECT_EQ(app.err.rfind("orvale: " + planted.string() + (c.file ? " is a file" : " is a symbolic link"), 0), 0u)
        << app.err;
    EXPECT_NE(app.err.find("move it away"), std::string::npos) << app.err;
    EXPECT_EQ(app.err.find('\n'), app.err.size() - 1) << "one line: " << app.err;
    EXPECT_TRUE(app.out.empty()) << app.out;
    EXPECT_TRUE(fs::is_empty(outside));
  }

  // The home is the link "h" (or the folder "r") below the test's home: room for both letters.
  TempHome home = TempHome::forSockets(2);
  fs::create_directories(home.path() / "r");
  fs::create_directory_symlink(home.path() / "r", home.path() / "h");
  Orvale linked(home.path() / "h", {"--port", "0"});
  auto address = parseAddress(linked.firstLine());
  ASSERT_TRUE(address) << linked.err;
  EXPECT_EQ(httpStatus(address->port, "/?token=" + address->token), 200);
  EXPECT_TRUE(fs::is_directory(home.path() / "r" / kContainer / "notifications"));
  linked.signal(SIGTERM);
  EXPECT_EQ(linked.wait(), 0) << linked.err;
}

// Values in both defaults files nested deeper than the reader follows, under keys the app reads
// as it starts and under one it never reads: each reads as nothing, and the app serves its page.
TEST(AppProcess, StartsAndServesItsPageOnDefaultsHoldingValuesNestedTooDeep) {
  TempHome home = TempHome::forSockets();
  namespace K = orvale::Constants::Keys;
  std::vector<orvale::testing::PlantedDefaultsRow> rows = {{"tooDeep", "dictionary", orvale::testing::tooDeepDefaultsText()}};
  bool asArray = false;  // the keys alternate between the two kinds that nest
  for (std::string_view key : {K::hasCompletedOnboarding, K::configuredAIProviders, K::selectedTranscriptionProvider,
                               K::selectedMode, K::selectedDictationLanguage, K::selectedTargetLanguage,
                               K::isTranslationEnabled, K::autoReturnEnabled}) {
    rows.push_back({std::string(key), asArray ? "array" : "dictionary",
                    asArray ? R"({"a":[)" + orvale::testing::tooDeepDefaultsText() + "]}"
                            : orvale::testing::tooDeepDefaultsText()});
    asArray = !asArray;
  }
  orvale::testing::plantDefaultsRows(home.path() / kContainer / "UserDefaults.sqlite", rows);
  orvale::testing::plantDefaultsRows(home.path() / "app-support" / "UserDefaults.sqlite", rows);

  Orvale app(home.path(), {"--port", "0"});
  auto address = parseAddress(app.firstLine());
  ASSERT_TRUE(address) << app.err;
  auto page = orvale::testing::UIClient::connect(address->url);
  EXPECT_GT(page->messagesReceived(), 0u);
  EXPECT_FALSE(page->findAll([](const auto&) { return true; }).empty());
  page.reset();
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0) << app.err;
  EXPECT_EQ(app.err.find("terminate"), std::string::npos) << app.err;
}

// A settings file damaged (other bytes in it) or replaced by a folder, the app group's or the
// app's own: start-up stops with the file named and what to do, exit status 1, never an
// abort, and the file is left as it was.
TEST(AppProcess, ADamagedSettingsFileStopsStartUpSayingWhichAndWhatToDo) {
  struct Case {
    fs::path relative;
    bool folder;
  };
  const Case cases[] = {{kContainer / "UserDefaults.sqlite", false},
                        {kContainer / "UserDefaults.sqlite", true},
                        {fs::path("app-support") / "UserDefaults.sqlite", false},
                        {fs::path("app-support") / "UserDefaults.sqlite", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative.string() + (c.folder ? " (a folder)" : ""));
    TempHome home = TempHome::forSockets();
    const auto planted = home.path() / c.relative;
    fs::create_directories(c.folder ? planted : planted.parent_path());
    if (!c.folder) std::ofstream(planted) << std::string(8192, 'x');
    Orvale app(home.path(), {"--port", "0"});
    EXPECT_EQ(app.wait(), 1) << app.err;
    EXPECT_EQ(app.err.rfind("orvale: a settings file cannot be read: ", 0), 0u) << app.err;
    EXPECT_NE(app.err.find(planted.string()), std::string::npos) << app.err;
    EXPECT_NE(app.err.find("move that file aside"), std::string::npos) << app.err;
    EXPECT_EQ(app.err.find("terminate"), std::string::npos) << app.err;
    EXPECT_TRUE(app.out.empty()) << app.out;
    if (!c.folder) EXPECT_EQ(readAll(planted), std::string(8192, 'x'));
  }
}

// `--port` on a port another program holds says so in the system's words, with no library
// source places in it.
TEST(AppProcess, APortInUseSaysSoInOneLine) {
  TempHome home = TempHome::forSockets();
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t length = sizeof addr;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &length);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  Orvale app(home.path(), {"--port", port});
  EXPECT_EQ(app.wait(), 1);
  EXPECT_EQ(app.err, "orvale: the page cannot be served on 127.0.0.1:" + port + ": Address already in use\n");
  ::close(holder);
}
