/*
 * Plays the extension's side of a broadcast for a test: it marks itself active in the group's
 * defaults, answers requests with a numbered text, and ends on a stop post or at the time limit.
 * Values are stored before the post that announces them, so whoever is woken can read them at
 * once. It returns 0 after a stop, 2 for unusable arguments and 3 when no stop came in time.
 */
#include "platform/testchild/BroadcastExtensionChild.h"

#include "platform/Clock.h"
#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/store/UserDefaults.h"
#include "platform/testchild/ChildItems.h"
#include "platform/testchild/TestChildProtocol.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <iostream>

namespace orvale::platform::testchild {

int playBroadcastExtension(const ContainerPaths& paths, const std::vector<std::string>& args) {
  if (args.size() < 8) return 2;
  const std::string& suite = args[0];
  const std::string &started = args[1], &stopped = args[2], &request = args[3], &complete = args[4];
  const std::string &activeKey = args[5], &timeKey = args[6];
  const auto eq = args[7].find('=');
  if (eq == std::string::npos) return 2;
  const std::string textKey = args[7].substr(0, eq), text = args[7].substr(eq + 1);

  auto defaults = UserDefaults::suite(paths, suite);
  defaults.set(true, activeKey);
  defaults.set(PropertyListValue(Clock::system().now()), timeKey);
  for (std::size_t i = 8; i < args.size(); ++i)
    if (!writeItem(defaults, args[i])) return 2;
  defaults.synchronize();

  boost::asio::io_context ctx;
  // Without it the context would stop as soon as it had no work, and the loop below would spin
  // without waiting.
  auto guard = boost::asio::make_work_guard(ctx);
  auto center = DarwinNotificationCenter::forAppGroup(paths, suite, ctx.get_executor());
  int answered = 0;
  bool stop = false;
  // Posts of one name in quick succession may arrive as one: one answer serves them all, as
  // the app reads the text when woken.
  center->addObserver(request, [&] {
    // With the text "hello", the third answer is stored as "hello 3", so successive answers
    // differ.
    defaults.set(text + " " + std::to_string(++answered), textKey);
    defaults.set(PropertyListValue(Clock::system().now()), timeKey);
    defaults.synchronize();
    center->post(complete);
  });
  center->addObserver(std::string(kBroadcastStop), [&] { stop = true; });
  center->post(started);  // listening: the app may ask from now on

  // The short waits let the limit be checked even when no post arrives.
  const auto deadline = std::chrono::steady_clock::now() + kChildLimit;
  while (!stop && std::chrono::steady_clock::now() < deadline) ctx.run_one_for(std::chrono::milliseconds(50));
  if (!stop) return 3;
  defaults.set(false, activeKey);
  defaults.synchronize();
  center->post(stopped);
  std::cout << "answered " << answered << "\n";
  return 0;
}

}  // namespace orvale::platform::testchild
