// The second process of the cross-process defaults and notification tests.
//   platform_test_child answer HOME
//   platform_test_child append HOME COUNT
//   platform_test_child paste HOME COUNT SIZE
//   platform_test_child request HOME SUITE URL NOTIFICATION [KEY=VALUE | ?KEY]...
//   platform_test_child keychain HOME ACCOUNT
//   platform_test_child broadcast HOME SUITE STARTED STOPPED REQUEST COMPLETE ACTIVE_KEY TIME_KEY TEXT_KEY=TEXT [KEY=VALUE]...
//     (a screen broadcast answering at once: BroadcastExtensionChild.h)
//   platform_test_child exit-busy HOME | exit-endless HOME   (the end of a process with shared work)
// Exit status 0 on success, 2 on bad arguments, 3 when it timed out, 4 on an error.

#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/store/Keychain.h"
#include "platform/MainLoop.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/ShutdownAtExit.h"
#include "platform/desktop/URLOpener.h"
#include "platform/store/UserDefaults.h"
#include "platform/testchild/BroadcastExtensionChild.h"
#include "platform/testchild/ChildItems.h"
#include "platform/testchild/TestChildProtocol.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <unistd.h>

#include <chrono>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <optional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

using namespace orvale::platform;
using namespace orvale::platform::testchild;
namespace asio = boost::asio;

