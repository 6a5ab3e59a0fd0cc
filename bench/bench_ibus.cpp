// Typing into other apps through IBus, on a private session bus and IBus daemon: the keyboard's
// IBus side with the process's spell checker and prediction engine on the main loop, the engine
// on its GLib thread, and a libibus app on the bench's thread. Each latency benchmark reports p50
// and p99 (p95 for dictation) in milliseconds.
//  - a key: from the app's key event to the app holding the edit (letters, and the space that
//    corrects "teh"), its suggestions found on the way (they run on the loop that also turns the
//    app's), and before it how long IBus alone takes to answer the key event;
//  - the same keys through the page's own field (the typing code over `HostTextField`);
//  - dictation: from the shortcut that stops it to the text in the focused field, the app
//    answering at once.
#include "keyboard/HostTextField.h"
#include "keyboard/KeyboardTestSupport.h"
#include "keyboard/ibus/IBusEngineHost.h"
#include "keyboard/ibus/IBusKeyboard.h"
#include "keyboard/ibus/testing/IBusTestApp.h"
#include "keyboard/ibus/testing/IBusTestBus.h"
#include "keyboard/prediction/MultiLanguageSpellChecker.h"
#include "keyboard/typing/KeyboardTyping.h"
#include "keyboard/typing/TypingServices.h"
#include "platform/MainLoop.h"
#include "platform/Text.h"

#include <benchmark/benchmark.h>
#include <ibus.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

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

void reportPercentiles(benchmark::State& state, std::vector<double> millis, int tail) {
  if (millis.empty()) return;
  std::sort(millis.begin(), millis.end());
  state.counters["p50_ms"] = millis[millis.size() / 2];
  state.counters["p" + std::to_string(tail) + "_ms"] = millis[millis.size() * static_cast<std::size_t>(tail) / 100];
}

struct IBusBench {
  asio::io_context& loop = platform::MainLoop::context();
  platform::ManualClock clock;
  std::unique_ptr<keyboard::testing::IBusTestBus> ibus = std::make_unique<keyboard::testing::IBusTestBus>();
  keyboard::testing::KeyboardHome home{loop, clock};
  std::shared_ptr<KeyboardViewModel> viewModel;
  std::shared_ptr<const TypingServices> services;
  std::shared_ptr<IBusKeyboard> keyboard;
  std::unique_ptr<IBusEngineHost> host;
  std::unique_ptr<keyboard::testing::IBusTestApp> app;
  int handled = 0;
  platform::ScopedConnection handledConnection;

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
    keyboard = IBusKeyboard::create(std::move(d));
    handledConnection = keyboard->keyHandled().connect([this] { ++handled; });
    host = IBusEngineHost::start({}, keyboard, loop.get_executor());
    app = std::make_unique<keyboard::testing::IBusTestApp>(loop, keyboard::testing::IBusTestApp::Options{});
    // The first keys make the prediction engine and load its sources: not what a key waits for.
    if (auto e = typeSentence(nullptr); !e.empty()) std::fprintf(stderr, "warm-up: %s\n", e.c_str());
  }

  // Types the sentence key by key into a cleared field, timing each key when asked; "" or what
  // went wrong.
  std::string typeSentence(std::vector<double>* millis, std::vector<double>* pressMillis = nullptr) {
    app->setText("");
    app->settle(std::chrono::milliseconds(20));
    std::u32string typed;
    const auto keys = platform::text::toScalars(kSentence);
    const auto corrected = platform::text::toScalars(kCorrected);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const int before = handled;
      const std::string expected = platform::text::fromScalars(std::u32string_view(corrected).substr(0, i + 1));
      const std::string alsoFine = platform::text::fromScalars(std::u32string_view(keys).substr(0, i + 1));
      const auto start = Steady::now();
      app->press(keys[i] == U' ' ? IBUS_KEY_space : ibus_unicode_to_keyval(keys[i]));
      if (pressMillis) pressMillis->push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
      if (!app->pump([&] { return app->text() == expected || app->text() == alsoFine; }, std::chrono::seconds(5)))
        return "after key " + std::to_string(i) + " the app holds \"" + app->text() + "\"";
      if (millis) millis->push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
      if (!app->pump([&] { return handled > before; }, std::chrono::seconds(5))) return "a key was not handled";
    }
    return {};
  }
};

