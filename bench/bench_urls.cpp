// The app's answers to its URL scheme, timed:
// - a URL written to the app's socket until the dictation cover it asks for is in the rendered
//   tree (the socket, the main loop, the router and the render of the whole root view);
// - the AI processing of the keyboard's text, from the accepted request to the cross-process
//   notification of its result, against a loopback language-model peer that answers at once.
// p50 and p99 over the runs, in ms.

#include "app/dictation/DictationTestSupport.h"
#include "app/dictation/ProviderFactory.h"
#include "app/navigation/AIProcessing.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/startup/OrvaleApp.h"
#include "app/startup/URLSchemeServer.h"
#include "core/Constants.h"
#include "core/networking/HTTPClient.h"
#include "core/networking/URLSession.h"
#include "platform/store/Containers.h"
#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/MainLoop.h"
#include "platform/desktop/URLOpener.h"
#include "platform/ui/Runtime.h"
#include "tests/support/FakePeer.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

using namespace orvale;
using Steady = std::chrono::steady_clock;
namespace AP = Constants::AIProcess;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

bool contains(const ui::Node& n, const std::string& id) {
  if (n.string(ui::prop::accessibilityIdentifier) == id) return true;
  return std::any_of(n.children().begin(), n.children().end(), [&](const ui::Node& c) { return contains(c, id); });
}

// The app as `orvale` runs it, on a throw-away home: its scene on a runtime on the main loop,
// and its URL socket.
struct RunningApp {
  testing::TempHome home = testing::TempHome::forSockets();
  std::filesystem::path socket;
  std::unique_ptr<OrvaleApp> app;
  std::unique_ptr<ui::Runtime> runtime;
  std::unique_ptr<URLSchemeServer> server;

  RunningApp() {
    ::setenv("ORVALE_HOME", home.path().c_str(), 1);
    socket = platform::ContainerPaths::shared().appGroupContainer(Constants::appGroupIdentifier) /
             std::string(platform::URLScheme::socketName);
    app = std::make_unique<OrvaleApp>(OrvaleApp::Dependencies{});
    runtime = std::make_unique<ui::Runtime>(app->scene(), platform::MainLoop::executor());
    server = std::make_unique<URLSchemeServer>(platform::MainLoop::executor(), socket,
                                               [this](std::string url) { runtime->openURL(std::move(url)); });
    server->start();
    app->install(*runtime);
    // A plain dictation: no Tethra session is started for the request.
    app->settings().tethraAutoStart = false;
    app->settings().hasCompletedOnboarding = true;
    runtime->render();
    runUntil([] { return false; }, std::chrono::milliseconds(200));
  }
  ~RunningApp() {
    server->stop();
    runtime.reset();
    app.reset();
    runUntil([] { return false; }, std::chrono::milliseconds(100));
  }
  // Sends `url` from another thread, as another process does, and runs the main loop until
  // `done` (at most `limit`); the time it took, or nothing.
  std::optional<double> send(const std::string& url, const std::function<bool()>& done,
                             std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto start = Steady::now();
    std::thread sender([this, url] { platform::sendURLToApp(socket, url); });
    bool ok = runUntil(done, limit);
    const double ms = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
    sender.join();
    return ok ? std::optional(ms) : std::nullopt;
  }
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto& loop = platform::MainLoop::context();
    const auto deadline = Steady::now() + limit;
    loop.restart();
    while (Steady::now() < deadline) {
      loop.run_one_for(std::chrono::milliseconds(1));
      if (done()) return true;
    }
    return done();
  }
};

void BM_URLToCoverRendered(benchmark::State& state) {
  RunningApp a;
  bool shown = false;
  platform::ScopedConnection rendered =
      a.runtime->didRender().connect([&shown](const ui::Node& tree) { shown = contains(tree, "recording.screen"); });
  std::vector<double> ms;
  for (auto _ : state) {
    auto took = a.send("orvale://record", [&shown] { return shown; });
    if (!took) {
      state.SkipWithError("the cover did not appear");
      break;
    }
    state.SetIterationTime(*took / 1000);
    ms.push_back(*took);
    // The setup request closes every presentation: the next run starts from the home screen.
    if (!a.send("orvale://setup", [&shown] { return !shown; })) {
      state.SkipWithError("the cover did not close");
      break;
    }
  }
  if (!ms.empty()) {
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
  }
}
BENCHMARK(BM_URLToCoverRendered)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

constexpr const char* kReply =
    R"({"id":"chatcmpl-1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant",)"
    R"("content":"See you at five."},"finish_reason":"stop"}],"usage":{"prompt_tokens":10,"completion_tokens":4,"total_tokens":14}})";

void BM_AIProcessAcceptToNotification(benchmark::State& state) {
  testing::DictationHome home;
  testing::FakePeer peer;
  peer.on("POST", "/v1/chat/completions", testing::Reply::json(200, kReply));
  boost::asio::io_context loop;
  auto guard = boost::asio::make_work_guard(loop);  // the peer's answer arrives from the network's thread
  URLSession session;
  HTTPClient client{session, platform::Clock::system(), [](const std::string&) {}};
  ProviderEndpoints e;
  e.httpClient = &client;
  e.baseURLs[AIProvider::openAI] = peer.baseURL();
  e.executor = loop.get_executor();
  home.configure(testing::DictationSettings::bare(AIProvider::openAI, "sk-bench"));
  home.settings->providers().selectedPowerModeProvider = AIProvider::openAI;
  auto context = ConversationContext::presets().front();
  home.settings->contexts = std::vector<ConversationContext>{context};
  auto center = platform::DarwinNotificationCenter::forAppGroup(home.home.home.paths(), Constants::appGroupIdentifier,
                                                               loop.get_executor());
  auto keyboard = home.home.suite();

  std::optional<Steady::time_point> posted;
  AIProcessing::Dependencies d;
  d.state = RootState::detached();
  d.settings = home.settings.get();
  d.appGroup = home.home.suite();
  d.providers = std::make_shared<ProviderFactory>(*home.settings, e);
  d.postResultReady = [&] {
    center->post(std::string(AP::resultReady));
    posted = Steady::now();
  };
  d.log = [](std::string, std::string, LogEntry::LogLevel) {};
  d.executor = loop.get_executor();
  auto ai = AIProcessing::create(std::move(d));

  std::vector<double> ms;
  for (auto _ : state) {
    keyboard->set(std::string("see u at 5"), std::string(AP::pendingText));
    keyboard->set(context.id.uuidString(), std::string(AP::contextId));
    posted.reset();
    const auto start = Steady::now();
    ai->handleAIProcessURL();
    const auto deadline = start + std::chrono::seconds(5);
    while (!posted && Steady::now() < deadline) loop.run_one_for(std::chrono::milliseconds(1));
    keyboard->synchronize();
    if (!posted || keyboard->stringForKey(std::string(AP::status)) != "complete") {
      state.SkipWithError("no answer published");
      break;
    }
    const double took = std::chrono::duration<double, std::milli>(*posted - start).count();
    state.SetIterationTime(took / 1000);
    ms.push_back(took);
  }
  if (!ms.empty()) {
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
  }
}
BENCHMARK(BM_AIProcessAcceptToNotification)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
