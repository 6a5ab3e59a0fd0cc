// The keyboard's road through a real app process, timed: a real `orvale` child on a fresh home
// (its microphone a file, its cloud services local fakes), and this process playing the
// keyboard with a KeyboardViewModel over a HostTextField, as `orvale-keyboard` does. Each
// benchmark runs once and reports the p50 and p95 of its samples, in milliseconds:
// - one notification hop between two processes (a ping answered by a pong, halved);
// - the start and stop hops: the keyboard's post to the app's `tethraDictationStartTime` and
//   `tethraDictationEndTime` (both clocks are the system's);
// - the stop to the text inserted into the field, with a fake service that answers at once
//   and with the device's recogniser;
// - a streaming partial, from the fake service's frame to the keyboard's
//   `tethraStreamingTranscript`.
#include "app/dictation/ProviderEndpoints.h"
#include "core/Constants.h"
#include "core/services/DarwinNotificationManager.h"
#include "core/ui/KeyboardHaptics.h"
#include "keyboard/HostTextField.h"
#include "keyboard/KeyboardTethraApp.h"
#include "keyboard/KeyboardViewModel.h"
#include "platform/Bundle.h"
#include "platform/Mutex.h"
#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/URLOpener.h"
#include "platform/store/UserDefaults.h"
#include "tests/e2e/HomeSetup.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/SpokenAudio.h"

#include <benchmark/benchmark.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using namespace orvale;
namespace fs = std::filesystem;
namespace K = Constants::Keys;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}
void report(benchmark::State& state, const std::string& name, const std::vector<double>& ms) {
  state.counters[name + "_p50_ms"] = percentile(ms, 0.50);
  state.counters[name + "_p95_ms"] = percentile(ms, 0.95);
  state.counters[name + "_samples"] = static_cast<double>(ms.size());
}
double nowSince1970() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }
double msSince(Steady::time_point t) { return std::chrono::duration<double, std::milli>(Steady::now() - t).count(); }

