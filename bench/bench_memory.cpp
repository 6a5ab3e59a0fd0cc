// The AI memory over a large home: one activation's check of 10,000 records with 30 contexts
// and 30 Power Modes, every memory rewritten 18 hours ago and nothing waiting (each memory
// scans the history for a waiting dictation), and the memory page's first render with those
// lists, with the tree the page gets.

#include "app/memory/MemoryUpdateScheduler.h"
#include "app/screens/memory/MemoryView.h"
#include "app/persistence/SharedSettings.h"
#include "bench/BenchRecordStore.h"
#include "platform/store/UbiquitousKeyValueStore.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/TreeDiff.h"
#include "tests/support/HistorySeed.h"
#include "app/persistence/MemorySettingsStore.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

using namespace orvale;

namespace {

// Times one scheduled memory check and one first render of the memory page over the same large
// home. Records, stamps and the manual clock all count from this fixed moment, so the result does
// not depend on the day of the run. The home links a record store, the settings and a scheduler
// that reads both; the page reads the same settings.
const platform::Date kMemoryBenchNow = platform::dateFromSecondsSince1970(1'800'000'000);

// A home with 10,000 used records, 30 contexts and 30 Power Modes with memory, all stamped
// 18 hours ago.
struct MemoryBenchHome {
  // The store comes first because clock and io are references into it. The settings come before
  // the scheduler, which keeps a plain pointer to them, so the scheduler is destroyed first.
  bench::BenchStore store{usedHistory(), kMemoryBenchNow};
  platform::ManualClock& clock = store.clock;
  boost::asio::io_context& io = store.io;
  std::shared_ptr<SharedSettings> settings;
  std::unique_ptr<MemoryUpdateScheduler> scheduler;

  // 10,000 records over 60 days, every one already taken into every memory.
  static std::vector<TranscriptionRecord> usedHistory() {
    auto records = testing::seedHistory({10'000, 60, kMemoryBenchNow});
    // Enabled and used are set together: a record that is enabled but not yet used would count as
    // waiting and could start an update.
    for (auto& r : records) {
      r.globalMemoryEnabled = r.contextMemoryEnabled = r.powerModeMemoryEnabled = true;
      r.usedForGlobalMemory = r.usedForContextMemory = r.usedForPowerModeMemory = true;
    }
    return records;
  }

  MemoryBenchHome() {
    auto quiet = [](std::string, std::string, LogEntry::LogLevel) {};
    SharedSettings::Dependencies deps;
    deps.clock = &clock;
    deps.history = &store.manager->historyStore();
    deps.paths = store.home.paths();
    deps.log = quiet;
    settings = std::make_shared<SharedSettings>(std::move(deps));
    const auto stamp = kMemoryBenchNow - std::chrono::hours(18);
    std::vector<ConversationContext> contexts;
    std::vector<PowerMode> modes;
    std::map<platform::UUID, platform::Date> contextStamps, modeStamps;
    for (int i = 0; i < 30; ++i) {
      ConversationContext c;
      c.id = platform::UUID::random();
      c.name = "Context " + std::to_string(i);
      c.icon = "\xF0\x9F\x92\xBC";
      c.useContextMemory = true;
      c.contextMemory = "Names: Ana, Bo. Vocabulary: quarterly numbers, roadmap " + std::to_string(i);
      c.lastMemoryUpdate = stamp;
      // The stamp is kept twice, on the context and in the settings' map, and the two have to
      // agree. The id is read here because the next step moves the context away.
      contextStamps[c.id] = stamp;
      contexts.push_back(std::move(c));
      auto p = PowerMode::make("Mode " + std::to_string(i), "Rewrite it");
      p.memoryEnabled = true;
      p.memory = "Prefers short replies " + std::to_string(i);
      p.lastMemoryUpdate = stamp;
      modeStamps[p.id] = stamp;
      modes.push_back(std::move(p));
    }
    // The finished lists are assigned once each, not grown one entry at a time inside the
    // settings.
    settings->contexts = contexts;
    settings->powerModes = modes;
    settings->memory().lastGlobalMemoryUpdate = std::optional<platform::Date>(stamp);
    settings->memory().lastContextMemoryUpdates = contextStamps;
    settings->memory().lastPowerModeMemoryUpdates = modeStamps;
    settings->memory().updateHistoryMemory("Works on the roadmap with Ana.", std::nullopt);

    MemoryUpdateScheduler::Dependencies sd;
    sd.settings = settings.get();
    sd.history = store.manager.get();
    sd.endpoints.executor = io.get_executor();
    sd.endpoints.clock = &clock;
    sd.clock = &clock;
    // Built last, once the memories and their stamps are in place.
    scheduler = std::make_unique<MemoryUpdateScheduler>(std::move(sd));
  }
};

// Both benchmarks share this home, and the first caller builds it before its timed loop.
MemoryBenchHome& memoryBenchHome() {
  static MemoryBenchHome home;
  return home;
}

}  // namespace

static void BM_MemoryCheck10000Records60Memories(benchmark::State& state) {
  auto& home = memoryBenchHome();
  for (auto _ : state) {
    // co_spawn only queues the check; run() then carries it out on this thread until no work is
    // left, so the future is ready at get().
    auto f = boost::asio::co_spawn(home.io, home.scheduler->checkAndRunScheduledUpdates(), boost::asio::use_future);
    home.io.run();
    // An io_context that has run out of work counts as stopped, and without the restart the next
    // run() would return at once.
    home.io.restart();
    auto results = f.get();
    // One global memory, 30 contexts and 30 Power Modes make 61 results. Fewer would mean the
    // check ended early and the time is too short.
    if (results.size() != 61) state.SkipWithError("not every memory was looked at");
    benchmark::DoNotOptimize(results);
  }
}
BENCHMARK(BM_MemoryCheck10000Records60Memories)->Unit(benchmark::kMillisecond);

static void BM_MemoryViewFirstRender(benchmark::State& state) {
  auto& home = memoryBenchHome();
  for (auto _ : state) {
    // A new runtime for each iteration makes every render a first one, with no earlier tree to
    // reuse.
    ui::Runtime rt([](ui::Context& c) { return ui::NavigationStack(c.view(MemoryView{})); }, home.io.get_executor(), home.clock);
    rt.setEnvironmentObject(home.settings);
    // Encoding is timed with the render, since the page receives the encoded tree.
    auto tree = ui::encodeTree(rt.render());
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_MemoryViewFirstRender)->Unit(benchmark::kMillisecond);
