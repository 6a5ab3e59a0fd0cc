#pragma once
// A record store for benchmarks: the controller and the manager on a temporary home holding
// the given history records, written in one save, with a manual clock and a loop the
// benchmark runs itself.

#include "app/persistence/CoreDataManager.h"
#include "app/persistence/PersistenceController.h"
#include "platform/store/CloudMirror.h"
#include "tests/support/HistorySeed.h"
#include "tests/support/TempHome.h"

#include <boost/asio/io_context.hpp>

#include <memory>
#include <vector>

namespace orvale::bench {

struct BenchStore {
  testing::TempHome home;
  platform::ManualClock clock;
  boost::asio::io_context io;
  std::unique_ptr<PersistenceController> persistence;
  std::unique_ptr<CoreDataManager> manager;

  BenchStore(const std::vector<TranscriptionRecord>& records, platform::Date now) : clock(now) {
    auto quiet = [](std::string, std::string, LogEntry::LogLevel) {};
    PersistenceController::Dependencies pd;
    pd.container = home.path() / "group";
    pd.fallbackFolder = home.path() / "support";
    pd.clock = &clock;
    pd.mirror = platform::CloudMirror::none();
    pd.mainExecutor = io.get_executor();
    pd.log = quiet;
    persistence = std::make_unique<PersistenceController>(std::move(pd));
    testing::writeHistoryRows(*persistence, records);
    CoreDataManager::Dependencies md;
    md.persistence = persistence.get();
    md.clock = &clock;
    md.executor = io.get_executor();
    md.log = quiet;
    manager = std::make_unique<CoreDataManager>(std::move(md));
  }
};

}  // namespace orvale::bench
