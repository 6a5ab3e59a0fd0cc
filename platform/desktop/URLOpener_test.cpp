#include "platform/desktop/URLOpener.h"

#include "tests/support/FakeAppSocket.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

using namespace orvale::platform;
using orvale::testing::FakeAppSocket;
using orvale::testing::runAsync;
using orvale::testing::TempHome;
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// Records what would have been started; answers with a scripted exit status.
class RecordingLauncher final : public ProgramLauncher {
public:
  asio::awaitable<std::optional<int>> run(std::vector<std::string> argv, Clock::Duration timeout) override {
    runs.push_back(std::move(argv));
    lastTimeout = timeout;
    co_return status;
  }
  bool start(std::vector<std::string> argv) override {
    starts.push_back(std::move(argv));
    return startWorks;
  }
  asio::awaitable<std::optional<Output>> runForOutput(std::vector<std::string> argv, Clock::Duration) override {
    queries.push_back(std::move(argv));
    co_return handler;
  }
  std::vector<std::vector<std::string>> runs, starts, queries;
  std::optional<Output> handler = Output{0, "whatsapp.desktop\n"};
  std::optional<int> status = 0;
  bool startWorks = true;
  Clock::Duration lastTimeout{};
};

struct Fixture {
  TempHome home = TempHome::forSockets();
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  std::set<std::string> allowed{"whatsapp://", "sms", "HTTP://", "file", "orvale://", "x-apple-reminderkit://"};
  bool haveXdgOpen = true;
  bool desktop = true;
  std::set<std::string, std::less<>> webPages{"https://platform.openai.com/api-keys", "https://example.org/privacy"};

  URLOpener::Options options(asio::any_io_executor) {
    URLOpener::Options o;
    o.hasDesktop = [this] { return desktop; };
    o.container = home.path();
    o.allowedSchemes = [this] { return allowed; };
    o.launcher = launcher;
    o.webPages = webPages;
    o.findProgram = [this](std::string_view name) -> std::optional<fs::path> {
      if (name == "xdg-open") return haveXdgOpen ? std::optional<fs::path>("/usr/bin/xdg-open") : std::nullopt;
      if (name == "xdg-mime") return haveXdgOpen ? std::optional<fs::path>("/usr/bin/xdg-mime") : std::nullopt;
      return fs::path("/opt/orvale/bin") / name;
    };
    return o;
  }
  // Runs one of the opener's operations on `url` with a fresh opener.
  bool call(asio::awaitable<bool> (URLOpener::*operation)(std::string), std::string url) {
    return runAsync([this, operation, url]() -> asio::awaitable<bool> {
      URLOpener opener(co_await asio::this_coro::executor, options(co_await asio::this_coro::executor));
      co_return co_await (opener.*operation)(url);
    }());
  }
  bool canOpen(std::string url) { return call(&URLOpener::canOpenURL, std::move(url)); }
  bool open(std::string url) { return call(&URLOpener::open, std::move(url)); }
  bool openExternal(std::string url) { return call(&URLOpener::openExternal, std::move(url)); }
  bool openWebPage(std::string url) { return call(&URLOpener::openWebPage, std::move(url)); }
};

}  // namespace

TEST(URLOpener, HandsOnlyAllowListedSchemesToXdgOpenThroughArgv) {
  struct Case {
    std::string url;
    bool opened;
  };
  const std::vector<Case> cases{
      {"whatsapp://", true},                     // stored with "://"
      {"WhatsApp://send?text=hi%20there", true},  // schemes compare without case
      {"sms:", true},                            // stored bare
      {"sms://+15550100", true},
      {"x-apple-reminderkit://", true},
      {"slack://", false},                       // not a return app
      {"javascript:alert(1)", false},
      {"http://example.com", false},             // never, even when stored by the user
      {"HTTPS://example.com", false},
      {"file:///etc/passwd", false},
      {"whatsapp://\n--help", false},            // control characters never reach a program
      {"whatsapp://\tx", false},
      {"whatsapp", false},                       // a bare word is not a URL
      {"-whatsapp://", false},
      {"1abc://", false},
      {"", false},
      {"://", false},
  };
  for (const auto& c : cases) {
    Fixture f;
    EXPECT_EQ(f.open(c.url), c.opened) << c.url;
    if (c.opened) {
      ASSERT_EQ(f.launcher->runs.size(), 1u) << c.url;
      EXPECT_EQ(f.launcher->runs[0], (std::vector<std::string>{"/usr/bin/xdg-open", c.url})) << c.url;
      EXPECT_EQ(f.launcher->lastTimeout, URLOpener::xdgOpenTimeout);
    } else {
      EXPECT_TRUE(f.launcher->runs.empty()) << c.url;
    }
    EXPECT_TRUE(f.launcher->starts.empty()) << c.url;
  }
}

