// Seeds a fresh home through the settings store, as a user's first set-up would: the device's
// own recogniser as the one transcription provider, live transcription on. Run with the
// home's ORVALE_HOME before the app starts on it. `--no-tethra-auto-start` also turns off the
// Tethra session a record request would start, so orvale://record opens the dictation screen.
// `--onboarded-only` marks onboarding as done and nothing else: a fresh home past its
// first-run pages. `--history N` also writes N history records (the seeded year of the tests)
// into the home's record store, in one save.

#include "app/persistence/PersistenceController.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "core/Constants.h"
#include "core/models/AIProviderConfig.h"
#include "platform/store/CloudMirror.h"
#include "platform/store/Containers.h"
#include "platform/ShutdownAtExit.h"
#include "platform/store/UbiquitousKeyValueStore.h"
#include "platform/store/UserDefaults.h"
#include "tests/support/HistorySeed.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <iostream>
#include <string>
#include <string_view>

namespace {

// `count` records of the seeded year in the home's record store.
void seedHistoryRows(const orvale::platform::ContainerPaths& paths, std::size_t count) {
  using namespace orvale;
  boost::asio::io_context io;
  PersistenceController::Dependencies pd;
  pd.container = paths.appGroupContainer(Constants::appGroupIdentifier);
  pd.fallbackFolder = paths.appSupport();
  pd.mirror = platform::CloudMirror::none();
  pd.mainExecutor = io.get_executor();
  pd.log = [](std::string, std::string, LogEntry::LogLevel) {};
  PersistenceController persistence(std::move(pd));
  if (!testing::writeHistoryRows(persistence, testing::seedHistory({count, 365, std::chrono::system_clock::now()})))
    throw std::runtime_error("the history could not be saved");
}

}  // namespace

int main(int argc, char** argv) {
  orvale::platform::ShutdownAtExit shutdownAtExit;
  using namespace orvale;
  try {
    // The store over the home's app-group suite; nothing to keep in the keychain, nothing to log.
    const auto& paths = platform::ContainerPaths::shared();
    SharedSettings::Dependencies deps;
    deps.defaults = std::make_shared<platform::UserDefaults>(platform::UserDefaults::suite(paths, Constants::appGroupIdentifier));
    deps.paths = paths;
    deps.log = [](std::string, std::string, LogEntry::LogLevel) {};
    bool onboardedOnly = false, noTethraAutoStart = false;
    std::size_t historyRecords = 0;
    for (int i = 1; i < argc; ++i) {
      const std::string_view arg(argv[i]);
      if (arg == "--onboarded-only") {
        onboardedOnly = true;
      } else if (arg == "--history" && i + 1 < argc) {
        historyRecords = std::stoul(argv[++i]);
      } else if (arg == "--no-tethra-auto-start") {
        noTethraAutoStart = true;
      } else {
        std::cerr << "unknown argument " << argv[i] << std::endl;
        return 2;
      }
    }
    SharedSettings settings(std::move(deps));
    settings.hasCompletedOnboarding = true;
    if (!onboardedOnly) {
      settings.providers().configuredAIProviders = std::vector<AIProviderConfig>{AIProviderConfig::make(AIProvider::appleSpeech, "")};
      settings.providers().selectedTranscriptionProvider = AIProvider::appleSpeech;
      settings.transcriptionStreamingEnabled = true;
    }
    if (noTethraAutoStart) settings.tethraAutoStart = false;
    if (historyRecords > 0) seedHistoryRows(paths, historyRecords);
    std::cout << "seeded" << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "seeding failed: " << e.what() << std::endl;
    return 1;
  }
}
