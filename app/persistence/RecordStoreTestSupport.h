#pragma once
// One home's record store for tests: the controller and the manager over a temporary home,
// a manual clock, a main loop the test pumps by hand and the recorded log; a gate that holds the
// shared pool and a clock that holds the store's writer.

#include "app/persistence/CoreDataManager.h"
#include "app/persistence/PersistenceController.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "platform/store/CloudMirror.h"
#include "tests/support/TempHome.h"

#include "platform/MainLoop.h"
#include "platform/Mutex.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <thread>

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
  // Runs the main loop until `done` answers true (at most a minute); gives its last answer.
  bool runUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      loop.run_one_for(std::chrono::milliseconds(20));
      loop.restart();
    }
    return done();
  }
};

// Keeps every thread of the shared pool busy until released (at the latest when it goes), so
// that work posted to the pool meanwhile (the start's read of the history) has not begun.
class PoolGate {
public:
  PoolGate() {
    std::shared_future<void> open = gate_.get_future().share();
    for (unsigned i = 0; i < 2 * std::max(1u, std::thread::hardware_concurrency()) + 2; ++i)
      boost::asio::post(platform::sharedPool(), [open] { open.wait(); });
  }
  ~PoolGate() { release(); }
  PoolGate(const PoolGate&) = delete;
  PoolGate& operator=(const PoolGate&) = delete;
  void release() {
    if (released_) return;
    released_ = true;
    gate_.set_value();
  }

private:
  std::promise<void> gate_;
  bool released_ = false;
};

// A clock whose reading can be held: the store reads it inside its lock, so a write on another
// thread stops there holding the store, as a long read of the history does.
class HoldingClock final : public platform::Clock {
public:
  WallTime now() const override {
    platform::MutexLock lock(mutex_);
    if (holding_) {
      entered_ = true;
      changed_.notify_all();
      while (holding_) lock.wait(changed_);
    }
    return inner_.now();
  }
  MonotonicTime monotonicNow() const override { return inner_.monotonicNow(); }
  boost::asio::awaitable<void> sleepFor(Duration d) override { return inner_.sleepFor(d); }

  void hold() {
    platform::MutexLock lock(mutex_);
    holding_ = true;
    entered_ = false;
  }
  void waitUntilHeld() {
    platform::MutexLock lock(mutex_);
    while (!entered_) lock.wait(changed_);
  }
  void release() {
    platform::MutexLock lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }

private:
  platform::ManualClock inner_;
  mutable platform::Mutex mutex_;
  mutable std::condition_variable changed_;
  bool holding_ ORVALE_GUARDED_BY(mutex_) = false;
  mutable bool entered_ ORVALE_GUARDED_BY(mutex_) = false;
};

}  // namespace orvale::testing