namespace {

std::string key(std::string_view k) { return std::string(k); }

int answer(const ContainerPaths& paths) {
  auto defaults = UserDefaults::suite(paths, kSuiteName);
  asio::io_context ctx;
  auto guard = asio::make_work_guard(ctx);
  auto center = DarwinNotificationCenter::forAppGroup(paths, kSuiteName, ctx.get_executor());
  bool done = false;
  center->addObserver(key(kRequest), [&] {
    std::string items;
    for (const auto& item : defaults.stringArrayForKey(key(kRequestItems)).value_or(std::vector<std::string>{}))
      items += (items.empty() ? "" : ",") + item;
    auto when = defaults.dateForKey(key(kRequestWhen));
    std::string reply = defaults.stringForKey(key(kRequestText)).value_or("<none>") + "|" +
                        std::to_string(defaults.integerForKey(key(kRequestCount)) * 2) + "|" + items + "|" +
                        (defaults.boolForKey(key(kRequestFlag)) ? "on" : "off") + "|" +
                        (when ? std::to_string(static_cast<long long>(secondsSinceReferenceDate(*when))) : "undated");
    defaults.set(reply, key(kAnswerKey));
    defaults.set(static_cast<std::int64_t>(::getpid()), key(kAnswerPid));
    defaults.synchronize();
    center->post(key(kReply));
    done = true;
  });
  center->post(key(kReady));
  auto deadline = std::chrono::steady_clock::now() + kChildLimit;
  while (!done && std::chrono::steady_clock::now() < deadline) ctx.run_one_for(std::chrono::milliseconds(50));
  return done ? 0 : 3;
}

int append(const ContainerPaths& paths, int count) {
  auto defaults = UserDefaults::suite(paths, kSuiteName);
  defaults.set(true, key(kAppendReady));
  auto deadline = std::chrono::steady_clock::now() + kChildLimit;
  while (!defaults.boolForKey(key(kAppendGo))) {
    if (std::chrono::steady_clock::now() > deadline) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int i = 0; i < count; ++i) {
    defaults.update(key(kAppendLog), [i](std::optional<PropertyListValue> v) -> std::optional<PropertyListValue> {
      PropertyListValue::Array a = v && v->isArray() ? std::move(*v->asArray()) : PropertyListValue::Array{};
      a.emplace_back("child-" + std::to_string(i));
      return a;
    });
  }
  return 0;
}

int paste(const ContainerPaths& paths, int count, std::size_t size) {
  auto defaults = UserDefaults::suite(paths, kSuiteName);
  auto board = Pasteboard::inAppGroup(paths, kSuiteName);
  const std::string text(size, 'c');
  defaults.set(true, key(kAppendReady));
  auto deadline = std::chrono::steady_clock::now() + kChildLimit;
  while (!defaults.boolForKey(key(kAppendGo))) {
    if (std::chrono::steady_clock::now() > deadline) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int i = 0; i < count; ++i)
    if (!board.setString(text)) return 4;
  return 0;
}

// A requester as an app extension is one: writes the request's keys ("true"/"false" as
// Bools, anything else as a string) into SUITE, opens URL through the system's opener, waits
// for NOTIFICATION and prints "KEY=value" for each ?KEY it then reads. Exit status 5 when the
// open failed.
int request(const ContainerPaths& paths, std::string suite, std::string url, std::string notification,
            const std::vector<std::string>& items) {
  auto defaults = UserDefaults::suite(paths, suite);
  std::vector<std::string> reads;
  for (const auto& item : items) {
    if (item.starts_with("?")) {
      reads.push_back(item.substr(1));
      continue;
    }
    if (!writeItem(defaults, item)) return 2;
  }
  defaults.synchronize();
  asio::io_context ctx;
  auto guard = asio::make_work_guard(ctx);
  auto center = DarwinNotificationCenter::forAppGroup(paths, suite, ctx.get_executor());
  bool answered = false;
  center->addObserver(notification, [&answered] { answered = true; });
  URLOpener::Options options;
  options.container = paths.appGroupContainer(suite);
  URLOpener opener(ctx.get_executor(), std::move(options));
  std::optional<bool> opened;
  asio::co_spawn(ctx, [&]() -> asio::awaitable<void> { opened = co_await opener.open(url); }, asio::detached);
  auto deadline = std::chrono::steady_clock::now() + kChildLimit;
  while (!answered && opened != false && std::chrono::steady_clock::now() < deadline) ctx.run_one_for(std::chrono::milliseconds(50));
  if (opened == false) return 5;
  if (!answered) return 3;
  defaults.synchronize();
  for (const auto& key : reads) std::cout << key << "=" << defaults.stringForKey(key).value_or("<none>") << "\n";
  return 0;
}

int addToKeychain(const ContainerPaths& paths, const std::string& account) {
  auto keychain = Keychain::inContainer(paths, kSuiteName, {std::string(kSuiteName)});
  KeychainQuery item;
  item.service = std::string(kKeychainService);
  item.account = account;
  return keychain.add(item, Bytes(account.begin(), account.end())) == errSecSuccess ? 0 : 4;
}

// A static object made after the pool and the main loop, so destroyed before either would be:
// work that outlives `main` and then touches it has run into static destruction.
struct ExitWitness {
  std::atomic<bool> alive{true};
  ~ExitWitness() { alive = false; }
};

ExitWitness& exitWitness() {
  static ExitWitness witness;
  return witness;
}

// Prints what happened; a step that found static objects already going ends the child with 5.
void reportExitStep(const ExitWitness& witness, const char* step) {
  if (!witness.alive.load()) {
    std::puts("ran into destroyed static objects");
    std::fflush(stdout);
    std::_Exit(5);
  }
  std::puts(step);
  std::fflush(stdout);
}

// Returns from main while a job runs on the pool, a timer on it is due, and a handler waits on
// the main loop that is never run: prints "timer fired", "job finished", "leftover dropped".
int exitWhileBusy() {
  auto& pool = sharedPool();
  MainLoop::context();
  auto& witness = exitWitness();
  auto started = std::make_shared<std::promise<void>>();
  auto running = started->get_future();
  asio::post(pool, [&witness, started] {
    started->set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    reportExitStep(witness, "job finished");
  });
  auto timer = std::make_shared<asio::steady_timer>(pool, std::chrono::milliseconds(200));
  timer->async_wait([timer, &witness](boost::system::error_code ec) {
    reportExitStep(witness, ec ? "timer cancelled" : "timer fired");
  });
  struct Leftover {
    const ExitWitness& witness;
    ~Leftover() { reportExitStep(witness, "leftover dropped"); }
  };
  MainLoop::post([leftover = std::make_shared<Leftover>(witness)] { std::puts("leftover run"); });
  running.wait();
  return 0;
}

// A job that queues itself again for ever: the end waits only the grace given.
struct EndlessJob {
  void operator()() const {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    asio::post(sharedPool(), EndlessJob{});
  }
};

int exitWithEndlessWork() {
  asio::post(sharedPool(), EndlessJob{});
  // The end is timed here rather than by the parent, whose figure would include this
  // program's start, which a loaded machine can stretch to seconds.
  const auto start = std::chrono::steady_clock::now();
  endSharedWork(std::chrono::milliseconds(200));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("ended in %lld ms\n", static_cast<long long>(took.count()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ShutdownAtExit shutdownAtExit;
  if (argc < 3) {
    std::cerr << "usage: platform_test_child answer|append|paste|request|keychain|broadcast|exit-busy|exit-endless HOME [...]\n";
    return 2;
  }
  try {
    std::string mode = argv[1];
    ContainerPaths paths{std::filesystem::path(argv[2])};
    if (mode == "answer") return answer(paths);
    if (mode == "append" && argc >= 4) return append(paths, std::stoi(argv[3]));
    if (mode == "paste" && argc >= 5) return paste(paths, std::stoi(argv[3]), std::stoul(argv[4]));
    if (mode == "request" && argc >= 6) return request(paths, argv[3], argv[4], argv[5], std::vector<std::string>(argv + 6, argv + argc));
    if (mode == "keychain" && argc >= 4) return addToKeychain(paths, argv[3]);
    if (mode == "broadcast") return playBroadcastExtension(paths, std::vector<std::string>(argv + 3, argv + argc));
    if (mode == "exit-busy") return exitWhileBusy();
    if (mode == "exit-endless") return exitWithEndlessWork();
    std::cerr << "platform_test_child: unknown mode " << mode << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "platform_test_child: " << e.what() << "\n";
    return 4;
  }
}
