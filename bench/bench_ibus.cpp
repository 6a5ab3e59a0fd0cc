// Typing into other apps through IBus, on a private session bus and IBus daemon: the keyboard's
// IBus side with the process's spell checker and prediction engine, and the engine, on the
// keyboard's loop (a thread of its own, as the main loop of `orvale-keyboard`), and a libibus app
// on the bench's thread, so the app sees an edit when it arrives, not when the keyboard is done.
// Each latency benchmark reports p50 and p99 (p95 for dictation) in milliseconds.
//  - a key: from the app's key event to the app holding the edit (letters, and the space that
//    corrects "teh"); the candidate window waits for a pause in the typing, which keys typed
//    back to back on a clock that stands still never make, so each key carries its edits alone
//    (as it does for a user typing on); and the same key hop by hop (the app's
//    key event to the engine, the engine to the typing code, the typing code, its edits queued
//    to their hand-over to IBus, the edits handed to IBus, IBus to the app's loop), printed as a
//    table;
//  - the floor: the same keys answered by an engine that commits each key unchanged at once on
//    its GLib thread (IBus's own hops, nothing of the keyboard);
//  - the same keys through the page's own field (the typing code over `HostTextField`);
//  - dictation: from the shortcut that stops it to the text in the focused field, the app
//    answering at once.
// Run pinned to one core (`taskset -c N`): the daemons it starts inherit the pinning.
#include "keyboard/HostTextField.h"
#include "keyboard/KeyboardTestSupport.h"
#include "keyboard/ibus/IBusEngineHost.h"
#include "keyboard/ibus/IBusKeyHops.h"
#include "keyboard/ibus/IBusKeyboard.h"
#include "keyboard/ibus/testing/IBusTestApp.h"
#include "keyboard/ibus/testing/IBusTestBus.h"
#include "keyboard/prediction/MultiLanguageSpellChecker.h"
#include "keyboard/typing/KeyboardTyping.h"
#include "keyboard/typing/TypingServices.h"
#include "platform/MainLoop.h"
#include "platform/text/Text.h"

#include <benchmark/benchmark.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <ibus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <pthread.h>
#include <thread>
#include <time.h>

namespace {

using namespace orvale;
using namespace orvale::keyboard;
namespace asio = boost::asio;
using Steady = std::chrono::steady_clock;

constexpr int kKeys = 1'000;
constexpr int kDictations = 100;
// Words the spell checker leaves alone, and one it corrects.
constexpr std::string_view kSentence = "so the meeting moves to lunch and teh notes come along ";
constexpr std::string_view kCorrected = "so the meeting moves to lunch and the notes come along ";

double percentile(std::vector<double> v, int p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * static_cast<std::size_t>(p) / 100)];
}

void reportPercentiles(benchmark::State& state, const std::vector<double>& millis, int tail) {
  if (millis.empty()) return;
  state.counters["p50_ms"] = percentile(millis, 50);
  state.counters["p" + std::to_string(tail) + "_ms"] = percentile(millis, tail);
}