// A home short enough for the app's socket, removed afterwards.
struct BenchHome {
  fs::path path = fs::temp_directory_path() / ("orvale-bt-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
  BenchHome() { fs::create_directories(path); }
  ~BenchHome() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  platform::ContainerPaths paths() const { return platform::ContainerPaths(path); }
  static int& counter() {
    static int n = 0;
    return n;
  }
};

// The app on a seeded home, and this process as its keyboard.
class KeyboardAndApp {
public:
  // The microphone plays from the session's start: `leadIn` seconds of silence, then `speech`.
  KeyboardAndApp(const testing::e2e::HomeSetup& setup, const std::vector<std::int16_t>& speech, std::vector<std::string> environment,
                 double leadIn = 2) {
    testing::e2e::seedHome(home.paths(), setup);
    const auto microphone = testing::e2e::writeMicrophone(home.path, leadIn, speech);
    const auto bin = home.path / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 3\n";  // the return to the host app launches nothing
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    std::map<std::string, std::optional<std::string>> env{
        {"ORVALE_HOME", home.path.string()},
        {"XDG_CONFIG_HOME", (home.path / "config").string()},
        {"ORVALE_CLOUD_FOLDER", std::nullopt},
        {"ORVALE_AUDIO_INPUT", "file:" + microphone.string()},
        {"PATH", bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")}};
    for (auto& e : environment) env[e.substr(0, e.find('='))] = e.substr(e.find('=') + 1);
    app = std::make_unique<testing::ChildProcess>(platform::Bundle::programFolder().parent_path() / "app" / "orvale",
                                                  std::vector<std::string>{"--port", "0"}, env);
    if (app->firstLine(60s).find("Orvale is running at") == std::string::npos)
      throw std::runtime_error("orvale did not start: " + app->err);

    KeyboardHaptics::setContainerPaths(home.paths());
    container = home.paths().appGroupContainer(Constants::appGroupIdentifier);
    suite = std::make_shared<platform::UserDefaults>(platform::UserDefaults::suite(home.paths(), Constants::appGroupIdentifier));
    registry = std::make_unique<DarwinNotificationManager>(std::shared_ptr<platform::DarwinNotificationCenter>(
        platform::DarwinNotificationCenter::forAppGroup(home.paths(), Constants::appGroupIdentifier, ctx.get_executor())));
    platform::URLOpener::Options o;
    o.container = container;
    o.allowedSchemes = [] { return std::set<std::string>{}; };
    opener = std::make_shared<platform::URLOpener>(ctx.get_executor(), o);
    keyboard::KeyboardViewModel::Dependencies d;
    d.sharedDefaults = suite;
    d.notifications = registry.get();
    d.executor = ctx.get_executor();
    d.log = [](std::string, std::string, LogEntry::LogLevel) {};
    d.openURL = [o = opener](std::string url) { return o->open(std::move(url)); };
    d.pasteboard = std::make_shared<platform::Pasteboard>(container);
    vm = keyboard::KeyboardViewModel::create(std::move(d));
    vm->textDocumentProxy = field;
    vm->refreshOnAppear();
    vm->startTethraSessionViaApp(keyboard::KeyboardTethraApp{"net.whatsapp.WhatsApp", "WhatsApp", "whatsapp://", std::nullopt});
    if (!pump([&] { return vm->isTethraSessionActive.get(); }, 30s)) throw std::runtime_error("no session: " + app->err);
  }
  ~KeyboardAndApp() {
    vm.reset();
    registry.reset();
    if (app) {
      app->signal(SIGTERM);
      app->wait(20s);
    }
    KeyboardHaptics::setContainerPaths(std::nullopt);
  }

  // Runs the keyboard's loop until `done` holds; false at the deadline.
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Steady::now() + limit;
    while (Steady::now() < deadline) {
      ctx.run_one_for(1ms);
      ctx.poll();
      if (done()) return true;
      app->drain();
    }
    return done();
  }
  void idle(std::chrono::milliseconds period) { pump([] { return false; }, period); }
  double appTime(std::string_view key) const { return suite->doubleForKey(std::string(key)); }
  // The app's resident memory in MiB, from /proc.
  double appResidentMiB() const {
    std::ifstream status("/proc/" + std::to_string(app->pid()) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
  }

  // One dictation of `seconds`: the start and stop hops, and the stop to the text inserted.
  struct Sample {
    double startHop = 0, stopHop = 0, inserted = 0;
    bool ok = false;
    std::string failure;  // what the app said, when no text came
  };
  Sample dictate(std::chrono::milliseconds length) {
    Sample s;
    field->setText("");
    const double lastStart = appTime(K::tethraDictationStartTime), lastEnd = appTime(K::tethraDictationEndTime);
    const double posted = nowSince1970();
    vm->startTethraDictation();
    if (!pump([&] { return appTime(K::tethraDictationStartTime) > lastStart; }, 10s)) {
      s.failure = "the app never started the dictation";
      return s;
    }
    s.startHop = (appTime(K::tethraDictationStartTime) - posted) * 1000;
    idle(length);
    const double stopPosted = nowSince1970();
    const auto stopped = Steady::now();
    vm->stopTethraDictation();
    // A batch dictation marks its end (the stop hop); a live one ends when its last words are
    // in, so only the text is waited for. What the app last said is kept for a failure.
    bool ended = false;
    std::string status, result;
    if (!pump(
            [&] {
              if (!ended && appTime(K::tethraDictationEndTime) > lastEnd) {
                ended = true;
                s.stopHop = (appTime(K::tethraDictationEndTime) - stopPosted) * 1000;
              }
              if (auto now = suite->stringForKey(std::string(K::tethraProcessingStatus)); now && !now->empty()) status = *now;
              if (auto now = suite->stringForKey(std::string(K::tethraTranscriptionResult)); now && !now->empty()) result = *now;
              return !field->text().empty();
            },
            60s)) {
      s.failure = "status \"" + status + "\", result \"" + result + "\"";
      return s;
    }
    s.inserted = msSince(stopped);
    // The keyboard clears its banner and the app's keys before the next one.
    idle(1200ms);
    s.ok = true;
    return s;
  }

  BenchHome home;
  std::unique_ptr<testing::ChildProcess> app;
  boost::asio::io_context ctx;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work = boost::asio::make_work_guard(ctx);
  fs::path container;
  std::shared_ptr<platform::UserDefaults> suite;
  std::unique_ptr<DarwinNotificationManager> registry;
  std::shared_ptr<platform::URLOpener> opener;
  std::shared_ptr<keyboard::HostTextField> field = std::make_shared<keyboard::HostTextField>();
  std::shared_ptr<keyboard::KeyboardViewModel> vm;
};

std::string providerURLs(const std::string& entries) { return std::string(ProviderEndpoints::kBaseURLsVariable) + "=" + entries; }

// First, while this process has no threads of its own: a forked second process answers each
// ping with a pong.
void BM_NotificationHop(benchmark::State& state) {
  BenchHome home;
  const std::string ping = "bench.tethra.ping", pong = "bench.tethra.pong", quit = "bench.tethra.quit";
  int ready[2];
  if (::pipe(ready) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    boost::asio::io_context ctx;
    auto work = boost::asio::make_work_guard(ctx);
    auto center = platform::DarwinNotificationCenter::forAppGroup(home.paths(), Constants::appGroupIdentifier, ctx.get_executor());
    center->addObserver(ping, [&] { center->post(pong); });
    center->addObserver(quit, [&] { ctx.stop(); });
    [[maybe_unused]] auto n = ::write(ready[1], "r", 1);
    ctx.run_for(120s);
    ::_exit(0);
  }
  ::close(ready[1]);
  char c;
  [[maybe_unused]] auto n = ::read(ready[0], &c, 1);
  ::close(ready[0]);

  boost::asio::io_context ctx;
  auto work = boost::asio::make_work_guard(ctx);
  auto center = platform::DarwinNotificationCenter::forAppGroup(home.paths(), Constants::appGroupIdentifier, ctx.get_executor());
  int pongs = 0;
  center->addObserver(pong, [&] { ++pongs; });
  std::vector<double> hops;
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      const int before = pongs;
      const auto sent = Steady::now();
      center->post(ping);
      const auto deadline = sent + 5s;
      while (pongs == before && Steady::now() < deadline) ctx.run_one_for(1ms);
      if (pongs > before) hops.push_back(msSince(sent) / 2);
      std::this_thread::sleep_for(2ms);
    }
  }
  center->post(quit);
  int status = 0;
  ::waitpid(child, &status, 0);
  report(state, "hop", hops);
}
BENCHMARK(BM_NotificationHop)->Iterations(1)->Unit(benchmark::kMillisecond);

// Batch dictations to a transcription service that answers at once.
void BM_BatchDictation(benchmark::State& state) {
  testing::FakePeer peer;
  peer.on("POST", "/v1/audio/transcriptions", testing::Reply::json(200, R"({"text":"hello"})"));
  KeyboardAndApp run({AIProvider::openAI, false}, {}, {providerURLs("openai=" + peer.baseURL())});
  std::vector<double> start, stop, inserted;
  state.counters["rss_before_mib"] = run.appResidentMiB();
  for (auto _ : state) {
    for (int i = 0; i < 20; ++i) {
      const auto s = run.dictate(1000ms);
      if (!s.ok) continue;
      start.push_back(s.startHop);
      stop.push_back(s.stopHop);
      inserted.push_back(s.inserted);
    }
  }
  report(state, "startHop", start);
  report(state, "stopHop", stop);
  report(state, "stopToInserted", inserted);
  state.counters["rss_after_mib"] = run.appResidentMiB();
}
BENCHMARK(BM_BatchDictation)->Iterations(1)->Unit(benchmark::kMillisecond);

// Dictations the device's recogniser hears, `count` of `length` each. The microphone speaks
// the words again and again (with a breath between), from the session's start to past the
// last dictation, so each dictation holds speech wherever it falls: a dictation that heard
// only the silence before the words rightly ends with "No speech detected", and no text.
// Reports how many ended with their text ("completed") and why the others did not.
std::vector<std::int16_t> wordsAgainAndAgain(std::chrono::milliseconds total) {
  BenchHome scratch;
  const auto words = testing::speakToPCM16k("one two three four five", scratch.path, 150, "en-us+f2");
  std::vector<std::int16_t> speech;
  const auto needed = static_cast<std::size_t>(total.count()) * 16;
  while (speech.size() < needed) {
    speech.insert(speech.end(), words.begin() + 4000, words.end() - 4000);  // 0.25 s of quiet either side
  }
  return speech;
}
void onDeviceDictations(benchmark::State& state, int count, std::chrono::milliseconds length) {
  KeyboardAndApp run({AIProvider::appleSpeech, false}, wordsAgainAndAgain(count * (length + 3000ms)), {}, 0);
  std::vector<double> inserted;
  std::map<std::string, int> failures;
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) {
      const auto s = run.dictate(length);
      if (s.ok) inserted.push_back(s.inserted);
      else ++failures[s.failure];
    }
  }
  for (const auto& [why, n] : failures) std::fprintf(stderr, "%d dictation(s) without text: %s\n", n, why.c_str());
  report(state, "stopToInserted", inserted);
  state.counters["completed"] = static_cast<double>(inserted.size());
  state.counters["dictations"] = count;
}
void BM_OnDeviceDictation(benchmark::State& state) { onDeviceDictations(state, 100, 2500ms); }
BENCHMARK(BM_OnDeviceDictation)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_OnDeviceDictationTenSeconds(benchmark::State& state) { onDeviceDictations(state, 20, 10000ms); }
BENCHMARK(BM_OnDeviceDictationTenSeconds)->Iterations(1)->Unit(benchmark::kMillisecond);

