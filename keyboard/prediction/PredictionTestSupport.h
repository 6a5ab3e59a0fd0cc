#pragma once
// What the prediction services' tests share: a temporary home whose app-group suite and
// shared log the services use, a manual clock, and a loop on its own thread to run them on;
// and the installed dictionaries, loaded once per test program.

#include "core/models/LogEntry.h"
#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/prediction/AppGroupDefaults.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/store/Containers.h"
#include "platform/MainLoop.h"
#include "platform/spelling/TextChecker.h"
#include "platform/store/UserDefaults.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <boost/asio/thread_pool.hpp>

#include <memory>
#include <string>
#include <vector>

namespace orvale::keyboard::testing {

// The installed dictionaries with the shipped word counts and the stems alone (no inflected
// forms: a large dictionary loads in a fraction of the time), each language loaded once for
// the program's tests; for the tests that need real dictionaries but do not measure how the
// guesses rank.
inline platform::HunspellTextChecker& installedDictionaryStems() {
  static platform::HunspellTextChecker checker(
      platform::HunspellTextChecker::defaultDictionaryFolder(),
      [](std::string_view code) { return platform::Bundle::main().url(code, "tsv", "keyboard/wordfreq"); },
      platform::sharedPool().get_executor(), platform::HunspellTextChecker::FormBudget::stemsOnly());
  return checker;
}

struct PredictionTestBase {
  orvale::testing::TempHome home;
  platform::ManualClock clock;
  boost::asio::thread_pool logPool{1};
  KeyboardLogWriter log{[this] { return std::optional(container()); }, clock, logPool.get_executor()};
  std::shared_ptr<AppGroupDefaults> defaults = std::make_shared<AppGroupDefaults>(home.paths());
  orvale::testing::TestLoop loop;

  std::filesystem::path container() const {
    return home.paths().appGroupContainer(AppGroupDefaults::kSuiteName);
  }
  platform::UserDefaults& suite() { return *defaults->open(); }

  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return loop.start(std::move(op)).get();
  }

  // The messages written to the shared log in one category, in order.
  std::vector<std::string> logMessages(const std::string& category) {
    log.flush();
    std::vector<std::string> out;
    auto bytes = platform::readFileBytes(container() / "orvale_logs.jsonl");
    if (!bytes) return out;
    std::string text(bytes->begin(), bytes->end());
    std::size_t start = 0;
    while (start < text.size()) {
      auto end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (auto entry = LogEntry::decodeLine(std::string_view(text).substr(start, end - start)); entry && entry->category == category)
        out.push_back(entry->message);
      start = end + 1;
    }
    return out;
  }
};

}  // namespace orvale::keyboard::testing
