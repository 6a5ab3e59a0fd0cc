// A Power Mode run from the end of the recording to `complete` with instant fakes (200 streamed
// pieces), and the screen-text round trip to a broadcast in a process of its own that answers
// at once (platform_test_child: the app group's keys and notifications between two processes).
#include "app/powermodes/execution/ContextCaptureManager.h"
#include "app/powermodes/execution/ContextCaptureManagerTestSupport.h"
#include "app/powermodes/execution/PowerModeTestSupport.h"
#include "core/Constants.h"
#include "platform/store/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace orvale {
namespace {

using testing::PowerModeHome;

// Both benchmarks drive coroutines on the calling thread by polling the home's loop until a future
// is ready, and time the awaited operation themselves with a steady clock. The run benchmark wires
// an orchestrator to fakes, records, and times only the stop. The screen-text benchmark first
// waits until the manager sees the child process, then times one request after another. The
// collected times end up as percentile counters beside the library's own figures.
template <class T>
T spin(PowerModeHome& home, boost::asio::awaitable<T> op) {
  auto f = boost::asio::co_spawn(home.loop, std::move(op), boost::asio::use_future);
  // A zero wait only asks whether the result is there. Blocking on the future would never end,
  // since the coroutine makes progress only when this thread polls the loop.
  while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    home.loop.restart();
    home.loop.poll();
  }
  // An exception thrown inside the coroutine is rethrown here.
  return f.get();
}

// Sorts its own copy and picks the nearest rank, giving 0 for an empty list. With 200 values, p =
// 0.5 gives 99.5 + 0.5, index 100, and p = 0.95 gives 189.05 + 0.5, cut to index 189.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return 0;
  auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

void BM_PowerModeStopToComplete(benchmark::State& state) {
  PowerModeHome home;
  auto recorder = std::make_shared<testing::FakeRecorder>(home.dictation.home.home.path() / "recordings");
  recorder->recordedSeconds = 0.2;
  auto providers = std::make_shared<testing::ScriptedProviders>();
  providers->formatter->pieces.assign(200, "word ");
  auto mode = PowerMode::make("Writer", "Rewrite the request.");
  PowerModeOrchestrator::Dependencies d;
  d.settings = &home.settings;
  d.recorder = recorder;
  d.providers = providers;
  d.knowledge = std::make_shared<testing::ScriptedKnowledge>();
  d.history = &home.dictation.home.history;
  d.pasteboard = [](const std::string&) {};
  d.clock = &home.clock;
  d.log = [](std::string, std::string, LogEntry::LogLevel) {};
  OutputActionExecutor::Dependencies out;
  out.settings = &home.settings;
  // Copied from the orchestrator's dependencies, so this has to come before they are moved into
  // the run.
  out.pasteboard = d.pasteboard;
  out.notifications = &home.notifications;
  out.events = std::make_shared<OutputActionEvents>();
  d.outputActions = OutputActionExecutor::make(std::move(out));
  InputActionExecutor::Dependencies in;
  in.settings = &home.settings;
  in.readPasteboard = [] { return std::optional<std::string>(); };
  d.inputActions = InputActionExecutor::make(std::move(in));
  auto run = PowerModeOrchestrator::make(mode, std::move(d));
  std::vector<double> ms;
  for (auto _ : state) {
    spin(home, run->startRecording());
    // The clock starts after the recording has begun, so the median covers the stop alone, while
    // the library's own time for a pass includes the start too.
    const auto start = std::chrono::steady_clock::now();
    spin(home, run->stopRecording());
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!std::holds_alternative<PowerModeExecutionState::Complete>(run->state.get().value)) state.SkipWithError("no result");
    // Resetting once more than 20 results have gathered keeps the session from growing over the
    // 200 passes. It falls after the time is taken, so the median does not include it.
    if (run->session.get().results.size() > 20) run->reset();
  }
  state.counters["median_ms"] = percentile(ms, 0.5);
}
BENCHMARK(BM_PowerModeStopToComplete)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_ScreenTextRoundTrip(benchmark::State& state) {
  PowerModeHome home;
  // Kept in a variable of its own because the manager shares it and the child is stopped through
  // it after the loop.
  std::shared_ptr<platform::DarwinNotificationCenter> appSide = platform::DarwinNotificationCenter::forAppGroup(
      home.dictation.home.home.paths(), Constants::appGroupIdentifier, home.loop.get_executor());
  ContextCaptureManager::Dependencies deps;
  deps.appGroup = home.dictation.home.suite();
  deps.notifications = appSide;
  deps.log = [](std::string, std::string, LogEntry::LogLevel) {};
  deps.executor = home.loop.get_executor();
  auto manager = ContextCaptureManager::make(std::move(deps));
  // The broadcast in a process of its own, answering each request at once.
  testing::BroadcastChild broadcast(home.dictation.home.home.path(), "screen text");
  const auto ready = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!manager->isMonitoring() && std::chrono::steady_clock::now() < ready) {
    home.loop.restart();
    // The start depends on another process, so the loop runs in slices of 5 ms, and the deadline
    // and the monitoring flag are looked at between slices.
    home.loop.run_for(std::chrono::milliseconds(5));
  }
  if (!manager->isMonitoring()) {
    state.SkipWithError("the broadcast child did not start");
    return;
  }
  std::vector<double> ms;
  int round = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto text = spin(home, manager->requestFreshContext(8));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // The expected text carries the round, "screen text 1" and then "screen text 2", so an answer
    // left over from an earlier request counts as a failure.
    if (text != "screen text " + std::to_string(++round)) state.SkipWithError("no fresh answer");
  }
  state.counters["p50_ms"] = percentile(ms, 0.5);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  if (broadcast.stop(*appSide) != 0) state.SkipWithError("the broadcast child did not stop");
}
BENCHMARK(BM_ScreenTextRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
}  // namespace orvale
