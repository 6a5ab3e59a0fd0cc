// The keyboard's side of the prediction exchanges, as a process of its own for the app's
// cross-process tests: the keyboard's word client and view model over the app group of <home>.
//   keyboard_request_child words <home> <go-file|-> <prefix> <context> [<prefix> <context>]
//       asks for the words of the first prefix; with a second one, waits for <go-file> to exist
//       and asks again. Prints "<n>: <word>,<word>…" for each request, in order.
//   keyboard_request_child sentences <home> <go-file|-> <text> [<text>]
//       asks for sentence predictions with <text> in the field; with a second text, waits for
//       <go-file>, types it and asks again. Prints "shown: <a>|<b>…" for every list of
//       predictions the panel showed, then "error: <message>" when it ended with one.
// A child that has not finished within its limit exits with 3.

#include "core/Constants.h"
#include "core/services/DarwinNotificationManager.h"
#include "keyboard/HostTextField.h"
#include "keyboard/KeyboardViewModel.h"
#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/prediction/AIWordPredictionService.h"
#include "keyboard/prediction/AppGroupDefaults.h"
#include "platform/Clock.h"
#include "platform/store/Containers.h"
#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/MainLoop.h"
#include "platform/ShutdownAtExit.h"
#include "platform/store/UserDefaults.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace orvale;
namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::seconds(20);

std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

// Runs `loop` until `done` holds; false when the limit came first.
bool runUntil(boost::asio::io_context& loop, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    loop.run_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Waits for the test's go file; "-" waits for nothing.
bool waitForGo(boost::asio::io_context& loop, const std::string& go) {
  return go == "-" || runUntil(loop, [&] { return fs::exists(go); });
}

struct Keyboard {
  explicit Keyboard(const fs::path& home) : paths(home) {}
  platform::ContainerPaths paths;
  boost::asio::io_context loop;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard = boost::asio::make_work_guard(loop);
  DarwinNotificationManager notifications{std::shared_ptr<platform::DarwinNotificationCenter>(
      platform::DarwinNotificationCenter::forAppGroup(paths, Constants::appGroupIdentifier, loop.get_executor()))};
};

int words(const fs::path& home, const std::string& go, const std::vector<std::string>& requests) {
  Keyboard k(home);
  keyboard::KeyboardLogWriter log([] { return std::optional<fs::path>(); }, platform::Clock::system(),
                                 platform::sharedPool().get_executor());
  keyboard::AIWordPredictionService service(std::make_shared<keyboard::AppGroupDefaults>(k.paths), k.notifications, log,
                                            platform::Clock::system(), k.loop.get_executor());
  const std::size_t count = requests.size() / 2;
  std::vector<std::optional<std::vector<std::string>>> answers(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && !waitForGo(k.loop, go)) return 3;
    boost::asio::co_spawn(k.loop, service.predict(requests[2 * i], requests[2 * i + 1], std::nullopt, "en"),
                          [&answers, i](std::exception_ptr, std::vector<std::string> w) { answers[i] = std::move(w); });
  }
  const bool done = runUntil(k.loop, [&] {
    for (const auto& a : answers)
      if (!a) return false;
    return true;
  });
  if (!done) return 3;
  for (std::size_t i = 0; i < count; ++i) std::printf("%zu: %s\n", i + 1, joined(*answers[i], ",").c_str());
  return 0;
}

int sentences(const fs::path& home, const std::string& go, const std::vector<std::string>& texts) {
  Keyboard k(home);
  keyboard::KeyboardViewModel::Dependencies d;
  d.sharedDefaults = std::make_shared<platform::UserDefaults>(platform::UserDefaults::suite(k.paths, Constants::appGroupIdentifier));
  d.notifications = &k.notifications;
  d.executor = k.loop.get_executor();
  d.log = [](std::string, std::string, LogEntry::LogLevel) {};
  auto vm = keyboard::KeyboardViewModel::create(d);
  auto field = std::make_shared<keyboard::HostTextField>();
  vm->textDocumentProxy = field;

  std::vector<std::string> shown;
  auto watch = [&] {
    const auto& now = vm->sentencePredictions.get();
    if (!now.empty() && (shown.empty() || shown.back() != joined(now, "|"))) shown.push_back(joined(now, "|"));
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0 && !runUntil(k.loop, [&] { watch(); return go == "-" || fs::exists(go); })) return 3;
    field->setText(texts[i]);
    vm->requestSentencePredictions();
  }
  if (!runUntil(k.loop, [&] { watch(); return !vm->isLoadingSentencePredictions.get(); })) return 3;
  // A reader whose request was replaced ends at its next poll, before the view model goes.
  const auto settle = std::chrono::steady_clock::now() + 3 * keyboard::KeyboardViewModel::kPredictionPollInterval;
  runUntil(k.loop, [&] { watch(); return std::chrono::steady_clock::now() > settle; });
  for (const auto& s : shown) std::printf("shown: %s\n", s.c_str());
  if (auto error = vm->sentencePredictionError.get()) std::printf("error: %s\n", error->c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvale::platform::ShutdownAtExit shutdownAtExit;
  const std::string command = argc > 1 ? argv[1] : "";
  std::vector<std::string> rest(argv + std::min(argc, 4), argv + argc);
  if (command == "words" && argc >= 6 && rest.size() % 2 == 0) return words(argv[2], argv[3], rest);
  if (command == "sentences" && argc >= 5) return sentences(argv[2], argv[3], rest);
  std::fprintf(stderr,
               "usage: %s words <home> <go-file|-> <prefix> <context> [<prefix> <context>]\n"
               "       %s sentences <home> <go-file|-> <text> [<text>]\n",
               argv[0], argv[0]);
  return 2;
}
