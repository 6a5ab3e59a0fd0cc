// The history screens over a large history: the visible records for a four-letter search over
// 100,000 records and the index that search reads; a search keystroke to the page's patch with
// 100,000 records (median and p99); "Usage & Costs" figures over a year of 100,000 records under
// "Month" and "All Time", and its first render; deleting 1,000 selected records of 10,000
// through the store; the record store's manager made as the app starts, a whole load of the
// history list, and the read of the history's index with the first page of rows the History tab
// shows (what the app reads at start and after a change), over 10,000 and 100,000 records, beside
// the first rows it shows straight from the store before that read is in;
// clearing 100,000 records; the first open of a 1,000,000-record file made before the history's
// id column was indexed, and that index made (once, after the open).

#include "app/persistence/CoreDataManager.h"
#include "app/persistence/HistoryIndex.h"
#include "bench/BenchRecordStore.h"
#include "app/persistence/OrvaleModel.h"
#include "app/persistence/PersistenceController.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/history/CostAnalyticsView.h"
#include "app/screens/history/HistoryView.h"
#include "app/screens/history/UsageAnalytics.h"
#include "platform/store/CloudMirror.h"
#include "platform/store/ObjectStore.h"
#include "platform/store/UbiquitousKeyValueStore.h"
#include "platform/json/JSONCoding.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/TreeDiff.h"
#include "tests/support/HistorySeed.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

using namespace orvale;
using namespace orvale::ui;

