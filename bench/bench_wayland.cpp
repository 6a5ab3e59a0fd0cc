// Typing into a Wayland app through `orvale-keyboard --wayland`, beside the compositor alone: in
// headless sway, a GTK 3 entry (GTK's own Wayland module) gets one key at a time from a virtual
// keyboard of the seat; each key's time runs from its press leaving this process to the entry
// printing its new text.
//  - the floor: no input method, the entry types the keys itself (the compositor's own hops);
//  - the same keys through the keyboard as sway's input method: the real program, built beside
//    this one, with its spell checker and predictions.
// The keyboard's target is to add at most 1 ms to a key's p50. Run pinned to one core
// (`taskset -c N`): the compositor and the programs it starts inherit the pinning.
#include "keyboard/ibus/testing/IBusTestBus.h"
#include "keyboard/wayland/testing/TestCompositor.h"
#include "keyboard/wayland/testing/TestKeyboard.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace orvale;
using orvale::keyboard::testing::TestCompositor;
using orvale::keyboard::testing::TestKeyboard;
using orvale::testing::ChildProcess;
using Steady = std::chrono::steady_clock;

constexpr std::string_view kText = "the quick brown fox jumps over the lazy dog and the cat naps ";

double percentile(std::vector<double> v, int p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * static_cast<std::size_t>(p) / 100)];
}

struct WaylandBench {
  std::unique_ptr<TestCompositor> sway;
  std::string unavailable;  // why sway cannot start here

  WaylandBench() {
    try {
      sway = TestCompositor::headlessSway();
    } catch (const std::exception& e) {
      unavailable = e.what();
    }
  }
};

WaylandBench& waylandBench() {
  static WaylandBench* b = new WaylandBench();  // its compositor lives to the program's end
  return *b;
}

// The entry as a Wayland client of the bench's sway.
std::unique_ptr<ChildProcess> entry(const TestCompositor& sway) {
  auto environment = sway.clientEnvironment();
  environment.insert({{"GDK_BACKEND", "wayland"}, {"GTK_IM_MODULE", "wayland"}, {"NO_AT_BRIDGE", "1"}, {"GTK_A11Y", "none"},
                      {"DISPLAY", std::nullopt}});
  return std::make_unique<ChildProcess>(keyboard::testing::IBusTestBus::buildFolder() / "keyboard" / "ibus_gtk_entry",
                                        std::vector<std::string>{"/dev/null"}, environment);
}

// One key to the entry's next printed text, in ms; nothing after `limit`.
std::optional<double> keyToText(TestKeyboard& keys, ChildProcess& field, char c,
                                std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  field.drain();
  const auto from = field.out.size();
  const auto start = Steady::now();
  keys.type(std::string(1, c));
  while (Steady::now() - start < limit) {
    field.drain();
    const auto at = field.out.find("text:", from);
    if (at != std::string::npos && field.out.find('\n', at) != std::string::npos)
      return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
  }
  return std::nullopt;
}

void typeAndReport(benchmark::State& state, bool throughKeyboard) {
  auto& b = waylandBench();
  if (!b.sway) return state.SkipWithError(("sway cannot start here: " + b.unavailable).c_str());
  orvale::testing::TempHome home;
  std::unique_ptr<ChildProcess> program;
  if (throughKeyboard) {
    auto environment = b.sway->clientEnvironment();
    environment.insert({{"ORVALE_HOME", home.path().string()}, {"DISPLAY", std::nullopt}});
    program = std::make_unique<ChildProcess>(keyboard::testing::IBusTestBus::buildFolder() / "keyboard" / "orvale-keyboard",
                                             std::vector<std::string>{"--wayland"}, environment);
    if (program->firstLine(std::chrono::seconds(60)).rfind("Orvale Keyboard is running at ", 0) != 0)
      return state.SkipWithError(("orvale-keyboard --wayland did not start: " + program->err).c_str());
  }
  // On the seat before the entry has focus, as a user's keyboard is.
  TestKeyboard keys(b.sway->socket());
  keys.becomeActive();
  auto field = entry(*b.sway);
  if (field->firstLine(std::chrono::seconds(30)) != "ready") return state.SkipWithError("the entry did not start");
  // The first keys wait for the focus and the keymap: one that arrives shows the way is open.
  bool arrives = false;
  for (int i = 0; i < 50 && !arrives; ++i) arrives = keyToText(keys, *field, 'a', std::chrono::milliseconds(200)).has_value();
  if (!arrives) return state.SkipWithError("no key reached the entry");
  std::vector<double> millis;
  for (auto _ : state) {
    for (char c : kText) {
      auto t = keyToText(keys, *field, c);
      if (!t) return state.SkipWithError(("no text after '" + std::string(1, c) + "'").c_str());
      millis.push_back(*t);
    }
  }
  state.counters["keys"] = static_cast<double>(millis.size());
  state.counters["p50_ms"] = percentile(millis, 50);
  state.counters["p99_ms"] = percentile(millis, 99);
  field->signal(SIGTERM);
  field->wait(std::chrono::seconds(5));
  if (program) {
    program->signal(SIGTERM);
    program->wait(std::chrono::seconds(20));
  }
}

void BM_WaylandKeyToTextCompositorAlone(benchmark::State& state) { typeAndReport(state, false); }
BENCHMARK(BM_WaylandKeyToTextCompositorAlone)->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_WaylandKeyToTextThroughTheKeyboard(benchmark::State& state) { typeAndReport(state, true); }
BENCHMARK(BM_WaylandKeyToTextThroughTheKeyboard)->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