IBusBench& ibusBench() {
  static IBusBench* b = [] {
    auto* made = new IBusBench();  // kept to the end: the pool may still answer it
    // Its daemons are stopped when the program ends, not left running.
    std::atexit([] {
      auto& bench = ibusBench();
      bench.app.reset();
      bench.host.reset();
      bench.ibus.reset();
    });
    return made;
  }();
  return *b;
}

void BM_IBusKeyToCommit(benchmark::State& state) {
  auto& b = ibusBench();
  std::vector<double> millis;
  std::vector<double> presses;
  for (auto _ : state)
    if (auto e = b.typeSentence(&millis, &presses); !e.empty()) {
      state.SkipWithError(e.c_str());
      break;
    }
  state.counters["keys"] = static_cast<double>(millis.size());
  // IBus's own share: the app's key event answered by the engine, before the keyboard acts.
  if (!presses.empty()) {
    std::sort(presses.begin(), presses.end());
    state.counters["press_p50_ms"] = presses[presses.size() / 2];
    state.counters["press_p99_ms"] = presses[presses.size() * 99 / 100];
  }
  reportPercentiles(state, std::move(millis), 99);
}
BENCHMARK(BM_IBusKeyToCommit)->Iterations(kKeys / static_cast<int>(kSentence.size()) + 1)->Unit(benchmark::kMillisecond);

// The same keys through the page's field: the typing code over HostTextField, on the same loop.
void BM_HostFieldKey(benchmark::State& state) {
  auto& b = ibusBench();
  auto field = std::make_shared<HostTextField>();
  b.viewModel->textDocumentProxy = field;
  KeyboardTyping typing(field, b.viewModel, b.services);
  std::vector<double> millis;
  for (auto _ : state) {
    field->setText("");
    for (char32_t c : platform::text::toScalars(kSentence)) {
      std::string key;
      platform::text::appendScalar(key, c);
      const auto start = Steady::now();
      typing.typeCharacter(key);
      millis.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
      b.loop.restart();
      b.loop.poll();
    }
  }
  if (field->text() != kCorrected) state.SkipWithError(("the field holds \"" + field->text() + "\"").c_str());
  b.viewModel->textDocumentProxy.reset();
  reportPercentiles(state, std::move(millis), 99);
}
BENCHMARK(BM_HostFieldKey)->Iterations(kKeys / static_cast<int>(kSentence.size()) + 1)->Unit(benchmark::kMillisecond);

// From the shortcut that stops a dictation to its text in the field, the app answering at once.
void BM_IBusDictationStopToText(benchmark::State& state) {
  auto& b = ibusBench();
  b.viewModel->transcriptionProvider = KeyboardAIProviderInfo{"Applespeech", std::nullopt, true};
  b.home.startSession();
  b.viewModel->refreshTethraSessionState();
  constexpr unsigned kCtrlAlt = IBUS_CONTROL_MASK | IBUS_MOD1_MASK;
  std::vector<double> millis;
  for (auto _ : state) {
    b.app->setText("");
    b.app->settle(std::chrono::milliseconds(20));
    b.app->press(IBUS_KEY_space, kCtrlAlt);
    if (!b.app->pump([&] { return b.viewModel->isTethraRecording.get(); })) {
      state.SkipWithError("dictation did not start");
      break;
    }
    const auto start = Steady::now();
    b.app->press(IBUS_KEY_space, kCtrlAlt);
    b.app->pump([&] { return b.viewModel->isWaitingForResult; });
    b.home.appAnswers("complete", "Dictated.");
    if (!b.app->pump([&] { return b.app->text() == "Dictated."; })) {
      state.SkipWithError(("the app holds \"" + b.app->text() + "\"").c_str());
      break;
    }
    millis.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    b.clock.advance(platform::seconds(1));  // the "complete" status clears
    b.app->settle(std::chrono::milliseconds(10));
  }
  reportPercentiles(state, std::move(millis), 95);
}
BENCHMARK(BM_IBusDictationStopToText)->Iterations(kDictations)->Unit(benchmark::kMillisecond);

}  // namespace
