// A Power Mode run from the end of the recording to `complete` with instant fakes (200 streamed
// pieces), and the screen-text round trip to a broadcast that answers at once on its own
// notification centre (the inotify exchange two processes use).
#include "app/powermodes/execution/ContextCaptureManager.h"
#include "app/powermodes/execution/PowerModeTestSupport.h"
#include "core/Constants.h"
#include "platform/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace orvale {
namespace {

using testing::PowerModeHome;

template <class T>
T spin(PowerModeHome& home, boost::asio::awaitable<T> op) {
  auto f = boost::asio::co_spawn(home.loop, std::move(op), boost::asio::use_future);
  while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    home.loop.restart();
    home.loop.poll();
  }
  return f.get();
}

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
    const auto start = std::chrono::steady_clock::now();
    spin(home, run->stopRecording());
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!std::holds_alternative<PowerModeExecutionState::Complete>(run->state.get().value)) state.SkipWithError("no result");
    if (run->session.get().results.size() > 20) run->reset();
  }
  state.counters["median_ms"] = percentile(ms, 0.5);
}
BENCHMARK(BM_PowerModeStopToComplete)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_ScreenTextRoundTrip(benchmark::State& state) {
  PowerModeHome home;
  const auto folder = home.container() / std::string(platform::DarwinNotificationCenter::kFolderName);
  auto appSide = std::make_shared<platform::DarwinNotificationCenter>(folder, home.loop.get_executor());
  // The broadcast's side: its own centre and suite handle, answering each request at once.
  boost::asio::io_context broadcastLoop;
  auto guard = boost::asio::make_work_guard(broadcastLoop);
  std::thread broadcastThread([&] { broadcastLoop.run(); });
  auto broadcast = std::make_shared<platform::DarwinNotificationCenter>(folder, broadcastLoop.get_executor());
  auto broadcastSuite = home.dictation.home.suite();
  broadcastSuite->set(platform::PropertyListValue(true), std::string(Constants::ContextCaptureKeys::isActive));
  broadcastSuite->set(platform::PropertyListValue(home.clock.now()), std::string(Constants::ContextCaptureKeys::timestamp));
  int answered = 0;
  broadcast->addObserver(std::string(Constants::ContextCaptureNotifications::requestOCR), [&] {
    broadcastSuite->set(platform::PropertyListValue("screen text " + std::to_string(++answered)),
                        std::string(Constants::ContextCaptureKeys::latestText));
    broadcast->post(std::string(Constants::ContextCaptureNotifications::ocrComplete));
  });
  ContextCaptureManager::Dependencies deps;
  deps.appGroup = home.dictation.home.suite();
  deps.notifications = appSide;
  deps.log = [](std::string, std::string, LogEntry::LogLevel) {};
  deps.executor = home.loop.get_executor();
  auto manager = ContextCaptureManager::make(std::move(deps));
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto text = spin(home, manager->requestFreshContext(8));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!text) state.SkipWithError("no answer");
  }
  state.counters["p50_ms"] = percentile(ms, 0.5);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  broadcast.reset();
  guard.reset();
  broadcastLoop.stop();
  broadcastThread.join();
}
BENCHMARK(BM_ScreenTextRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
}  // namespace orvale
