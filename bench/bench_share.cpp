// Sharing into a running app, timed: a real `orvale` child on a fresh home (its OpenAI a local
// fake) with its page connected through the page protocol, and `orvale-share` started as a
// file manager starts it. Each benchmark reports the median of its samples:
// - `orvale-share` of a WAV started, to the import sheet rendered on the page (ms);
// - a 30 MB M4A shared, its Power Mode's action tapped, to the first chunk's upload reaching
//   the service (s): the model compresses the file at 32 kbit/s and cuts it into pieces first.
#include "app/dictation/ProviderEndpoints.h"
#include "core/Constants.h"
#include "core/models/ShareContentConstants.h"
#include "platform/audio/AudioCodec.h"
#include "platform/Bundle.h"
#include "platform/audio/WAV.h"
#include "tests/e2e/HomeSetup.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakePeer.h"
#include "tests/support/OrvaleProcess.h"
#include "tests/support/SpokenAudio.h"
#include "tests/support/TempHome.h"
#include "tests/support/UIClient.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <thread>

namespace {

using namespace orvale;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

fs::path buildFolder() { return platform::Bundle::programFolder().parent_path(); }

// The app on a home past its first run, the page connected and visible.
struct ShareBenchApp {
  testing::TempHome home = testing::TempHome::forSockets();
  testing::FakePeer peer;
  PowerMode mode = PowerMode::make("Notes", "Summarise the recording");
  std::unique_ptr<testing::OrvaleProcess> app;
  std::unique_ptr<testing::UIClient> page;

  ShareBenchApp() {
    peer.on("POST", "/v1/audio/transcriptions", testing::Reply::json(200, R"({"text":"shared"})"));
    testing::e2e::seedHome(home.paths(), {.transcription = AIProvider::openAI, .powerModes = {mode}});
    ::setenv("ORVALE_BUILD_DIR", buildFolder().c_str(), 0);  // where OrvaleProcess finds the app
    app = std::make_unique<testing::OrvaleProcess>(
        home.path(), std::vector<std::string>{}, std::vector<std::string>{std::string(ProviderEndpoints::kBaseURLsVariable) + "=openai=" + peer.baseURL()});
    const std::string line = app->firstLine(60s);
    std::smatch m;
    if (!std::regex_search(line, m, std::regex(R"((http://127\.0\.0\.1:\d+/\?token=[0-9a-f]+))")))
      throw std::runtime_error("orvale did not start: " + line + app->err);
    page = testing::UIClient::connect(m[1].str(), 30s);
    page->setVisible(true);
  }
  ~ShareBenchApp() {
    page.reset();
    app->signal(SIGTERM);
    app->wait(30s);
  }
  fs::path sharedFolder() const {
    return home.paths().appGroupContainer(Constants::appGroupIdentifier) / std::string(ShareContentConstants::sharedContentDirectory);
  }
  // `orvale-share FILE`, as a file manager starts it; true when it handed the file over.
  bool share(const fs::path& file) {
    testing::ChildProcess child(buildFolder() / "share" / "orvale-share", {file.string()},
                                {{"ORVALE_HOME", home.path().string()}, {"PATH", "/usr/bin:/bin"}});
    return child.wait(60s) == 0;
  }
  // Cancel, then the sheet gone and the item removed.
  bool leave() {
    if (!page->tap("shareImport.cancel")) return false;
    if (!page->waitUntil([](const testing::UIClient& c) { return !c.findById("shareImport.header"); })) return false;
    const auto deadline = Steady::now() + 10s;
    while (!fs::is_empty(sharedFolder()) && Steady::now() < deadline) std::this_thread::sleep_for(10ms);
    return fs::is_empty(sharedFolder());
  }
};

void BM_ShareStartToSheetRendered(benchmark::State& state) {
  ShareBenchApp bench;
  const fs::path wav = testing::speakToWAV("a note shared with the app", bench.home.path());
  std::vector<double> ms;
  for (auto _ : state) {
    const auto started = Steady::now();
    if (!bench.share(wav)) return state.SkipWithError("orvale-share failed");
    if (!bench.page->waitForId("shareImport.header")) return state.SkipWithError("no import sheet");
    const double elapsed = std::chrono::duration<double, std::milli>(Steady::now() - started).count();
    ms.push_back(elapsed);
    state.SetIterationTime(elapsed / 1000);
    if (!bench.leave()) return state.SkipWithError("the sheet did not close");
  }
  state.counters["median_ms"] = median(ms);
}
BENCHMARK(BM_ShareStartToSheetRendered)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

// About 30 MB of mono AAC: half an hour of a voice-like tone mix at 128 kbit/s.
fs::path thirtyMegabyteM4A(const fs::path& dir) {
  constexpr int rate = 48000;
  const std::size_t samples = static_cast<std::size_t>(rate) * 1900;
  std::vector<std::int16_t> pcm(samples);
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < samples; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / rate;
    const double tone = 4000 * std::sin(2 * M_PI * 220 * t) + 2500 * std::sin(2 * M_PI * 1375 * t * (1 + 0.1 * std::sin(t)));
    pcm[i] = static_cast<std::int16_t>(tone + static_cast<double>(static_cast<int>(noise >> 20) - 2048));
  }
  const auto wav = dir / "long.wav";
  platform::writeWAVFile(wav, pcm, rate);
  const auto m4a = dir / "Long interview.m4a";
  platform::encodeM4A(wav, m4a, platform::M4AEncoding{128000, std::nullopt, 0, std::nullopt});
  fs::remove(wav);
  return m4a;
}

void BM_Share30MBToFirstUpload(benchmark::State& state) {
  ShareBenchApp bench;
  const fs::path m4a = thirtyMegabyteM4A(bench.home.path());
  state.counters["file_MB"] = static_cast<double>(fs::file_size(m4a)) / 1e6;
  state.counters["audio_s"] = platform::audioDurationSeconds(m4a);
  std::vector<double> seconds;
  for (auto _ : state) {
    const std::size_t before = bench.peer.requestCount();
    if (!bench.share(m4a)) return state.SkipWithError("orvale-share failed");
    if (!bench.page->waitForId("shareImport.ready", 60s)) return state.SkipWithError("no ready form");
    if (!bench.page->tap("shareImport.powerMode." + bench.mode.id.uuidString()) || !bench.page->waitForId("shareImport.action"))
      return state.SkipWithError("no Power Mode to choose");
    const auto started = Steady::now();
    if (!bench.page->tap("shareImport.action")) return state.SkipWithError("no action");
    if (!bench.peer.waitForRequests(before + 1, 300s)) return state.SkipWithError("no upload");
    const double elapsed = std::chrono::duration<double>(Steady::now() - started).count();
    seconds.push_back(elapsed);
    state.SetIterationTime(elapsed);
    if (!bench.page->waitForId("shareImport.selectOutput", 300s)) return state.SkipWithError("the transcription did not end");
    if (!bench.leave()) return state.SkipWithError("the sheet did not close");
  }
  state.counters["median_s"] = median(seconds);
}
BENCHMARK(BM_Share30MBToFirstUpload)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
