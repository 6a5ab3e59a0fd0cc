// A second keyboard process for the autocorrect tests.
//   keyboard_prediction_child add-word <home> <word>
//       adds the word to the personal dictionary of the app-group suite under <home>.
//   keyboard_prediction_child log-corrections <log-file> <count> <go-file>
//       waits for <go-file> to exist (so both processes start together), logs <count>
//       correction-quality entries ("child <n>" typed), a few at a time, waits for them to
//       be saved and exits.

#include "core/Constants.h"
#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/prediction/AutocorrectHistoryService.h"
#include "keyboard/prediction/CorrectionQualityLogService.h"
#include "platform/Clock.h"
#include "platform/store/Containers.h"
#include "platform/MainLoop.h"
#include "platform/ShutdownAtExit.h"
#include "platform/store/UserDefaults.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using namespace orvale;
namespace fs = std::filesystem;

namespace {

keyboard::KeyboardLogWriter& quietLog() {
  static keyboard::KeyboardLogWriter log([] { return std::optional<fs::path>(); }, platform::Clock::system(),
                                        platform::sharedPool().get_executor());
  return log;
}

int addWord(const fs::path& home, const std::string& word) {
  auto suite = std::make_shared<platform::UserDefaults>(
      platform::UserDefaults::suite(platform::ContainerPaths(home), Constants::appGroupIdentifier));
  boost::asio::io_context loop;
  keyboard::AutocorrectHistoryService service(suite, platform::Clock::system(), quietLog(), loop.get_executor());
  boost::asio::co_spawn(loop, service.addToPersonalDictionary(word), boost::asio::detached);
  loop.run();
  return keyboard::AutocorrectHistoryService::isInPersonalDictionary(suite.get(), word) ? 0 : 4;
}

int logCorrections(const fs::path& file, int count, const fs::path& go) {
  keyboard::CorrectionQualityLogService service(file, quietLog(), platform::sharedPool().get_executor());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(go)) {
    if (std::chrono::steady_clock::now() > deadline) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int i = 0; i < count; ++i) {
    CorrectionQualityEntry entry;
    entry.timestamp = std::chrono::system_clock::now();
    entry.originalWord = "child " + std::to_string(i);
    entry.correctedWord = "corrected";
    entry.language = "en";
    service.log(std::move(entry));
    if (i % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  service.flush();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvale::platform::ShutdownAtExit shutdownAtExit;
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "add-word" && argc == 4) return addWord(argv[2], argv[3]);
  if (command == "log-corrections" && argc == 5) return logCorrections(argv[2], std::atoi(argv[3]), argv[4]);
  std::fprintf(stderr,
               "usage: %s add-word <home> <word>\n"
               "       %s log-corrections <log-file> <count> <go-file>\n",
               argv[0], argv[0]);
  return 2;
}
