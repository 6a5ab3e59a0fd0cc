// The provider screens: a tap on "Validate API Key" or "Test Connection" to the rendered
// outcome against peers on this machine that answer at once, the editor's first render, a
// capability toggle's event to its patch, and the language picker's body over the packaged
// catalogue.

#include "app/catalogue/RemoteConfigManager.h"
#include "app/screens/providers/AIProviderEditorSheet.h"
#include "app/screens/providers/LanguageFilterPicker.h"
#include "core/networking/HTTPClient.h"
#include "platform/Bundle.h"
#include "platform/store/UserDefaults.h"
#include "platform/json/JSONCoding.h"
#include "platform/ui/TestHost.h"
#include "platform/ui/TreeDiff.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace orvale;
using namespace orvale::ui;

namespace {

// Drives the provider editor and the language picker through a TestHost and times each
// interaction. The two network benchmarks put an answer on a local peer, build the editor around a
// discovery object from PeerNet, then tap and pump until the outcome shows in the tree. The render
// and toggle benchmarks read the tree directly and wait for no reply. PeerNet owns the client that
// the discovery points to, so it is declared before the host and outlives it.
constexpr const char* kBenchKey = "sk-bench-key";

// Member order matters: the client is constructed from the session, so the session has to come
// first.
struct PeerNet {
  testing::FakePeer peer;
  URLSession session;
  HTTPClient client{session, platform::Clock::system(), [](const std::string&) {}};
  // The result is shared, but it carries a raw pointer to this object's client and does not keep
  // it alive. Only the OpenAI address is redirected here; the local provider takes its address
  // from its config.
  std::shared_ptr<ProviderModelDiscovery> discovery() {
    ProviderEndpoints e;
    e.httpClient = &client;
    e.baseURLs[AIProvider::openAI] = peer.baseURL();
    return std::make_shared<ProviderModelDiscovery>(e);
  }
};

// Pumps until `done` holds; false after ten seconds.
bool pumpUntil(TestHost& host, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    host.pump();
    if (done()) return true;
    // Yields instead of sleeping, since the length of a sleep would be added to the measured time.
    std::this_thread::yield();
  }
  return false;
}

// Pumps once before returning, so work queued by the first render is not charged to the first
// timed tap.
std::unique_ptr<TestHost> editor(AIProviderConfig config, std::shared_ptr<ProviderModelDiscovery> discovery) {
  auto host = std::make_unique<TestHost>(AIProviderEditorSheet{std::move(config), false, {}, {}, std::move(discovery)});
  host->pump();
  return host;
}

void BM_ValidateKeyToOutcome(benchmark::State& state) {
  PeerNet net;
  net.peer.on("GET", "/v1/models", testing::providers::openAIModels(kBenchKey, {"gpt-4o", "gpt-4o-mini", "whisper-1"}));
  auto host = editor(AIProviderConfig::make(AIProvider::openAI, kBenchKey), net.discovery());
  for (auto _ : state) {
    host->tap(byId("providerEditor.validate"));
    // The label alone is not enough: from the second pass on, it may still be there from the pass
    // before. Waiting for the button to be enabled also makes the next tap possible.
    if (!pumpUntil(*host, [&] { return host->exists(byText("API Key Validated")) && host->isEnabled(host->get(byId("providerEditor.validate"))); }))
      state.SkipWithError("no outcome");
  }
}
BENCHMARK(BM_ValidateKeyToOutcome)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TestConnectionToOutcome(benchmark::State& state) {
  PeerNet net;
  net.peer.on("GET", "/api/tags", testing::providers::ollamaTags({"llama3.2:latest", "whisper-small", "mistral"}));
  auto config = AIProviderConfig::make(AIProvider::local, "");
  // Set before the call to editor, which takes the config by value and would miss a later change.
  config.localConfig->baseURL = net.peer.baseURL();
  auto host = editor(config, net.discovery());
  for (auto _ : state) {
    host->tap(byId("providerEditor.testConnection"));
    if (!pumpUntil(*host, [&] { return host->exists(byId("providerEditor.modelCount")); })) state.SkipWithError("no outcome");
  }
}
BENCHMARK(BM_TestConnectionToOutcome)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EditorFirstRender(benchmark::State& state) {
  PeerNet net;
  auto discovery = net.discovery();
  for (auto _ : state) {
    // The host is built and destroyed inside the pass, so its teardown is timed too.
    TestHost host(AIProviderEditorSheet{AIProviderConfig::make(AIProvider::openAI, kBenchKey), true, {}, [] {}, discovery});
    benchmark::DoNotOptimize(host.tree());
  }
}
BENCHMARK(BM_EditorFirstRender)->Unit(benchmark::kMillisecond);

void BM_CapabilityToggleToPatch(benchmark::State& state) {
  PeerNet net;
  auto config = AIProviderConfig::make(AIProvider::local, "");
  auto host = editor(config, net.discovery());
  Node last = host->tree();
  std::size_t bytes = 0;
  for (auto _ : state) {
    host->tap(byId("providerEditor.capability.translation"));
    const Node& now = host->tree();
    bytes = diffTrees(last, now).size();
    // The new tree becomes the next base, so each patch covers one toggle.
    last = now;
  }
  // Holds the size of the last pass's patch, not a sum or mean.
  state.counters["patch_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CapabilityToggleToPatch)->Unit(benchmark::kMillisecond);

void BM_LanguageFilterPickerBody(benchmark::State& state) {
  auto folder = std::filesystem::temp_directory_path() / ("orvale-bench-providers-" + platform::UUID::random().uuidString());
  std::filesystem::create_directories(folder);
  {
    // The stores and the manager live in this inner block so that they are destroyed before the
    // folder is removed.
    platform::UserDefaults standard(folder / "app.sqlite");
    platform::UserDefaults group(folder / "group.sqlite");
    platform::ManualClock clock;
    RemoteConfigManager manager(standard, group, platform::Bundle::main(), clock);
    auto packaged = platform::Bundle::main().url("fallback-provider-config", "json");
    if (!packaged) {
      state.SkipWithError("no packaged catalogue");
    } else {
      std::ifstream in(*packaged);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Read and parsed once, before the loop, so file and JSON work stay out of the timing.
      manager.config = RemoteProviderConfig::fromJSON(platform::json::parseJSON(text));
      std::optional<Language> chosen = Language::polish;
      Binding<std::optional<Language>> binding = Binding<std::optional<Language>>::constant(chosen);
      TestHost host(LanguageFilterPicker{binding, ProviderUsageCategory::translation, &manager});
      host.pump();
      for (auto _ : state) {
        // Nothing else changes between passes, so without this the picker's body would have no
        // reason to run again.
        host.runtime().invalidate();
        benchmark::DoNotOptimize(host.tree());
      }
    }
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LanguageFilterPickerBody)->Unit(benchmark::kMicrosecond);

}  // namespace
