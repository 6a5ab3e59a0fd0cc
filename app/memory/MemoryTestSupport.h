#pragma once
// A home for the memory tests: a settings store and a record store on one temporary home and
// one manual clock, a fake language-model peer reached through the provider endpoints, and
// the scheduler over them. The main loop is the test thread's own, run until a run ends.

#include "app/dictation/ProviderFactory.h"
#include "app/memory/MemoryUpdateScheduler.h"
#include "app/persistence/CoreDataManager.h"
#include "app/persistence/PersistenceController.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "core/networking/HTTPClient.h"
#include "core/networking/URLSession.h"
#include "tests/support/FakePeer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

namespace orvale::testing {

struct MemoryHome {
  SettingsHome sh;
  boost::asio::io_context loop;
  // Held for the home's life: a pool thread that lets go of the loop's last piece of work
  // between two runs would otherwise stop the loop, and the next run's start would never be
  // run.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> loopGuard = boost::asio::make_work_guard(loop);
  FakePeer peer;
  URLSession session;
  HTTPClient client{session, platform::Clock::system(), [](const std::string&) {}};
  std::unique_ptr<PersistenceController> persistence;
  std::unique_ptr<CoreDataManager> manager;
  std::unique_ptr<SharedSettings> settings;
  std::unique_ptr<MemoryUpdateScheduler> scheduler;

  MemoryHome() { open(); }
  ~MemoryHome() {
    scheduler.reset();
    settings.reset();
    manager.reset();
    persistence.reset();
  }

  // Opens (or reopens, as a restart does) the two stores and a fresh scheduler.
  void open() {
    scheduler.reset();
    settings.reset();
    manager.reset();
    persistence.reset();
    PersistenceController::Dependencies pd;
    pd.container = sh.home.path() / "records";
    pd.fallbackFolder = sh.home.path() / "support";
    pd.clock = &sh.clock;
    pd.mainExecutor = loop.get_executor();
    pd.log = sh.log.logger();
    persistence = std::make_unique<PersistenceController>(std::move(pd));
    CoreDataManager::Dependencies md;
    md.persistence = persistence.get();
    md.clock = &sh.clock;
    md.executor = loop.get_executor();
    md.log = sh.log.logger();
    manager = std::make_unique<CoreDataManager>(std::move(md));
    auto deps = sh.dependencies();
    deps.history = &manager->historyStore();
    settings = std::make_unique<SharedSettings>(std::move(deps));
    scheduler = std::make_unique<MemoryUpdateScheduler>(schedulerDependencies());
    pump();
  }

  MemoryUpdateScheduler::Dependencies schedulerDependencies() {
    MemoryUpdateScheduler::Dependencies d;
    d.settings = settings.get();
    d.history = manager.get();
    for (auto p : {AIProvider::openAI, AIProvider::anthropic}) d.endpoints.baseURLs[p] = peer.baseURL();
    d.endpoints.httpClient = &client;
    d.endpoints.executor = loop.get_executor();
    d.endpoints.clock = &sh.clock;
    d.clock = &sh.clock;
    return d;
  }

  // A provider with a key, chosen for Power Modes (and so for memory).
  void useProvider(AIProvider provider) {
    auto config = AIProviderConfig::make(provider, "sk-test");
    settings->providers().configuredAIProviders = std::vector<AIProviderConfig>{config};
    settings->providers().selectedPowerModeProvider = provider;
  }

  void pump() {
    loop.poll();
    loop.restart();
  }
  // Runs the loop until the future is ready (at most 10 s of real time).
  template <class T>
  T await(std::future<T>& f) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the run did not end");
      loop.run_one_for(std::chrono::milliseconds(5));
    }
    loop.restart();
    return f.get();
  }
  std::future<std::vector<ScheduledMemoryUpdateResult>> start() {
    return boost::asio::co_spawn(loop, scheduler->checkAndRunScheduledUpdates(), boost::asio::use_future);
  }
  std::vector<ScheduledMemoryUpdateResult> run() {
    auto f = start();
    return await(f);
  }
  // Runs the loop until `pred` holds (at most 10 s).
  bool runUntil(const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop.run_one_for(std::chrono::milliseconds(5));
    }
    loop.restart();
    return true;
  }

  // A dictation `secondsAgo` old, pending for the tiers it is switched on for.
  TranscriptionRecord dictate(std::string text, double secondsAgo, bool global = true,
                              std::optional<platform::UUID> contextId = std::nullopt,
                              std::optional<platform::UUID> powerModeId = std::nullopt) {
    auto r = TranscriptionRecord::make(platform::UUID::random(), std::nullopt, std::move(text), FormattingMode::raw,
                                       AIProvider::openAI, sh.clock.now() - platform::seconds(secondsAgo), 1.0, false);
    r.globalMemoryEnabled = global;
    r.contextId = contextId;
    r.contextMemoryEnabled = contextId.has_value();
    r.powerModeId = powerModeId;
    r.powerModeMemoryEnabled = powerModeId.has_value();
    manager->saveTranscription(r);
    pump();
    return r;
  }
  platform::Date ago(double seconds) const { return sh.clock.now() - platform::seconds(seconds); }
};

}  // namespace orvale::testing
