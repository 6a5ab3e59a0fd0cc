#pragma once
// One home's record store for tests: the controller and the manager over a temporary home,
// a manual clock, a main loop the test pumps by hand and the recorded log.

#include "app/persistence/CoreDataManager.h"
#include "app/persistence/PersistenceController.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "platform/store/CloudMirror.h"
#include "tests/support/TempHome.h"

#include <boost/asio/io_context.hpp>

#include <memory>

namespace orvale::testing {

class RecordHome {
public:
  TempHome home;
  platform::ManualClock clock;
  boost::asio::io_context loop;
  LogRecorder log;
  std::unique_ptr<PersistenceController> persistence;
  std::unique_ptr<CoreDataManager> manager;

  std::filesystem::path container() const { return home.path() / "group"; }
  std::filesystem::path storeFile() const { return container() / "Orvale.sqlite"; }

  PersistenceController::Dependencies persistenceDependencies(std::unique_ptr<platform::CloudMirror> mirror = nullptr) {
    PersistenceController::Dependencies d;
    d.container = container();
    d.fallbackFolder = home.path() / "support";
    d.clock = &clock;
    d.mirror = std::move(mirror);
    d.mainExecutor = loop.get_executor();
    d.log = log.logger();
    return d;
  }
  CoreDataManager::Dependencies managerDependencies() {
    CoreDataManager::Dependencies d;
    d.persistence = persistence.get();
    d.clock = &clock;
    d.executor = loop.get_executor();
    d.log = log.logger();
    return d;
  }

  // Opens (or reopens, as a restart does) the store and the manager.
  void open(std::unique_ptr<platform::CloudMirror> mirror = nullptr) {
    manager.reset();
    persistence.reset();
    persistence = std::make_unique<PersistenceController>(persistenceDependencies(std::move(mirror)));
    manager = std::make_unique<CoreDataManager>(managerDependencies());
    pump();
  }

  // Runs what is ready on the main loop.
  void pump() {
    loop.poll();
    loop.restart();
  }
  // Moves the clock on and runs what became due.
  void advance(double seconds) {
    pump();
    clock.advance(platform::seconds(seconds));
    pump();
  }
};

}  // namespace orvale::testing
