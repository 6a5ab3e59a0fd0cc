// A Power Mode's output destinations sent at once: twenty webhooks against a loopback peer that
// answers each after 100 ms. As every request is in flight together, the batch should take
// about as long as one answer, not twenty.

#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/webhooks/WebhookExecutor.h"
#include "tests/support/FakePeer.h"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>

namespace {

using namespace orvale;

void BM_WebhookBatchOfTwenty(benchmark::State& state) {
  testing::SettingsHome home;
  auto settings = home.open();
  testing::FakePeer peer;
  peer.on("POST", "/hook", testing::Reply::text(200, "ok").afterDelay(std::chrono::milliseconds(100)));
  PowerMode mode;
  mode.id = platform::UUID::random();
  mode.name = "Bench";
  for (int i = 0; i < 20; ++i) {
    Webhook w;
    w.id = platform::UUID::random();
    w.name = "Hook " + std::to_string(i);
    w.url = peer.url("/hook");
    settings->addWebhook(w);
    mode.enabledWebhookIds.push_back(w.id);
  }
  auto executor = WebhookExecutor::make(*settings, home.clock);
  for (auto _ : state) {
    boost::asio::io_context io;
    std::size_t succeeded = 0;
    const auto start = std::chrono::steady_clock::now();
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          for (const auto& r : co_await executor->executeOutputDestinations(mode, "input", "output", std::nullopt))
            succeeded += r.success ? 1 : 0;
        },
        [](std::exception_ptr) {});
    io.run();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (succeeded != 20) state.SkipWithError("a webhook failed");
  }
}
BENCHMARK(BM_WebhookBatchOfTwenty)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
