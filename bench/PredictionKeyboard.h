/*
 * Builds a prediction engine from the bottom up: folder and paths first, then clock, loop and log,
 * then the shared defaults and the sources, and the engine last. Members are handed to later ones,
 * so declaration order is also the order of dependency, and destruction goes back the other way.
 * Asynchronous work on the keyboard's loop advances when the benchmark drives it, which runHere
 * does from the calling thread. The Hunspell checker is shared by all keyboards in the process,
 * while the folder belongs to one.
 */
#pragma once
// The keyboard's prediction engine and every source it asks, as the keyboard process builds
// them, over a throw-away home and a loop of their own; for the prediction benchmarks. The
// installed Hunspell dictionaries with the shipped word counts are loaded once per program.

#include "core/services/DarwinNotificationManager.h"
#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/prediction/AIWordPredictionService.h"
#include "keyboard/prediction/AppGroupDefaults.h"
#include "keyboard/prediction/ContextAwarePredictions.h"
#include "keyboard/prediction/MultiLanguageSpellChecker.h"
#include "keyboard/prediction/NGramPredictor.h"
#include "keyboard/prediction/PredictionEngine.h"
#include "keyboard/prediction/PredictionFeedback.h"
#include "keyboard/prediction/SessionRecencyTracker.h"
#include "keyboard/prediction/TextCheckerCompletions.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/spelling/TextChecker.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace orvale::bench {

// Runs `op` on `io` from this thread until it is done.
template <class T>
T runHere(boost::asio::io_context& io, boost::asio::awaitable<T> op) {
  // The future carries the coroutine's result, or its exception, out of the loop.
  auto f = boost::asio::co_spawn(io, std::move(op), boost::asio::use_future);
  // A loop that ran out of work stays stopped, and run_one() would then return without running a
  // handler. Restarting makes repeated calls on one `io` work.
  io.restart();
  while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io.run_one();
  // An exception thrown inside `op` is rethrown here to the caller.
  return f.get();
}

// The local static is built on the first call and lives until the program exits, so a first call
// inside a timed loop would include the loading. The lambda maps a language code to its word
// counts: "en" asks the bundle for en.tsv in keyboard/wordfreq.
inline platform::HunspellTextChecker& installedHunspell() {
  static platform::HunspellTextChecker checker(
      platform::HunspellTextChecker::defaultDictionaryFolder(),
      [](std::string_view code) { return platform::Bundle::main().url(code, "tsv", "keyboard/wordfreq"); },
      platform::sharedPool().get_executor());
  return checker;
}

// A new folder under the temporary one, named after `name`.
inline std::filesystem::path freshHome(const std::string& name) {
  // mkdtemp needs the six trailing X characters and overwrites them in place, so the path returned
  // is the folder it created.
  std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

struct PredictionKeyboard {
  explicit PredictionKeyboard(const std::string& homeName) : home(freshHome(homeName)) {}
  // The log works on the shared pool, outside this object's own loop, so it is flushed while its
  // folder still exists. The body runs before the members are destroyed.
  ~PredictionKeyboard() {
    log.flush();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  // Copying would leave the log's lambda and the sources pointing at the first object's members.
  PredictionKeyboard(const PredictionKeyboard&) = delete;
  PredictionKeyboard& operator=(const PredictionKeyboard&) = delete;

  std::filesystem::path home;
  platform::ContainerPaths paths{home};
  platform::ManualClock clock;
  boost::asio::io_context io;
  // The lambda looks up the container when called, through `this`, so it depends on `paths` being
  // declared earlier.
  keyboard::KeyboardLogWriter log{[this] { return std::optional(paths.appGroupContainer(keyboard::AppGroupDefaults::kSuiteName)); },
                                 clock, platform::sharedPool().get_executor()};
  std::shared_ptr<keyboard::AppGroupDefaults> defaults = std::make_shared<keyboard::AppGroupDefaults>(paths);
  std::shared_ptr<platform::DarwinNotificationCenter> center = std::make_shared<platform::DarwinNotificationCenter>(
      paths.appGroupContainer(keyboard::AppGroupDefaults::kSuiteName) / "notifications", io.get_executor());
  DarwinNotificationManager notifications{center};
  keyboard::NGramPredictor ngrams{defaults, log, clock, io.get_executor()};
  keyboard::PredictionFeedback feedback{defaults, clock, io.get_executor()};
  keyboard::SessionRecencyTracker recency{clock, io.get_executor()};
  keyboard::MultiLanguageSpellChecker spellChecker{
      installedHunspell(), [] { return platform::Bundle::main().url("pl_diacritics", "txt", "Dictionaries"); }, log};
  keyboard::TextCheckerCompletions completions{installedHunspell()};
  keyboard::AIWordPredictionService ai{defaults, notifications, log, clock, io.get_executor()};
  // Declared last because it takes the sources above; it is therefore destroyed before them.
  keyboard::PredictionEngine engine{{defaults, log, ngrams, feedback, recency, keyboard::ContextAwarePredictions::shared(),
                                     spellChecker, completions, ai}};
};

}  // namespace orvale::bench