double millisBetween(std::int64_t fromNanos, std::int64_t toNanos) {
  return fromNanos == 0 || toNanos == 0 ? 0.0 : static_cast<double>(toNanos - fromNanos) / 1e6;
}
std::int64_t nanosOf(Steady::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The hops of the keys typed, one column each, printed as p50/p99 rows.
struct HopTable {
  static constexpr std::array<const char*, 9> kNames = {
      "app key event answered", "app -> engine (daemon)", "engine -> typing code",   "typing code (edits out)",
      "edits queued -> IBus",   "edits handed to IBus",    "IBus -> app's loop",       "key in -> edit in app",
      "suggestions after edits"};
  std::array<std::vector<double>, kNames.size()> hops;
  // Which key each total was (its place in the sentence), for the slowest keys' line.
  std::vector<std::size_t> keyAt;

  void print(const char* title) const {
    std::fprintf(stderr, "\n%s (%zu keys)\n  %-26s %8s %8s\n", title, hops[7].size(), "hop", "p50 ms", "p99 ms");
    for (std::size_t i = 0; i < kNames.size(); ++i)
      std::fprintf(stderr, "  %-26s %8.3f %8.3f\n", kNames[i], percentile(hops[i], 50), percentile(hops[i], 99));
    printSlowest();
  }
  // The keys at or above p99: letters, spaces, and the space that corrects "teh" (one key in
  // each sentence, so p99 is often that key's time).
  void printSlowest() const {
    const auto& total = hops[7];
    if (keyAt.size() != total.size() || total.empty()) return;
    const double p99 = percentile(total, 99);
    const auto keys = platform::text::toScalars(kSentence);
    const std::size_t correcting = kSentence.find("teh ") + 3;
    int letters = 0, spaces = 0, corrections = 0;
    for (std::size_t i = 0; i < total.size(); ++i) {
      if (total[i] < p99) continue;
      if (keyAt[i] == correcting) ++corrections;
      else if (keys[keyAt[i]] == U' ') ++spaces;
      else ++letters;
    }
    std::fprintf(stderr, "  at or above p99: %d letters, %d spaces, %d correcting spaces\n", letters, spaces, corrections);
  }
};

struct IBusBench {
  asio::io_context& loop = platform::MainLoop::context();
  asio::io_context appLoop;  // the app's side turns no keyboard work: that loop runs on its thread
  platform::ManualClock clock;
  std::unique_ptr<keyboard::testing::IBusTestBus> ibus = std::make_unique<keyboard::testing::IBusTestBus>();
  keyboard::testing::KeyboardHome home{loop, clock};
  std::shared_ptr<KeyboardViewModel> viewModel;
  std::shared_ptr<const TypingServices> services;
  std::shared_ptr<IBusKeyboard> keyboard;
  std::unique_ptr<IBusEngineHost> host;
  std::unique_ptr<keyboard::testing::IBusTestApp> app;
  std::atomic<int> handled{0};
  platform::ScopedConnection handledConnection;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
  std::thread keyboardThread;
  IBusKeyHops hops;

  IBusBench() {
    ::setenv("ORVALE_HOME", home.home.path().c_str(), 1);
    MultiLanguageSpellChecker::shared().prepare("en");
    viewModel = home.open();
    viewModel->textDocumentProxy.reset();
    services = TypingServices::forProcess(home.suite);
    IBusKeyboard::Dependencies d;
    d.viewModel = viewModel;
    d.services = services;
    d.apply = [this](std::uint64_t c, IBusEdit e) { host->apply(c, std::move(e)); };
    d.showCandidates = [this](std::uint64_t c, std::vector<std::string> t, bool pick) {
      host->showCandidates(c, std::move(t), pick);
    };
    d.showAuxiliary = [this](std::uint64_t c, std::string t) { host->showAuxiliary(c, std::move(t)); };
    d.afterEdits = [this](std::function<void()> then) { host->afterEdits(std::move(then)); };
    keyboard = IBusKeyboard::create(std::move(d));
    handledConnection = keyboard->keyHandled().connect([this] { ++handled; });
    host = IBusEngineHost::start({}, keyboard, loop.get_executor());
    keepRunning.emplace(loop.get_executor());
    keyboardThread = std::thread([this] {
      loop.restart();
      loop.run();
    });
    app = std::make_unique<keyboard::testing::IBusTestApp>(appLoop, keyboard::testing::IBusTestApp::Options{.keyboardElsewhere = true});
    // The first keys make the prediction engine and load its sources: not what a key waits for.
    if (auto e = typeSentence(nullptr); !e.empty()) std::fprintf(stderr, "warm-up: %s\n", e.c_str());
    // The dictionary loads on the pool, on the same core: timed keys that overlap its load
    // measure the load. The floor runs after it in any case.
    const auto loading = Steady::now();
    while (onLoop([] { return MultiLanguageSpellChecker::shared().correction("teh", "en"); }) !=
               std::optional<std::string>("the") &&
           Steady::now() - loading < std::chrono::seconds(60))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::fprintf(stderr, "dictionary ready after %.0f ms more\n",
                 std::chrono::duration<double, std::milli>(Steady::now() - loading).count());
  }

  void stop() {
    app.reset();
    onLoop([this] { host.reset(); });
    keepRunning.reset();
    loop.stop();
    if (keyboardThread.joinable()) keyboardThread.join();
    ibus.reset();
  }

  // Runs `f` on the keyboard's loop and waits for its result.
  template <class F>
  auto onLoop(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    asio::post(loop, [&task] { task(); });
    return result.get();
  }

  // Types the sentence key by key into a cleared field, timing each key's hops when asked; "" or
  // what went wrong.
  std::string typeSentence(HopTable* table) {
    app->setText("");
    app->settle(std::chrono::milliseconds(20));
    const auto keys = platform::text::toScalars(kSentence);
    const auto corrected = platform::text::toScalars(kCorrected);
    if (table) IBusKeyHops::install(&hops);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const int before = handled.load();
      const std::string expected = platform::text::fromScalars(std::u32string_view(corrected).substr(0, i + 1));
      const std::string alsoFine = platform::text::fromScalars(std::u32string_view(keys).substr(0, i + 1));
      hops.reset();
      const auto start = Steady::now();
      app->press(keys[i] == U' ' ? IBUS_KEY_space : ibus_unicode_to_keyval(keys[i]));
      const auto answered = Steady::now();
      if (!app->pump([&] { return app->text() == expected || app->text() == alsoFine; }, std::chrono::seconds(5))) {
        IBusKeyHops::install(nullptr);
        return "after key " + std::to_string(i) + " the app holds \"" + app->text() + "\"";
      }
      const auto seen = app->lastEditAt;
      if (!app->pump([&] { return handled.load() > before; }, std::chrono::seconds(5))) {
        IBusKeyHops::install(nullptr);
        return "a key was not handled";
      }
      if (!table) continue;
      using H = IBusKeyHop;
      const auto t0 = nanosOf(start);
      auto& h = table->hops;
      h[0].push_back(millisBetween(t0, nanosOf(answered)));
      h[1].push_back(millisBetween(t0, hops.of(H::engineTook)));
      h[2].push_back(millisBetween(hops.of(H::engineTook), hops.of(H::keyboardTook)));
      h[3].push_back(millisBetween(hops.of(H::keyboardTook), hops.of(H::editsPosted)));
      h[4].push_back(millisBetween(hops.of(H::editsPosted), hops.of(H::firstApplied)));
      h[5].push_back(millisBetween(hops.of(H::firstApplied), hops.of(H::lastApplied)));
      h[6].push_back(millisBetween(hops.of(H::lastApplied), nanosOf(seen)));
      h[7].push_back(millisBetween(t0, nanosOf(seen)));
      h[8].push_back(millisBetween(hops.of(H::editsPosted), hops.of(H::keyDone)));
      table->keyAt.push_back(i);
    }
    IBusKeyHops::install(nullptr);
    return {};
  }
};