// The app's resident memory around ten on-device dictations of 2.5 s: before the first, after
// the last, and once no dictation has run for a while (the recogniser is let go when idle;
// waited for up to 90 s), then the stop to the text of the next dictation, which loads the
// recogniser again, and the memory after it.
void BM_OnDeviceMemory(benchmark::State& state) {
  KeyboardAndApp run({AIProvider::appleSpeech, false}, wordsAgainAndAgain(200s), {}, 0);
  for (auto _ : state) {
    state.counters["rss_before_mib"] = run.appResidentMiB();
    int completed = 0;
    for (int i = 0; i < 10; ++i) completed += run.dictate(2500ms).ok ? 1 : 0;
    state.counters["completed"] = completed;
    const double after = run.appResidentMiB();
    state.counters["rss_after_mib"] = after;
    const auto idleSince = Steady::now();
    run.pump([&] { return run.appResidentMiB() < after - 40; }, 90s);
    state.counters["idle_until_released_s"] = msSince(idleSince) / 1000;
    run.idle(3s);  // the allocator's trim after the free goes on for a moment
    state.counters["rss_idle_mib"] = run.appResidentMiB();
    const auto next = run.dictate(2500ms);
    state.counters["next_ok"] = next.ok ? 1 : 0;
    state.counters["next_startHop_ms"] = next.startHop;
    state.counters["next_stopToInserted_ms"] = next.inserted;
    state.counters["rss_next_mib"] = run.appResidentMiB();
  }
}
BENCHMARK(BM_OnDeviceMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// A streamed dictation: every fifth audio frame the fake service sends a numbered partial.
void BM_StreamingPartial(benchmark::State& state) {
  testing::FakePeer peer;
  // When each partial was sent, by its text: written on the peer's thread, read on the bench's.
  struct Sent {
    platform::Mutex mutex;
    std::map<std::string, Steady::time_point> at ORVALE_GUARDED_BY(mutex);
  };
  auto sent = std::make_shared<Sent>();
  auto frames = std::make_shared<int>(0);
  testing::WebSocketScript script;
  script.onFrame = [sent, frames](const testing::WebSocketFrame& f) -> std::vector<testing::WebSocketAction> {
    if (!f.binary) {
      if (f.payload.find("CloseStream") != std::string::npos)
        return {testing::WebSocketAction::sendText(testing::providers::deepgramResults("done", true)),
                testing::WebSocketAction::closeWith(1000)};
      return {};
    }
    if (++*frames % 5 != 0) return {};
    const std::string text = "partial " + std::to_string(*frames / 5);
    platform::MutexLock lock(sent->mutex);
    sent->at[text] = Steady::now();
    return {testing::WebSocketAction::sendText(testing::providers::deepgramResults(text, false))};
  };
  peer.onWebSocket("/v1/listen", script);
  peer.on("POST", "/v1/listen",
          testing::providers::deepgramListen(testing::Reply::json(200, R"({"results":{"channels":[{"alternatives":[{"transcript":"done"}]}]}})")));
  KeyboardAndApp run({AIProvider::deepgram, true}, {},
                     {providerURLs("deepgram=" + peer.baseURL()),
                      std::string(ProviderEndpoints::kStreamingURLsVariable) + "=deepgram=" + peer.webSocketURL("/v1/listen")});
  std::vector<double> partials;
  for (auto _ : state) {
    std::string seen;
    run.vm->startTethraDictation();
    const auto until = Steady::now() + 12s;
    run.pump(
        [&] {
          const auto& now = run.vm->tethraStreamingTranscript.get();
          if (now != seen && now.starts_with("partial ")) {
            platform::MutexLock lock(sent->mutex);
            if (auto it = sent->at.find(now); it != sent->at.end()) partials.push_back(msSince(it->second));
            seen = now;
          }
          return Steady::now() > until;
        },
        13s);
    run.vm->stopTethraDictation();
    run.pump([&] { return !run.field->text().empty(); }, 30s);
  }
  report(state, "partial", partials);
}
BENCHMARK(BM_StreamingPartial)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
