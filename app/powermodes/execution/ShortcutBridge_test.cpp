/*
 * Checks the run URLs, then the life of waiting runs: their callbacks, unknown ids, time-outs and
 * refused opens. Most tests use a fixture with a fake desktop and a hand-driven clock, start a run
 * as a future, feed a callback straight to dispatch and drive the loop until the future is ready.
 * The last test replaces the fakes with real child processes, a socket server and the app's
 * router, so a callback travels the whole way back to the bridge. Futures are checked for
 * readiness before get, because a blocked get would also stop the loop that has to fulfil them.
 */
#include "app/powermodes/execution/ShortcutBridge.h"

#include "app/powermodes/execution/PowerModeTestSupport.h"
#include "app/navigation/URLSchemeRouter.h"
#include "app/startup/URLSchemeServer.h"
#include "tests/support/OrvaleProcess.h"
#include "tests/support/ScopedEnvironment.h"

#include <algorithm>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvale {
namespace {

using testing::PowerModeHome;
using ShortcutKind = ShortcutBridge::ShortcutError::Kind;

// Uses up the future, so it can be called once per run. A run that succeeded gives nullopt, and an
// exception of another type passes through and fails the test.
std::optional<ShortcutKind> failureOf(std::future<std::optional<std::string>>& f) {
  try {
    f.get();
  } catch (const ShortcutBridge::ShortcutError& e) {
    return e.kind();
  }
  return std::nullopt;
}

// Compares whole strings, so the order of parameters and the exact escapes are fixed too, not just
// their decoded meaning.
TEST(ShortcutBridge, TheRunURLsAreBuiltPieceByPiece) {
  const std::string id = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
  EXPECT_EQ(ShortcutBridge::callbackRunURL("My Shortcut", std::nullopt, id),
            "shortcuts://x-callback-url/run-shortcut?name=My%20Shortcut"
            "&x-success=orvale://shortcut-result?id=" + id + "%26result%3D[[output]]"
            "&x-cancel=orvale://shortcut-result?id=" + id + "%26cancelled%3D1"
            "&x-error=orvale://shortcut-result?id=" + id + "%26error%3D[[errorMessage]]");
  // A name or input with "&" and "=" cannot add parameters of its own.
  EXPECT_THAT(ShortcutBridge::callbackRunURL("a&b=c", std::string("x&input=file"), id),
              ::testing::StartsWith("shortcuts://x-callback-url/run-shortcut?name=a%26b%3Dc&input=text&text=x%26input%3Dfile&x-success="));
  EXPECT_EQ(ShortcutBridge::plainRunURL("Log It", std::string("two words")),
            "shortcuts://run-shortcut?name=Log%20It&input=text&text=two%20words");
  EXPECT_EQ(ShortcutBridge::plainRunURL("Log It", std::nullopt), "shortcuts://run-shortcut?name=Log%20It");
  // Each x- value, decoded, is the callback address with one more item.
  auto parsed = URLComponents::parse(ShortcutBridge::callbackRunURL("S", std::nullopt, id));
  // Parsing undoes one level of escaping: %26result%3D becomes &result=, while the id's own ? and
  // = were never escaped.
  EXPECT_EQ(parsed.value("x-success"), "orvale://shortcut-result?id=" + id + "&result=[[output]]");
  EXPECT_EQ(parsed.value("x-cancel"), "orvale://shortcut-result?id=" + id + "&cancelled=1");
  EXPECT_EQ(parsed.value("x-error"), "orvale://shortcut-result?id=" + id + "&error=[[errorMessage]]");
}

// The order of members matters: bridge is made from home, so home must be built first and is
// destroyed last.
struct BridgeFixture {
  PowerModeHome home;
  std::shared_ptr<ShortcutBridge> bridge = home.bridge();
  std::future<std::optional<std::string>> startWaiting(std::string name = "Morning") {
    auto f = boost::asio::co_spawn(home.loop, bridge->runShortcutWithCallback(std::move(name), std::nullopt),
                                   boost::asio::use_future);
    // Gives the loop turns to get past the handler query, store the entry and ask for the open;
    // without them the tests would look for an id before it exists.
    home.settle(5);
    return f;
  }
  // The id of the run the desktop was asked to open.
  std::string openedId(std::size_t run = 0) {
    // Item 1 of the recorded command is the run URL, after the program. Its x-success value is a
    // URL in its own right and is parsed again to reach the id. With no such run, at throws
    // instead of reading past the end.
    auto url = URLComponents::parse(home.desktop->opened.at(run).at(1));
    auto success = URLComponents::parse(*url.value("x-success"));
    return *success.value("id");
  }
  // Calls dispatch directly, bypassing the signal and the router, so the returned bool tells
  // whether a bridge took the callback.
  bool callback(const std::string& query) {
    return home.callbacks->dispatch(URLComponents::parse("orvale://shortcut-result?" + query));
  }
};

// Each case gets a fresh fixture, so no entry or recorded command carries over. The clock is not
// moved between start and callback, which leaves the callback to end the wait.
TEST(ShortcutBridge, EachCallbackEndsItsWaitAtOnce) {
  struct Case {
    const char* name;
    std::string items;
    std::optional<std::string> text;
    std::optional<ShortcutKind> failure;
  };
  const std::vector<Case> cases = {
      {"result", "&result=Good%20morning", "Good morning", std::nullopt},
      {"cancelled", "&cancelled=1", std::nullopt, ShortcutKind::cancelled},
      {"error", "&error=It%20broke", std::nullopt, ShortcutKind::resultNotReceived},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeFixture f;
    auto wait = f.startWaiting();
    ASSERT_EQ(f.bridge->pendingCallbackIds().size(), 1u);
    const auto id = f.openedId();
    // The id sent to the desktop must be the very key the bridge stored, or no answer could find
    // its run.
    EXPECT_EQ(id, f.bridge->pendingCallbackIds()[0]);
    // Ids are upper case, and the map compares them exactly, so a handler must return the id
    // unchanged.
    EXPECT_EQ(id, platform::text::uppercased(id));
    EXPECT_TRUE(f.callback("id=" + id + c.items));
    ASSERT_TRUE(f.home.drive(wait));
    if (c.failure) {
      EXPECT_EQ(failureOf(wait), c.failure);
    } else {
      EXPECT_EQ(wait.get(), c.text);
    }
    // The entry has to be gone after a failure as well as after a result.
    EXPECT_TRUE(f.bridge->pendingCallbackIds().empty());
  }
}

// Two runs wait on one bridge, so an answer must be matched by id and not by order of start.
TEST(ShortcutBridge, OnlyAWaitedIdResumesARun) {
  BridgeFixture f;
  auto first = f.startWaiting("One");
  auto second = f.startWaiting("Two");
  ASSERT_EQ(f.bridge->pendingCallbackIds().size(), 2u);
  EXPECT_NE(f.openedId(0), f.openedId(1));
  // An unknown id and a missing id are both refused, and neither may disturb the two waiting runs.
  EXPECT_FALSE(f.callback("id=NOT-A-RUN&result=x"));
  EXPECT_FALSE(f.callback("result=x"));
  EXPECT_THAT(f.home.logged(), ::testing::Contains(testing::powerModeLine(
                                   "PowerMode", LogEntry::LogLevel::warning,
                                   "Shortcut callback dropped: no run waits for id NOT-A-RUN")));
  // The later run is answered first and gets its own text, while the earlier one is still waiting.
  EXPECT_TRUE(f.callback("id=" + f.openedId(1) + "&result=two"));
  ASSERT_TRUE(f.home.drive(second));
  EXPECT_EQ(second.get(), "two");
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // The other run still ends by its time-out.
  ASSERT_TRUE(f.home.drive(first, std::chrono::seconds(1)));
  EXPECT_EQ(failureOf(first), ShortcutKind::timeout);
  EXPECT_TRUE(f.bridge->pendingCallbackIds().empty());
}

// Tests both sides of the limit: at 29 seconds the run still waits, and one more second makes 30
// and ends it.
TEST(ShortcutBridge, AWaitTimesOutAfterThirtySeconds) {
  BridgeFixture f;
  auto wait = f.startWaiting();
  f.home.clock.advance(std::chrono::seconds(29));
  // Lets a timer that fired too early show itself before the check.
  f.home.settle(5);
  EXPECT_EQ(wait.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  f.home.clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(f.home.drive(wait));
  try {
    wait.get();
    // Reached only if the run returns normally, which would otherwise pass unnoticed.
    ADD_FAILURE();
  } catch (const ShortcutBridge::ShortcutError& e) {
    EXPECT_EQ(e.errorDescription(), "Shortcut execution timed out");
  }
}

// A false answer from canOpenURL ends the run before its entry is stored and before the open is
// asked, so the only trace left is one handler query.
TEST(ShortcutBridge, WithoutAHandlerNothingIsStoredOrOpened) {
  BridgeFixture f;
  f.home.desktop->handler = "";
  auto wait = f.startWaiting();
  ASSERT_TRUE(f.home.drive(wait));
  EXPECT_EQ(failureOf(wait), ShortcutKind::cannotOpenURL);
  EXPECT_TRUE(f.bridge->pendingCallbackIds().empty());
  EXPECT_TRUE(f.home.desktop->opened.empty());
  ASSERT_EQ(f.home.desktop->queries.size(), 1u);
  EXPECT_EQ(f.home.desktop->queries[0],
            (std::vector<std::string>{"/opt/bin/xdg-mime", "query", "default", "x-scheme-handler/shortcuts"}));
  // A handler that refuses the hand-over ends the wait at once too.
  f.home.desktop->handler = "runner.desktop";
  // This time the query succeeds and the entry is stored. The failed open then makes the detached
  // coroutine remove the entry and resolve the run, so no time-out is needed.
  f.home.desktop->openStatus = 4;
  auto refused = f.startWaiting();
  ASSERT_TRUE(f.home.drive(refused));
  EXPECT_EQ(failureOf(refused), ShortcutKind::cannotOpenURL);
  EXPECT_TRUE(f.bridge->pendingCallbackIds().empty());
  // An empty name is refused before anything is asked.
  auto empty = boost::asio::co_spawn(f.home.loop, f.bridge->run("", std::nullopt, true), boost::asio::use_future);
  // Goes through run, since the two methods behind it do not check the name.
  ASSERT_TRUE(f.home.drive(empty));
  EXPECT_EQ(failureOf(empty), ShortcutKind::shortcutNameEmpty);
}

// A Shortcuts handler in another process: the desktop's "shortcuts" handler is a stand-in
// `xdg-open` that answers, as the Shortcuts app would, by running `orvale --open-url` with the
// run's callback; the app's socket takes it and its URL router hands it to the waiting bridge.
TEST(ShortcutBridgeAcrossProcesses, TheHandlersCallbackEndsTheWaitAtOnce) {
  namespace fs = std::filesystem;
  auto home = testing::TempHome::forSockets();
  const fs::path container = home.paths().appGroupContainer(Constants::appGroupIdentifier);
  home.paths().ensureAppGroupFolders(Constants::appGroupIdentifier);
  const fs::path stubs = home.path() / "stub-bin";
  fs::create_directories(stubs);
  const fs::path modeFile = home.path() / "answer";
  auto script = [&](const std::string& name, const std::string& body) {
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable and started.
    std::ofstream(stubs / name) << "#!/bin/sh\n" << body;
    fs::permissions(stubs / name, fs::perms::owner_all);
  };
  // Any handler name will do here; it makes canOpenURL report that the scheme can be opened.
  script("xdg-mime", "echo shortcuts-runner.desktop\n");
  // Takes the x-success, x-cancel or x-error value, decodes its two escapes and fills in the
  // placeholders, then opens it as the Shortcuts app opens a callback.
  script("xdg-open", "param=\"x-$(cat '" + modeFile.string() + "')\"\n"
                     "value=$(printf '%s' \"$1\" | sed -n \"s/.*[?\\&]$param=\\([^\\&]*\\).*/\\1/p\" | "
                     "sed 's/%26/\\&/g; s/%3D/=/g; s/\\[\\[output\\]\\]/Good%20morning/; s/\\[\\[errorMessage\\]\\]/broke/')\n"
                     "exec '" + testing::OrvaleProcess::program().string() + "' --open-url \"$value\" >/dev/null 2>&1\n");
  // Read before the override below changes PATH. The old value is kept after the stub folder,
  // because the scripts themselves need cat and sed.
  const char* path = std::getenv("PATH");
  // Children inherit these values. The stub folder comes first so its scripts win over installed
  // ones, and ORVALE_HOME points the child program at the same home, and so the same socket, as
  // this test.
  testing::ScopedEnvironment env({{"PATH", stubs.string() + ":" + (path ? path : "/usr/bin:/bin")},
                                  {"ORVALE_HOME", home.path().string()},
                                  {"ORVALE_CLOUD_FOLDER", std::nullopt},
                                  {"DISPLAY", std::nullopt},
                                  {"WAYLAND_DISPLAY", std::nullopt},
                                  {"BROWSER", std::nullopt}});

  // One loop runs the server, the opener and the bridge, so the callback can arrive while the run
  // is suspended.
  boost::asio::io_context loop;
  platform::ManualClock clock;  // never advanced: only the callback can end a wait
  // Kept apart from the process-wide callbacks, so bridges made elsewhere take no part.
  auto callbacks = std::make_shared<ShortcutCallbacks>([](std::string, std::string, LogEntry::LogLevel) {});
  // The socket's URLs go through the app's router, as in the app, which hands a shortcut's
  // callback to the signal the bridges listen to.
  URLRouterServices router;
  router.shortcutResult = callbacks->signal();
  std::vector<std::string> routed;
  router.log = [&routed](std::string message, std::string, LogEntry::LogLevel) { routed.push_back(std::move(message)); };
  const RootState root = RootState::detached();
  // The handler holds root and router by reference, so both are declared earlier and outlive the
  // server.
  URLSchemeServer server(loop.get_executor(), container / std::string(platform::URLScheme::socketName),
                         [&](std::string url) { handleURLScheme(url, root, router); });
  server.start();
  platform::URLOpener::Options o;
  o.container = container;
  o.allowedSchemes = [] { return std::set<std::string>{"shortcuts"}; };
  // Starts real processes, so the two scripts are truly executed.
  o.launcher = std::make_shared<platform::SpawnLauncher>(loop.get_executor());
  ShortcutBridge::Dependencies d;
  d.opener = std::make_shared<platform::URLOpener>(loop.get_executor(), std::move(o));
  d.clock = &clock;
  d.callbacks = callbacks;
  d.log = [](std::string, std::string, LogEntry::LogLevel) {};
  auto bridge = ShortcutBridge::make(std::move(d));

  struct Case {
    const char* answer;
    std::optional<std::string> text;
    std::optional<ShortcutKind> failure;
  };
  // Each answer names the parameter the stub picks. For success it takes x-success, turns
  // %26result%3D[[output]] into &result=Good%20morning and opens that, which the bridge decodes to
  // "Good morning".
  for (const auto& c : {Case{"success", "Good morning", std::nullopt}, Case{"cancel", std::nullopt, ShortcutKind::cancelled},
                        Case{"error", std::nullopt, ShortcutKind::resultNotReceived}}) {
    SCOPED_TRACE(c.answer);
    // Opening truncates the file, so each answer replaces the one before.
    std::ofstream(modeFile) << c.answer;
    auto wait = boost::asio::co_spawn(loop, bridge->runShortcutWithCallback("Morning Routine", std::nullopt), boost::asio::use_future);
    // Measured in real time, because child processes do not follow the manual clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (wait.wait_for(std::chrono::seconds(0)) != std::future_status::ready && std::chrono::steady_clock::now() < deadline) {
      // An io_context that ran out of work stays stopped, and run_for would return at once without
      // this.
      loop.restart();
      loop.run_for(std::chrono::milliseconds(10));
    }
    // Fails after the 20 seconds instead of blocking for ever in get.
    ASSERT_EQ(wait.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    if (c.failure) {
      EXPECT_EQ(failureOf(wait), c.failure);
    } else {
      EXPECT_EQ(wait.get(), c.text);
    }
    EXPECT_TRUE(bridge->pendingCallbackIds().empty());
  }
  // One line per case shows that all three callbacks came through the router and not by a shorter
  // way.
  EXPECT_EQ(std::count(routed.begin(), routed.end(), "Shortcut result received"), 3) << ::testing::PrintToString(routed);
  server.stop();
}

}  // namespace
}  // namespace orvale