IBusBench& ibusBench() {
  static IBusBench* b = [] {
    auto* made = new IBusBench();  // kept to the end: the pool may still answer it
    // Its daemons and threads are stopped when the program ends, not left running.
    std::atexit([] { ibusBench().stop(); });
    return made;
  }();
  return *b;
}

// CPU time a thread has used, in microseconds.
double threadCpuMicros(std::thread& t) {
  clockid_t clock{};
  timespec ts{};
  if (pthread_getcpuclockid(t.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

void BM_IBusKeyToCommit(benchmark::State& state) {
  auto& b = ibusBench();
  HopTable table;
  // The keyboard loop's own work per key (the engine's D-Bus side, the typing code, and the
  // field's answer to each edit), steadier than the latencies on a loaded machine.
  const double cpuBefore = threadCpuMicros(b.keyboardThread);
  for (auto _ : state)
    if (auto e = b.typeSentence(&table); !e.empty()) {
      state.SkipWithError(e.c_str());
      break;
    }
  const auto& total = table.hops[7];
  state.counters["keys"] = static_cast<double>(total.size());
  if (!total.empty())
    state.counters["keyboard_cpu_us_per_key"] = (threadCpuMicros(b.keyboardThread) - cpuBefore) / static_cast<double>(total.size());
  state.counters["press_p50_ms"] = percentile(table.hops[0], 50);
  state.counters["press_p99_ms"] = percentile(table.hops[0], 99);
  reportPercentiles(state, total, 99);
  table.print("IBus key path, hop by hop");
}
BENCHMARK(BM_IBusKeyToCommit)->Iterations(kKeys / static_cast<int>(kSentence.size()) + 1)->Unit(benchmark::kMillisecond);

// The same keys through the page's field: the typing code over HostTextField, each key a post
// to the keyboard's loop, timed there.
void BM_HostFieldKey(benchmark::State& state) {
  auto& b = ibusBench();
  auto field = std::make_shared<HostTextField>();
  std::vector<double> millis;
  b.onLoop([&] { b.viewModel->textDocumentProxy = field; });
  for (auto _ : state) {
    b.onLoop([&] { field->setText(""); });
    for (char32_t c : platform::text::toScalars(kSentence)) {
      std::string key;
      platform::text::appendScalar(key, c);
      millis.push_back(b.onLoop([&] {
        KeyboardTyping typing(field, b.viewModel, b.services);
        const auto start = Steady::now();
        typing.typeCharacter(key);
        return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
      }));
    }
  }
  const std::string held = b.onLoop([&] {
    b.viewModel->textDocumentProxy.reset();
    return field->text();
  });
  if (held != kCorrected) state.SkipWithError(("the field holds \"" + held + "\"").c_str());
  reportPercentiles(state, millis, 99);
}
BENCHMARK(BM_HostFieldKey)->Iterations(kKeys / static_cast<int>(kSentence.size()) + 1)->Unit(benchmark::kMillisecond);

// From the shortcut that stops a dictation to its text in the field, the app answering at once.
void BM_IBusDictationStopToText(benchmark::State& state) {
  auto& b = ibusBench();
  b.onLoop([&] {
    b.viewModel->transcriptionProvider = KeyboardAIProviderInfo{"Applespeech", std::nullopt, true};
    b.home.startSession();
    b.viewModel->refreshTethraSessionState();
  });
  constexpr unsigned kCtrlAlt = IBUS_CONTROL_MASK | IBUS_MOD1_MASK;
  std::vector<double> millis;
  for (auto _ : state) {
    b.app->setText("");
    b.app->settle(std::chrono::milliseconds(20));
    b.app->press(IBUS_KEY_space, kCtrlAlt);
    if (!b.app->pump([&] { return b.onLoop([&] { return b.viewModel->isTethraRecording.get(); }); })) {
      state.SkipWithError("dictation did not start");
      break;
    }
    const auto start = Steady::now();
    b.app->press(IBUS_KEY_space, kCtrlAlt);
    b.app->pump([&] { return b.onLoop([&] { return b.viewModel->isWaitingForResult; }); });
    b.onLoop([&] { b.home.appAnswers("complete", "Dictated."); });
    if (!b.app->pump([&] { return b.app->text() == "Dictated."; })) {
      state.SkipWithError(("the app holds \"" + b.app->text() + "\"").c_str());
      break;
    }
    millis.push_back(std::chrono::duration<double, std::milli>(b.app->lastEditAt - start).count());
    b.onLoop([&] { b.clock.advance(platform::seconds(1)); });  // the "complete" status clears
    b.app->settle(std::chrono::milliseconds(10));
  }
  reportPercentiles(state, millis, 95);
}
BENCHMARK(BM_IBusDictationStopToText)->Iterations(kDictations)->Unit(benchmark::kMillisecond);

// Last, as its app takes the focus and the engine from the others.
// IBus's own hops: an engine (on a bus name and engine name of its own) that commits every key
// unchanged on its GLib thread as soon as it gets it, the same app and keys.
struct BareEngine {
  static constexpr const char* kBareBusName = "org.freedesktop.IBus.OrvaleBareBench";
  GMainContext* context = g_main_context_new();
  GMainLoop* mainLoop = g_main_loop_new(context, FALSE);
  std::thread thread;
  std::promise<bool> ready;

  BareEngine() {
    auto started = ready.get_future();
    thread = std::thread([this] {
      g_main_context_push_thread_default(context);
      // A connection of its own: the process's IBusBus is one object, whose factory the
      // keyboard's engine already holds.
      GDBusConnection* connection = nullptr;
      if (const gchar* address = ibus_get_address())
        connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
      IBusFactory* factory = nullptr;
      if (connection) {
        IBusComponent* component = ibus_component_new(kBareBusName, "bare engine", "1.0", "", "", "", "", "");
        ibus_component_add_engine(component,
                                  ibus_engine_desc_new("orvale-bare", "Bare", "commits each key", "en", "", "", "", "us"));
        // The daemon asks the connection that registered a component for its engines.
        GVariant* registered = g_dbus_connection_call_sync(
            connection, "org.freedesktop.IBus", "/org/freedesktop/IBus", "org.freedesktop.IBus", "RegisterComponent",
            g_variant_new("(v)", ibus_serializable_serialize(IBUS_SERIALIZABLE(component))), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (registered) g_variant_unref(registered);
        g_object_unref(component);
        factory = ibus_factory_new(connection);
        g_object_ref_sink(factory);
        g_signal_connect(factory, "create-engine", G_CALLBACK(+[](IBusFactory*, gchar*, gpointer c) -> IBusEngine* {
                           static int n = 0;
                           const std::string path = "/org/freedesktop/IBus/Engine/OrvaleBare/" + std::to_string(++n);
                           auto* e = IBUS_ENGINE(g_object_new(IBUS_TYPE_ENGINE, "engine-name", "orvale-bare", "object-path",
                                                              path.c_str(), "connection", static_cast<GDBusConnection*>(c),
                                                              nullptr));
                           g_signal_connect(e, "process-key-event",
                                            G_CALLBACK(+[](IBusEngine* en, guint keyval, guint, guint st, gpointer) -> gboolean {
                                              if ((st & IBUS_RELEASE_MASK) != 0) return FALSE;
                                              const gunichar u = ibus_keyval_to_unicode(keyval);
                                              if (u < 0x20) return FALSE;
                                              IBusKeyHops::mark(IBusKeyHop::engineTook);
                                              char buf[8] = {};
                                              buf[g_unichar_to_utf8(u, buf)] = 0;
                                              ibus_engine_commit_text(en, ibus_text_new_from_string(buf));
                                              IBusKeyHops::markApplied();
                                              return TRUE;
                                            }),
                                            nullptr);
                           return e;
                         }),
                         connection);
        GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", kBareBusName, 0u), G_VARIANT_TYPE("(u)"),
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        guint answer = 0;
        if (reply) {
          g_variant_get(reply, "(u)", &answer);
          g_variant_unref(reply);
        }
        ready.set_value(answer == IBUS_BUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);
        g_main_loop_run(mainLoop);
      } else {
        ready.set_value(false);
      }
      if (factory) g_object_unref(factory);
      if (connection) {
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
      }
      g_main_context_pop_thread_default(context);
    });
    if (!started.get()) std::fprintf(stderr, "the bare engine could not serve\n");
  }
  ~BareEngine() {
    g_main_context_invoke(context, [](gpointer l) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(l));
      return G_SOURCE_REMOVE;
    }, mainLoop);
    thread.join();
    g_main_loop_unref(mainLoop);
    g_main_context_unref(context);
  }
};

void BM_IBusBareEngineFloor(benchmark::State& state) {
  auto& b = ibusBench();
  BareEngine bare;
  keyboard::testing::IBusTestApp app(b.appLoop, {.client = "floor", .surroundingText = true, .engine = "orvale-bare", .keyboardElsewhere = true});
  HopTable table;
  IBusKeyHops::install(&b.hops);
  const auto keys = platform::text::toScalars(kSentence);
  for (auto _ : state) {
    app.setText("");
    app.settle(std::chrono::milliseconds(20));
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::string expected = platform::text::fromScalars(std::u32string_view(keys).substr(0, i + 1));
      b.hops.reset();
      const auto start = Steady::now();
      app.press(keys[i] == U' ' ? IBUS_KEY_space : ibus_unicode_to_keyval(keys[i]));
      const auto answered = Steady::now();
      if (!app.pump([&] { return app.text() == expected; })) {
        state.SkipWithError(("the bare engine's app holds \"" + app.text() + "\"").c_str());
        break;
      }
      const auto t0 = nanosOf(start);
      auto& h = table.hops;
      h[0].push_back(millisBetween(t0, nanosOf(answered)));
      h[1].push_back(millisBetween(t0, b.hops.of(IBusKeyHop::engineTook)));
      h[6].push_back(millisBetween(b.hops.of(IBusKeyHop::lastApplied), nanosOf(app.lastEditAt)));
      h[7].push_back(millisBetween(t0, nanosOf(app.lastEditAt)));
    }
  }
  IBusKeyHops::install(nullptr);
  state.counters["keys"] = static_cast<double>(table.hops[7].size());
  reportPercentiles(state, table.hops[7], 99);
  table.print("IBus alone: a bare engine committing each key");
}
BENCHMARK(BM_IBusBareEngineFloor)->Iterations(kKeys / static_cast<int>(kSentence.size()) + 1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One surrounding-text update of a field whose line is `state.range(0)` bytes long, the cursor
// in its middle: what the keyboard keeps of it is the window around the cursor, so a line of
// megabytes should cost about what a short one does.
void BM_IBusSurroundingTextUpdate(benchmark::State& state) {
  IBusTextDocumentProxy proxy(1, [](std::uint64_t, IBusEdit) {});
  proxy.setSupportsSurroundingText(true);
  proxy.focusIn("bench");
  std::string line;
  const auto bytes = static_cast<std::size_t>(state.range(0));
  while (line.size() < bytes) line += "so the meeting moves to lunch, caf\u00E9 \u20AC ";
  const std::size_t scalars = platform::text::toScalars(line).size();
  std::vector<double> millis;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto start = Steady::now();
    proxy.setSurroundingText(line, scalars / 2 + (i++ % 7), 0);
    millis.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
  }
  reportPercentiles(state, millis, 99);
}
BENCHMARK(BM_IBusSurroundingTextUpdate)->Arg(4'000)->Arg(4'000'000)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
