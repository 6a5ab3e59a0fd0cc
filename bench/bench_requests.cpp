// The app's time for a keyboard's AI word completion, from the moment the request's keys are
// written to the moment the answer keys are: reading the request, the language-model call to
// a loopback peer that answers at once, writing the words, the history record and the notice.
// The keyboard polls every 50 ms, so this must stay well under that. p50 and p99 over runs.

#include "app/dictation/CatalogueTestSupport.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/DictationTestSupport.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/tethra/requests/DirectLanguageModelRequests.h"
#include "app/tethra/requests/WordPredictionService.h"
#include "core/Constants.h"
#include "core/networking/URLSession.h"
#include "tests/support/FakePeer.h"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>

namespace {

using namespace orvale;
namespace K = Constants::Keys;
using Steady = std::chrono::steady_clock;

struct Rig {
  testing::DictationHome home;
  testing::CatalogueHome catalogue;
  testing::FakePeer peer;
  URLSession session;
  DirectLanguageModelRequests requests{session, platform::Clock::system(),
                                       DirectLanguageModelRequests::Endpoints{peer.baseURL(), peer.baseURL(), peer.baseURL()}};
  InMemoryDictationRecords records;
  std::shared_ptr<platform::UserDefaults> keyboard = home.home.suite();
  std::unique_ptr<WordPredictionService> service;

  Rig() {
    home.configure(testing::DictationSettings::bare(AIProvider::openAI, "sk-bench"));
    peer.on("POST", "/v1/chat/completions",
            testing::Reply::json(200, R"({"choices":[{"index":0,"message":{"role":"assistant","content":"world\nwork\nwould"}}]})"));
    WordPredictionService::Dependencies d;
    d.sharedDefaults = home.home.suite();
    d.requests = &requests;
    d.provider = [this] {
      return TethraRequestIntake::PredictionProvider{home.settings->providers().getAIProviderConfig(AIProvider::openAI), AIProvider::openAI};
    };
    d.records = &records;
    d.catalogue = catalogue.manager.get();
    d.post = [](std::string_view) {};
    d.log = [](std::string, std::string, LogEntry::LogLevel) {};
    service = std::make_unique<WordPredictionService>(std::move(d));
  }
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_WordPredictionAnswer(benchmark::State& state) {
  Rig rig;
  std::vector<double> ms;
  for (auto _ : state) {
    rig.keyboard->set(std::string("wo"), std::string(K::aiWordPredictionPrefix));
    rig.keyboard->set(std::string("Hello"), std::string(K::aiWordPredictionContext));
    rig.keyboard->set(true, std::string(K::aiWordPredictionIsProcessing));
    rig.keyboard->removeObject(std::string(K::aiWordPredictionResults));
    boost::asio::io_context io;
    const auto start = Steady::now();
    boost::asio::co_spawn(io, rig.service->answerWordPredictionRequest(), [](std::exception_ptr) {});
    io.run();
    const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
    if (!rig.keyboard->dataForKey(std::string(K::aiWordPredictionResults))) state.SkipWithError("no answer written");
    state.SetIterationTime(elapsed);
    ms.push_back(elapsed * 1000);
  }
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_WordPredictionAnswer)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