namespace {

const platform::Date kBenchNow = platform::dateFromSecondsSince1970(1'800'000'000);

const std::vector<TranscriptionRecord>& yearOfRecords() {
  static const auto records = testing::seedHistory({100'000, 365, kBenchNow});
  return records;
}

// A record store on a temporary home holding `records`, at the benchmark's now.
struct BenchStore : bench::BenchStore {
  explicit BenchStore(const std::vector<TranscriptionRecord>& records) : bench::BenchStore(records, kBenchNow) {}
};

std::uint64_t findKind(const Node& n, NodeKind kind) {
  if (n.kind() == kind) return n.id();
  for (const auto& c : n.children())
    if (auto id = findKind(c, kind)) return id;
  return 0;
}

void reportPercentiles(benchmark::State& state, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

}  // namespace

// The visible records for a four-letter search over 100,000 records, through the index the
// record store keeps of its history.
static void BM_FilteredHistorySearch100k(benchmark::State& state) {
  const auto& records = yearOfRecords();
  const HistoryIndex index(records);
  HistoryQuery query;
  query.searchText = "Proj";
  for (auto _ : state) {
    auto kept = HistoryView::filteredHistory(records, index, query);
    benchmark::DoNotOptimize(kept);
  }
}
BENCHMARK(BM_FilteredHistorySearch100k)->Unit(benchmark::kMillisecond);

// The index itself, built once after each change of the history, over 100,000 records.
static void BM_HistoryIndexBuild100k(benchmark::State& state) {
  const auto& records = yearOfRecords();
  for (auto _ : state) benchmark::DoNotOptimize(HistoryIndex(records).size());
}
BENCHMARK(BM_HistoryIndexBuild100k)->Unit(benchmark::kMillisecond);

// One keystroke in the search field with 100,000 records: the event, the re-render and the patch.
static void BM_SearchKeystrokeToPatch100k(benchmark::State& state) {
  BenchStore store(yearOfRecords());
  SharedSettings::Dependencies deps;
  deps.clock = &store.clock;
  deps.history = &store.manager->historyStore();
  deps.paths = store.home.paths();
  deps.log = [](std::string, std::string, LogEntry::LogLevel) {};
  auto settings = std::make_shared<SharedSettings>(std::move(deps));
  // Typed once the start's read is in (before it, the tab shows it is loading, without a field).
  if (store.manager->historyIndex().size() != yearOfRecords().size()) state.SkipWithError("not read");
  Runtime rt([&store](Context& c) { return c.view(HistoryView{std::nullopt, std::nullopt, true, store.manager.get()}); },
             store.io.get_executor(), store.clock);
  rt.setEnvironmentObject(settings);
  Node last = rt.render();
  const auto field = findKind(last, NodeKind::TextField);
  if (field == 0) state.SkipWithError("no search field");
  std::string patch;
  platform::ScopedConnection conn = rt.didRender().connect([&](const Node& tree) {
    patch = diffTrees(last, tree);
    last = tree;
  });
  const std::vector<std::string> typed{"p", "pr", "pro", "proj", "proje", "projec", "project", "projec", "proje", "proj", "pro", "pr", "p", ""};
  std::vector<double> ms;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Event e;
    e.kind = EventKind::TextChange;
    e.text = typed[i++ % typed.size()];
    rt.send(field, e);
    store.io.restart();
    store.io.poll();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(patch);
  }
  reportPercentiles(state, std::move(ms));
}
BENCHMARK(BM_SearchKeystrokeToPatch100k)->Unit(benchmark::kMillisecond)->Iterations(42);

// Every figure of "Usage & Costs" over a year of 100,000 records.
static void usageAnalytics(benchmark::State& state, AnalyticsPeriod period) {
  const auto& records = yearOfRecords();
  const platform::Calendar calendar("Europe/Berlin", "en_US");
  for (auto _ : state) {
    auto a = UsageAnalytics::compute(records, period, AnalyticsCategory::all, kBenchNow, calendar);
    benchmark::DoNotOptimize(a);
  }
}
static void BM_UsageAnalyticsMonth100k(benchmark::State& state) { usageAnalytics(state, AnalyticsPeriod::month); }
static void BM_UsageAnalyticsAllTime100k(benchmark::State& state) { usageAnalytics(state, AnalyticsPeriod::all); }
BENCHMARK(BM_UsageAnalyticsMonth100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UsageAnalyticsAllTime100k)->Unit(benchmark::kMillisecond);

// The first render of "Usage & Costs" over that year, with the tree the page gets.
static void BM_CostAnalyticsFirstRender100k(benchmark::State& state) {
  BenchStore store(yearOfRecords());
  // Opened once the start's read is in (before it, the screen shows it is loading).
  if (store.manager->historyIndex().size() != yearOfRecords().size()) state.SkipWithError("not read");
  for (auto _ : state) {
    Runtime rt([&store](Context& c) { return c.view(CostAnalyticsView{store.manager.get(), "Europe/Berlin", "en_US"}); }, store.io.get_executor(),
               store.clock);
    auto tree = encodeTree(rt.render());
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_CostAnalyticsFirstRender100k)->Unit(benchmark::kMillisecond);

// Deleting 1,000 selected records of 10,000 through the store: one save and one reload.
static void BM_DeleteSelected1000Of10000(benchmark::State& state) {
  const auto records = testing::seedHistory({10'000, 365, kBenchNow});
  std::vector<platform::UUID> selected;
  for (std::size_t i = 0; i < records.size(); i += 10) selected.push_back(records[i].id);
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<BenchStore>(records);
    state.ResumeTiming();
    store->manager->deleteTranscriptions(selected);
    state.PauseTiming();
    if (store->manager->transcriptionHistory.get().size() != 9'000) state.SkipWithError("not deleted");
    store.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeleteSelected1000Of10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Clearing the history of 100,000 records, their index held: one change in the store.
static void BM_ClearHistory100k(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<BenchStore>(yearOfRecords());
    if (store->manager->historyIndex().size() != yearOfRecords().size()) state.SkipWithError("not read");
    state.ResumeTiming();
    store->manager->clearHistory();
    state.PauseTiming();
    if (store->manager->historyIndex().size() != 0) state.SkipWithError("not cleared");
    store.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ClearHistory100k)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {

// `count` history rows written straight into the store a batch at a time, the year of records
// repeated under new ids: a large file without holding it all in memory at once.
void writeManyHistoryRows(platform::ObjectStore& store, std::size_t count) {
  const auto& base = yearOfRecords();
  for (std::size_t written = 0; written < count;) {
    std::vector<platform::RowChange> batch;
    for (std::size_t i = 0; i < 20'000 && written < count; ++i, ++written) {
      auto r = base[written % base.size()];
      r.id = platform::UUID::random();
      batch.push_back({std::string(TranscriptionRecordEntity::entityName), platform::UUID::random().uuidString(), false, {},
                       {{std::string(TranscriptionRecordEntity::id.name), r.id},
                        {std::string(TranscriptionRecordEntity::timestamp.name), r.timestamp},
                        {std::string(TranscriptionRecordEntity::jsonData.name), platform::bytesFromString(platform::json::encodeJSONText(r))}}});
    }
    store.commit(std::move(batch));
  }
}

// The file as a build from before the id index left it.
bool dropIdIndex(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  bool dropped = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                 sqlite3_exec(db, "DROP INDEX IF EXISTS \"Z_TranscriptionRecordEntity_id\"", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return dropped;
}

}  // namespace

// A file of 1,000,000 history rows made before the id column was indexed: its open (the store
// loaded, as on the start's path) and the index made after it (`index_ms`, once per file, by
// the start's read on the pool; SQLite reads every row's id); `indexed_open_ms` is the open of
// that file once it has the index.
static void BM_IdIndexFirstOpen1M(benchmark::State& state) {
  testing::TempHome home;
  platform::ManualClock clock(kBenchNow);
  const auto file = home.path() / "history.sqlite";
  {
    platform::ObjectStore store(orvaleModel(), file, clock);
    store.load();
    writeManyHistoryRows(store, 1'000'000);
  }
  auto msSince = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
  };
  std::vector<double> index, floor;
  for (auto _ : state) {
    state.PauseTiming();
    if (!dropIdIndex(file)) state.SkipWithError("the index could not be dropped");
    state.ResumeTiming();
    {
      platform::ObjectStore store(orvaleModel(), file, clock);
      store.load();
      state.PauseTiming();
      const auto start = std::chrono::steady_clock::now();
      store.makeMissingIndexes();
      index.push_back(msSince(start));
    }
    const auto start = std::chrono::steady_clock::now();
    {
      platform::ObjectStore store(orvaleModel(), file, clock);
      store.load();
    }
    floor.push_back(msSince(start));
    state.ResumeTiming();
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["index_ms"] = median(index);
  state.counters["indexed_open_ms"] = median(floor);
}
BENCHMARK(BM_IdIndexFirstOpen1M)->Unit(benchmark::kMillisecond)->Iterations(2);

namespace {
// The dependencies of a manager over the store, as the app gives them at start.
CoreDataManager::Dependencies startDependencies(BenchStore& store) {
  CoreDataManager::Dependencies md;
  md.persistence = store.persistence.get();
  md.clock = &store.clock;
  md.executor = store.io.get_executor();
  md.log = [](std::string, std::string, LogEntry::LogLevel) {};
  return md;
}
}  // namespace

// The record store's manager made as the app makes it at start, over `range(0)` records.
static void BM_RecordStoreStart(benchmark::State& state) {
  const auto records = testing::seedHistory({static_cast<std::size_t>(state.range(0)), 365, kBenchNow});
  BenchStore store(records);
  for (auto _ : state) {
    state.PauseTiming();
    store.manager.reset();
    auto md = startDependencies(store);
    state.ResumeTiming();
    store.manager = std::make_unique<CoreDataManager>(std::move(md));
  }
}
BENCHMARK(BM_RecordStoreStart)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One whole load of the history list from the store, over `range(0)` records.
static void BM_HistoryLoad(benchmark::State& state) {
  const auto records = testing::seedHistory({static_cast<std::size_t>(state.range(0)), 365, kBenchNow});
  BenchStore store(records);
  for (auto _ : state) {
    store.manager->loadTranscriptionHistory();
    if (store.manager->transcriptionHistory.get().size() != records.size()) state.SkipWithError("not loaded");
  }
}
BENCHMARK(BM_HistoryLoad)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The history's index read from the store and the first 50 rows read from theirs, as the
// History tab reads them after a change, over `range(0)` records: the whole list is never read.
static void BM_HistoryIndexRead(benchmark::State& state) {
  const auto records = testing::seedHistory({static_cast<std::size_t>(state.range(0)), 365, kBenchNow});
  BenchStore store(records);
  for (auto _ : state) {
    store.manager->loadTranscriptionHistory();
    if (store.manager->historyIndex().size() != records.size()) state.SkipWithError("not read");
    for (std::size_t i = 0; i < 50; ++i) benchmark::DoNotOptimize(store.manager->historyRecord(i));
  }
  if (store.manager->transcriptionHistory.isFilled()) state.SkipWithError("the whole list was read");
}
BENCHMARK(BM_HistoryIndexRead)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the History tab reads when it is opened before the start's read of the history is in:
// the store's rows counted and the first ten read through the index of their times, over
// `range(0)` records; the start's read itself (BM_HistoryIndexRead) is what it does not wait for.
static void BM_HistoryFirstRowsBeforeTheRead(benchmark::State& state) {
  const auto records = testing::seedHistory({static_cast<std::size_t>(state.range(0)), 365, kBenchNow});
  BenchStore store(records);
  for (auto _ : state) {
    state.PauseTiming();
    store.manager.reset();
    store.manager = std::make_unique<CoreDataManager>(startDependencies(store));
    state.ResumeTiming();
    if (store.manager->arrivingHistoryCount() != records.size()) state.SkipWithError("not counted");
    for (std::size_t i = 0; i < 10; ++i) benchmark::DoNotOptimize(store.manager->arrivingHistoryRecord(i));
  }
}
BENCHMARK(BM_HistoryFirstRowsBeforeTheRead)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(5);

// One new record saved with `range(0)` records stored and their index held, as after a
// dictation: the index follows the save in place (it used to be read again in full).
static void BM_SaveWithIndexHeld(benchmark::State& state) {
  const auto records = testing::seedHistory({static_cast<std::size_t>(state.range(0)), 365, kBenchNow});
  BenchStore store(records);
  const auto size = store.manager->historyIndex().size();
  std::size_t saved = 0;
  for (auto _ : state) {
    auto r = records[saved % records.size()];
    r.id = platform::UUID::random();
    r.timestamp = kBenchNow + std::chrono::seconds(static_cast<long>(++saved));
    store.manager->saveTranscription(r);
    if (store.manager->historyIndex().size() != size + saved) state.SkipWithError("not in the index");
  }
  if (store.manager->transcriptionHistory.isFilled()) state.SkipWithError("the whole list was read");
}
BENCHMARK(BM_SaveWithIndexHeld)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(20);

// The History tab's first render with 100,000 records, their index held (the start's read in),
// and the tree the page gets: the app's answer to a click on the tab.
static void BM_HistoryTabFirstRender100k(benchmark::State& state) {
  BenchStore store(yearOfRecords());
  SharedSettings::Dependencies deps;
  deps.clock = &store.clock;
  deps.history = &store.manager->historyStore();
  deps.paths = store.home.paths();
  deps.log = [](std::string, std::string, LogEntry::LogLevel) {};
  auto settings = std::make_shared<SharedSettings>(std::move(deps));
  if (store.manager->historyIndex().size() != yearOfRecords().size()) state.SkipWithError("not read");
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Runtime rt([&store](Context& c) { return c.view(HistoryView{std::nullopt, std::nullopt, true, store.manager.get()}); },
               store.io.get_executor(), store.clock);
    rt.setEnvironmentObject(settings);
    auto tree = encodeTree(rt.render());
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(tree);
  }
  reportPercentiles(state, std::move(ms));
}
BENCHMARK(BM_HistoryTabFirstRender100k)->Unit(benchmark::kMillisecond)->Iterations(20);