TEST(URLOpener, SuccessIsXdgOpenEndingWithStatusZeroInTime) {
  Fixture f;
  f.launcher->status = 4;  // xdg-open: no handler for the scheme
  EXPECT_FALSE(f.open("whatsapp://"));
  f.launcher->status = std::nullopt;  // did not start, or still running at the time-out
  EXPECT_FALSE(f.open("whatsapp://"));
  f.haveXdgOpen = false;
  f.launcher->status = 0;
  f.launcher->runs.clear();
  EXPECT_FALSE(f.open("whatsapp://"));
  EXPECT_TRUE(f.launcher->runs.empty());
}

TEST(URLOpener, OpensAWebURLWithAHostInTheBrowserAndNothingElse) {
  struct Case {
    std::string url;
    bool opened;
  };
  const std::vector<Case> cases{
      {"https://example.com", true},
      {"http://example.com/a/b?c=d#e", true},
      {"HTTPS://Example.COM/path", true},
      {"https://user@example.com:8443/", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://[::1]:8080/x", true},
      {"https://example.com:/x", false},  // an empty port
      {"https://example.com:99999999/", false},
      {"https:///path", false},  // no host
      {"https:example.com", false},
      {"https://", false},
      {"//example.com/path", false},  // relative
      {"/path/only", false},
      {"example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"JavaScript://example.com/%0Aalert(1)", false},
      {"ftp://example.com", false},
      {"https://exa mple.com", false},  // a space
      {"https://example.com/\n--help", false},
      {"https://example.com/\x01", false},
      {"https://exa<mple.com", false},
      {"", false},
  };
  for (const auto& c : cases) {
    Fixture f;
    EXPECT_EQ(f.openExternal(c.url), c.opened) << c.url;
    if (c.opened) {
      EXPECT_EQ(f.launcher->runs, (std::vector<std::vector<std::string>>{{"/usr/bin/xdg-open", c.url}})) << c.url;
      EXPECT_EQ(f.launcher->lastTimeout, URLOpener::xdgOpenTimeout);
    } else {
      EXPECT_TRUE(f.launcher->runs.empty()) << c.url;
    }
    EXPECT_TRUE(f.launcher->starts.empty()) << c.url;
    // The app's own opener still hands no web address on.
    if (c.opened) EXPECT_FALSE(f.open(c.url)) << c.url;
  }
}

TEST(URLOpener, AWebURLIsOpenedOnlyWhenXdgOpenSucceeds) {
  Fixture f;
  f.launcher->status = 3;
  EXPECT_FALSE(f.openExternal("https://example.com"));
  f.launcher->status = std::nullopt;  // did not start, or still running at the time-out
  EXPECT_FALSE(f.openExternal("https://example.com"));
  f.launcher->status = 0;
  EXPECT_TRUE(f.openExternal("https://example.com"));
  EXPECT_EQ(f.launcher->runs.size(), 3u);
  f.haveXdgOpen = false;
  EXPECT_FALSE(f.openExternal("https://example.com"));
  EXPECT_EQ(f.launcher->runs.size(), 3u);
}

TEST(URLOpener, AWebPageOpensOnlyWhenItIsAnHTTPSPageOfTheTable) {
  struct Case {
    std::string url;
    bool opened;
  };
  const std::vector<Case> cases{
      {"https://platform.openai.com/api-keys", true},
      {"https://example.org/privacy", true},
      {"http://platform.openai.com/api-keys", false},  // the same page without TLS
      {"http://example.org/privacy", false},
      {"https://platform.openai.com/api-keys/", false},  // not exactly the page
      {"https://platform.openai.com/api-keys?x=1", false},
      {"HTTPS://platform.openai.com/api-keys", false},
      {"https://example.org/terms", false},
      {"https://evil.example/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    Fixture f;
    EXPECT_EQ(f.openWebPage(c.url), c.opened) << c.url;
    EXPECT_EQ(f.launcher->runs.size(), c.opened ? 1u : 0u) << c.url;
    if (c.opened) EXPECT_EQ(f.launcher->runs[0], (std::vector<std::string>{"/usr/bin/xdg-open", c.url}));
  }
  Fixture none;  // an opener without a table shows no page
  none.webPages.clear();
  EXPECT_FALSE(none.openWebPage("https://platform.openai.com/api-keys"));
  EXPECT_TRUE(none.launcher->runs.empty());
  Fixture failing;
  failing.launcher->status = 1;
  EXPECT_FALSE(failing.openWebPage("https://platform.openai.com/api-keys"));
}

TEST(URLOpener, AnOrvaleURLGoesToTheRunningAppOrStartsIt) {
  Fixture f;
  const auto socket = f.home.path() / std::string(URLScheme::socketName);
  {
    FakeAppSocket app(socket, "OK");
    EXPECT_TRUE(f.open("orvale://settings"));
    EXPECT_EQ(app.received, "orvale://settings\n");
  }
  ::unlink(socket.c_str());
  {
    FakeAppSocket app(socket, "error: unknown");
    EXPECT_FALSE(f.open("orvale://settings"));  // the app said no
  }
  ::unlink(socket.c_str());
  EXPECT_TRUE(f.open("orvale://history"));  // nobody listens: the app is started with the URL
  ASSERT_EQ(f.launcher->starts.size(), 1u);
  EXPECT_EQ(f.launcher->starts[0], (std::vector<std::string>{"/opt/orvale/bin/orvale", "--open-url", "orvale://history"}));
  EXPECT_FALSE(f.open("orvale:history"));  // not a URL the app takes: nothing started for it
  EXPECT_EQ(f.launcher->starts.size(), 1u);
  f.launcher->startWorks = false;
  EXPECT_FALSE(f.open("orvale://history"));
  EXPECT_TRUE(f.launcher->runs.empty());
  EXPECT_FALSE(f.open(std::string("orvale://") + std::string(URLScheme::maxLineBytes, 'a')));  // too long for the line
}

// What the keyboard asks while it waits for the app: is anything listening on its socket?
TEST(URLOpener, TheAppsSocketRefusesOnlyWhenNoAppListens) {
  TempHome home = TempHome::forSockets();  // a build folder deep enough would not fit the socket's path
  const auto socket = home.path() / std::string(URLScheme::socketName);
  EXPECT_TRUE(appSocketRefuses(socket));  // no socket at all: the app ended cleanly or never ran
  {
    FakeAppSocket app(socket, "OK");
    EXPECT_FALSE(appSocketRefuses(socket));
  }
  ASSERT_TRUE(fs::exists(socket));  // what a killed app leaves behind: a socket nobody listens on
  EXPECT_TRUE(appSocketRefuses(socket));
  EXPECT_FALSE(appSocketRefuses(home.path() / std::string(200, 'x')));  // cannot be told
}

// The real launcher against a stand-in xdg-open: argv arrives word for word, the exit status
// decides, and a program that hangs is given up on at the time-out.
TEST(URLOpener, SpawnLauncherPassesArgvVerbatimAndGivesUpAtTheTimeOut) {
  TempHome home = TempHome::forSockets();
  auto script = home.path() / "fake-open";
  auto record = home.path() / "argv.txt";
  {
    std::ofstream s(script);
    s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record.string() << "'; done\n"
      << "case \"$1\" in hang*) sleep 5;; fail*) exit 3;; esac\nexit 0\n";
  }
  ::chmod(script.c_str(), 0700);
  auto run = [&](std::string arg, Clock::Duration timeout) {
    return runAsync([&, arg]() -> asio::awaitable<std::optional<int>> {
      SpawnLauncher launcher(co_await asio::this_coro::executor);
      std::vector<std::string> argv{script.string(), arg};
      co_return co_await launcher.run(argv, timeout);
    }());
  };
  EXPECT_EQ(run("whatsapp://send?text=$(touch pwned); echo `id`", std::chrono::seconds(10)), 0);
  EXPECT_EQ(run("fail://", std::chrono::seconds(10)), 3);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run("hang://", std::chrono::milliseconds(300)), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  std::ifstream in(record);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "whatsapp://send?text=$(touch pwned); echo `id`");
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_EQ(runAsync([]() -> asio::awaitable<std::optional<int>> {
              SpawnLauncher launcher(co_await asio::this_coro::executor);
              std::vector<std::string> argv{"/nonexistent/xdg-open", "sms:"};
              std::chrono::seconds timeout(1);
              co_return co_await launcher.run(argv, timeout);
            }()),
            std::nullopt);
}

TEST(URLOpener, CanOpenAnAllowListedSchemeOnlyWhenTheDesktopHasAHandler) {
  using Output = ProgramLauncher::Output;
  struct Case {
    const char* what;
    std::string url;
    std::optional<Output> handler;
    bool xdg;
    bool expected;
    bool asks;
  };
  const std::vector<Case> cases = {
      {"a handler", "WhatsApp://send", Output{0, "whatsapp.desktop\n"}, true, true, true},
      {"no handler", "sms://", Output{0, "\n"}, true, false, true},
      {"the query fails", "sms://", Output{1, ""}, true, false, true},
      {"the query never ends", "sms://", std::nullopt, true, false, true},
      {"not on the allow-list", "telegram://", Output{0, "telegram.desktop"}, true, false, false},
      {"never handed on", "https://example.com", Output{0, "firefox.desktop"}, true, false, false},
      {"this app's own scheme", "orvale://record", Output{0, "orvale.desktop"}, true, false, false},
      {"no xdg-mime", "sms://", Output{0, "sms.desktop"}, false, false, false},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.launcher->handler = c.handler;
    f.haveXdgOpen = c.xdg;
    EXPECT_EQ(f.canOpen(c.url), c.expected) << c.what;
    ASSERT_EQ(f.launcher->queries.size(), c.asks ? 1u : 0u) << c.what;
    if (c.asks) {
      const std::string scheme = c.url.substr(0, c.url.find(':'));
      std::string lower = scheme;
      for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(f.launcher->queries[0],
                (std::vector<std::string>{"/usr/bin/xdg-mime", "query", "default", "x-scheme-handler/" + lower}))
          << c.what;
    }
    EXPECT_TRUE(f.launcher->runs.empty()) << c.what;  // asking opens nothing
  }
}

TEST(URLOpener, SpawnLauncherReadsAProgramsOutput) {
  auto run = [](std::vector<std::string> argv, Clock::Duration timeout) {
    return runAsync([argv, timeout]() -> asio::awaitable<std::optional<ProgramLauncher::Output>> {
      SpawnLauncher launcher(co_await asio::this_coro::executor);
      co_return co_await launcher.runForOutput(argv, timeout);
    }());
  };
  auto echoed = run({"/bin/echo", "x-scheme-handler/$(id)"}, std::chrono::seconds(10));
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->status, 0);
  EXPECT_EQ(echoed->text, "x-scheme-handler/$(id)\n");
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(run({"/bin/sleep", "5"}, std::chrono::milliseconds(300)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_FALSE(run({"/nonexistent/xdg-mime"}, std::chrono::seconds(1)));
}

TEST(URLOpener, ShowsOnlyTheAppsOwnLoopbackPageAndDoesNotWaitForTheBrowser) {
  Fixture f;
  asio::io_context io;
  URLOpener opener(io.get_executor(), f.options(io.get_executor()));
  const std::string page = "http://127.0.0.1:41234/?token=" + std::string(64, 'a');
  EXPECT_TRUE(opener.openAppPage(page));
  for (const std::string refused : {"http://127.0.0.1:41234@example.com/", "http://127.0.0.1.example.com/",
                                    "https://127.0.0.1:41234/", "http://localhost:41234/", "http://127.0.0.1:/",
                                    "http://127.0.0.1:41234/\n--help", "whatsapp://"})
    EXPECT_FALSE(opener.openAppPage(refused)) << refused;
  EXPECT_EQ(f.launcher->starts, (std::vector<std::vector<std::string>>{{"/usr/bin/xdg-open", page}}));
  EXPECT_TRUE(f.launcher->runs.empty());
  f.desktop = false;  // nothing to show it on: xdg-open would only complain
  EXPECT_FALSE(opener.openAppPage(page));
  f.desktop = true;
  f.haveXdgOpen = false;
  EXPECT_FALSE(opener.openAppPage(page));
  EXPECT_EQ(f.launcher->starts.size(), 1u);
}

TEST(URLOpener, ThePagesOpenerWritesToItsCallerNeverToTheTerminal) {
  TempHome home;
  const fs::path script = home.path() / "opener";
  struct Case {
    const char* what;
    std::string body;
    std::optional<int> status;
    std::string output;
  };
  const Case cases[] = {
      {"fails", "echo \"xdg-open: no method available for opening '$1'\" >&2; echo more; exit 3", 3,
       "xdg-open: no method available for opening 'http://127.0.0.1:1/?token=t'\nmore\n"},
      {"hands over", "exit 0", 0, ""},
      // A browser started in the foreground: the caller hears at the time-out, and nothing
      // of what it writes later is lost on the terminal either.
      {"stays", "echo started; exec sleep 3", std::nullopt, "started\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(script) << "#!/bin/sh\n" << c.body << "\n";
    fs::permissions(script, fs::perms::owner_all);
    asio::io_context io;
    URLOpener::Options o;
    o.container = home.path();
    o.hasDesktop = [] { return true; };
    o.findProgram = [&](std::string_view) -> std::optional<fs::path> { return script; };
    o.timeout = std::chrono::milliseconds(500);
    URLOpener opener(io.get_executor(), o);
    std::optional<std::pair<std::optional<int>, std::string>> heard;
    ASSERT_TRUE(opener.openAppPage("http://127.0.0.1:1/?token=t", [&](std::optional<int> status, std::string output) {
      heard.emplace(status, std::move(output));
    }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!heard && std::chrono::steady_clock::now() < deadline) io.run_one_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->first, c.status);
    EXPECT_EQ(heard->second, c.output);
  }
}
