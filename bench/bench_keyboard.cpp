// The keyboard process's own screens, on their real parts: the controller's page (host field
// and keyboard), the view model over the app group's suite, the host field as the proxy, the
// process's spell checker and prediction engine, all on the main loop as the executable runs
// them. Each latency benchmark times 1,000 inputs and reports their mean and slowest in
// milliseconds; every input is timed from its first event to the patch the page receives.
// The emoji panel's section adds one search query and the reading of the emoji names.
#include "keyboard/KeyboardTestSupport.h"
#include "keyboard/KeyboardViewController.h"
#include "keyboard/SharedLogManager.h"
#include "keyboard/panels/EmojiData.h"
#include "keyboard/panels/EmojiSearchIndex.h"
#include "keyboard/prediction/AutocorrectHistoryService.h"
#include "keyboard/prediction/MultiLanguageSpellChecker.h"
#include "keyboard/typing/AutocorrectUndo.h"
#include "keyboard/typing/KeyboardSettings.h"
#include "keyboard/typing/TypingContext.h"
#include "keyboard/typing/TypingServices.h"
#include "platform/MainLoop.h"
#include "platform/Text.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/TreeDiff.h"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <thread>

namespace {

using namespace orvale;
using namespace orvale::keyboard;
using namespace orvale::ui;
namespace asio = boost::asio;
using Steady = std::chrono::steady_clock;

constexpr int kInputs = 1'000;

void report(benchmark::State& state, std::vector<double>& millis) {
  if (millis.empty()) return;
  state.counters["mean_ms"] = std::accumulate(millis.begin(), millis.end(), 0.0) / static_cast<double>(millis.size());
  state.counters["max_ms"] = *std::max_element(millis.begin(), millis.end());
}

const Node* findIdentifier(const Node& n, std::string_view ident) {
  if (n.string("accessibilityIdentifier") == ident) return &n;
  for (auto& c : n.children())
    if (auto* found = findIdentifier(c, ident)) return found;
  return nullptr;
}

// ======================================================================================
// The typing face: a letter key, the space bar after a correct and after a misspelt word,
// the delete key, and the prediction row's refresh once the 150 ms pause has passed, over
// host fields of 2,000 and 10,000 characters; a letter on an empty field and after a 2 MB paste.
// ======================================================================================

// Words without a full stop, so no key press starts a sentence and turns shift on.
std::string fieldText(std::size_t characters) {
  static const std::string words = "so the meeting moves to thursday at ten and we bring the notes along with coffee ";
  std::string text;
  while (text.size() < characters) text += words;
  text.resize(characters);
  if (text.back() == ' ') text.back() = 'x';
  return text;
}

struct TypingPage {
  asio::io_context& loop = platform::MainLoop::context();
  platform::ManualClock clock;
  keyboard::testing::KeyboardHome home{loop, clock};
  std::shared_ptr<KeyboardViewController> controller;
  std::unique_ptr<Runtime> runtime;
  Node last;
  std::string patch;
  std::uint64_t renders = 0;
  platform::ScopedConnection rendered;

  TypingPage() {
    // The process's own services (log, spell checker, engine) live in this home too.
    ::setenv("ORVALE_HOME", home.home.path().c_str(), 1);
    home.appSet(Constants::KeyboardKeys::lastKeyboardMode, std::string("typing"));
    KeyboardViewController::Dependencies d;
    d.model = home.dependencies();
    d.hostField = home.field;
    controller = KeyboardViewController::create(std::move(d));
    controller->viewDidLoad();
    runtime = std::make_unique<Runtime>(controller->scene(), loop.get_executor(), clock);
    last = runtime->render();
    rendered = runtime->didRender().connect([this](const Node& tree) {
      patch = diffTrees(last, tree);
      last = tree;
      ++renders;
    });
    MultiLanguageSpellChecker::shared().prepare("en");
    controller->setPageVisible(true);
    pump();
    // The first refresh makes the engine and loads its sources: not what a key waits for.
    setField(fieldText(200));
    settle();
  }

  void pump() {
    for (int i = 0; i < 10000; ++i) {
      loop.restart();
      if (loop.poll() == 0) return;
    }
  }
  // Until nothing has run for 10 ms: the refreshes on the pool have come back.
  void settle() {
    for (int i = 0; i < 30; ++i) {
      clock.advance(platform::seconds(0.01));
      pump();
    }
    auto quietSince = Steady::now();
    for (;;) {
      loop.restart();
      if (loop.poll() > 0) quietSince = Steady::now();
      if (Steady::now() - quietSince > std::chrono::milliseconds(10)) return;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  void setField(const std::string& text) {
    home.field->userDidEdit(text, platform::text::characterCount(text));
    pump();
  }

  // The node that takes the touches of the one named `ident`.
  std::uint64_t touchTarget(std::string_view ident) {
    const Node* n = findIdentifier(runtime->tree(), ident);
    if (!n) return 0;
    const Node* target = runtime->findById(n->id());
    while (target && !target->handler(EventKind::Touch)) target = runtime->parentOf(target->id());
    return target ? target->id() : 0;
  }
  void touch(std::uint64_t target, TouchPhase phase) {
    Event e;
    e.kind = EventKind::Touch;
    Touch t;
    t.phase = phase;
    t.location = t.startLocation = t.pageLocation = {5, 5};
    e.touch = t;
    runtime->send(target, e);
    pump();
  }
  // One tap, timed from the touch-down to the patch after the release.
  double tap(std::uint64_t target) {
    const auto start = Steady::now();
    touch(target, TouchPhase::began);
    touch(target, TouchPhase::ended);
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
  }
};

TypingPage& typingPage() {
  static TypingPage* page = new TypingPage();  // kept to the end: the pool may still answer it
  return *page;
}

// `before` in the field, then the key `ident` tapped; the field is put back between inputs.
void keyToPatch(benchmark::State& state, const std::string& ident, const std::string& before) {
  auto& p = typingPage();
  std::vector<double> millis;
  millis.reserve(kInputs);
  for (auto _ : state) {
    state.PauseTiming();
    p.setField(before);
    p.settle();
    const auto target = p.touchTarget(ident);
    if (target == 0) {
      state.SkipWithError(("no key " + ident).c_str());
      break;
    }
    const auto text = p.home.field->text();
    state.ResumeTiming();
    millis.push_back(p.tap(target));
    if (p.home.field->text() == text) {
      state.SkipWithError(("the key " + ident + " changed nothing").c_str());
      break;
    }
    benchmark::DoNotOptimize(p.patch);
  }
  report(state, millis);
}

void BM_TypingLetter(benchmark::State& state) {
  keyToPatch(state, "key.a", fieldText(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_TypingLetter)->Arg(2000)->Arg(10000)->Iterations(kInputs)->Unit(benchmark::kMillisecond);

// A letter at the start of a sentence on an empty field and after a 2 MB paste (one that ends
// a sentence, so both keys type a capital and turn shift off): the key's cost must not grow with
// the field, the proxy hands the keyboard a window around the cursor and the page gets the edit.
void BM_TypingLetterAfterLongPaste(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  keyToPatch(state, "key.A", length == 0 ? std::string() : fieldText(length - 2) + ". ");
}
BENCHMARK(BM_TypingLetterAfterLongPaste)->Arg(0)->Arg(2'000'000)->Iterations(kInputs)->Unit(benchmark::kMillisecond);

void BM_TypingSpaceAfterCorrectWord(benchmark::State& state) {
  keyToPatch(state, "key.space", fieldText(static_cast<std::size_t>(state.range(0)) - 6) + " coffee");
}
BENCHMARK(BM_TypingSpaceAfterCorrectWord)->Arg(2000)->Arg(10000)->Iterations(kInputs)->Unit(benchmark::kMillisecond);

void BM_TypingSpaceAfterMisspeltWord(benchmark::State& state) {
  keyToPatch(state, "key.space", fieldText(static_cast<std::size_t>(state.range(0)) - 9) + " meetnig");
}
BENCHMARK(BM_TypingSpaceAfterMisspeltWord)->Arg(2000)->Arg(10000)->Iterations(kInputs)->Unit(benchmark::kMillisecond);

void BM_TypingDelete(benchmark::State& state) {
  keyToPatch(state, "key.delete", fieldText(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_TypingDelete)->Arg(2000)->Arg(10000)->Iterations(kInputs)->Unit(benchmark::kMillisecond);

// A letter typed, then the 150 ms pause: timed from the pause's end to the row's patch.
void BM_TypingPredictionRefresh(benchmark::State& state) {
  auto& p = typingPage();
  const std::string base = fieldText(static_cast<std::size_t>(state.range(0)) - 4) + " mee";
  std::vector<double> millis;
  millis.reserve(kInputs);
  for (auto _ : state) {
    state.PauseTiming();
    p.setField(base);
    p.settle();
    // The row follows what the keys type (a change in the host field alone is the host's), and
    // only a change of it: each input types another letter than the one before.
    const std::string letter = std::string("key.") + "tsae"[millis.size() % 4];
    const auto key = p.touchTarget(letter);
    if (key == 0) {
      state.SkipWithError(("no key " + letter).c_str());
      break;
    }
    p.tap(key);
    p.clock.advance(platform::seconds(0.149));
    p.pump();
    const auto renders = p.renders;
    state.ResumeTiming();
    const auto start = Steady::now();
    p.clock.advance(platform::seconds(0.002));  // past the pause, whatever the rounding of the two steps
    while (p.renders == renders) {
      p.loop.restart();
      p.loop.poll();
      if (Steady::now() - start > std::chrono::seconds(5)) break;
    }
    millis.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    if (p.renders == renders) {
      state.SkipWithError("the row never refreshed");
      break;
    }
    benchmark::DoNotOptimize(p.patch);
  }
  report(state, millis);
}
BENCHMARK(BM_TypingPredictionRefresh)->Arg(2000)->Arg(10000)->Iterations(kInputs)->Unit(benchmark::kMillisecond);

// The refresh's steps one by one, to name the costly one: the settings snapshot it loads for
// the language, the undo offer's look-up in the autocorrect history, and the engine's
// suggestions (on the pool, back on the main loop).
void BM_TypingPredictionRefreshSteps(benchmark::State& state) {
  auto& p = typingPage();
  const std::string text = fieldText(2000) + " mee";
  auto services = TypingServices::forProcess(p.home.suite);
  auto run = [&p](auto op) {
    auto done = asio::co_spawn(p.loop, std::move(op), asio::use_future);
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      p.loop.restart();
      p.loop.poll();
    }
    return done.get();
  };
  std::vector<double> load, undo, predict;
  for (auto _ : state) {
    auto start = Steady::now();
    auto settings = KeyboardSettings::load(p.home.suite.get());
    load.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    start = Steady::now();
    auto offer = run(AutocorrectUndo::find(text, AutocorrectHistoryService::shared()));
    undo.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    start = Steady::now();
    auto found = run(services->predict(makeTypingContext(text), std::nullopt, settings.spokenLanguage));
    predict.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    benchmark::DoNotOptimize(offer);
    benchmark::DoNotOptimize(found);
  }
  auto mean = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size()); };
  auto slowest = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
  state.counters["load_mean_ms"] = mean(load);
  state.counters["load_max_ms"] = slowest(load);
  state.counters["undo_mean_ms"] = mean(undo);
  state.counters["undo_max_ms"] = slowest(undo);
  state.counters["predict_mean_ms"] = mean(predict);
  state.counters["predict_max_ms"] = slowest(predict);
}
BENCHMARK(BM_TypingPredictionRefreshSteps)->Iterations(kInputs)->Unit(benchmark::kMillisecond);

// ======================================================================================
// The emoji panel: a tap on an emoji to the patch that shows it in the host field (2,000
// characters before each tap), on the largest category (smileys, 58) and on a full recent tab
// (30, the oldest tapped, so every tap reorders the grid); one search query over the CLDR
// names; and reading those names, which a process does once.
// ======================================================================================

void emojiTapToPatch(benchmark::State& state, const std::string& tab, std::size_t recents, std::size_t cell) {
  auto& p = typingPage();
  const auto& all = EmojiData::joined();
  const std::vector<std::string> recent(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(recents));
  p.home.appSet("recentEmojis", platform::PropertyListValue::Array(recent.begin(), recent.end()));
  auto vm = p.controller->viewModel;
  vm->showEmojiPanel = true;
  p.pump();
  if (const Node* t = findIdentifier(p.runtime->tree(), "emoji.tab." + tab)) {
    p.runtime->send(t->id(), Event{});
    p.pump();
  }
  const auto& shown = tab == "recent" ? recent : EmojiData::emojis(EmojiData::Category::smileys);
  const Node* n = findIdentifier(p.runtime->tree(), "emoji.cell." + shown.at(cell));
  const Node* field = findIdentifier(p.runtime->tree(), "host.field");
  if (!n || !field) state.SkipWithError("no emoji cell or host field");
  const std::uint64_t target = n ? n->id() : 0;
  const std::string fieldId = field ? nodeIdString(field->id()) : "";
  std::vector<double> millis;
  millis.reserve(kInputs);
  for (auto _ : state) {
    if (target == 0) break;
    state.PauseTiming();
    p.setField(fieldText(2000));
    const auto text = p.home.field->text();
    state.ResumeTiming();
    const auto start = Steady::now();
    p.runtime->send(target, Event{});
    p.pump();
    millis.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    if (p.home.field->text() == text || p.patch.find(fieldId) == std::string::npos) {
      state.SkipWithError("the tap did not reach the host field's patch");
      break;
    }
    benchmark::DoNotOptimize(p.patch);
  }
  vm->showEmojiPanel = false;
  p.pump();
  report(state, millis);
}

void BM_EmojiTapLargestCategory(benchmark::State& state) { emojiTapToPatch(state, "smileys", 0, 0); }
BENCHMARK(BM_EmojiTapLargestCategory)->Iterations(kInputs)->Unit(benchmark::kMillisecond);

void BM_EmojiTapRecentTab(benchmark::State& state) { emojiTapToPatch(state, "recent", 30, 29); }
BENCHMARK(BM_EmojiTapRecentTab)->Iterations(kInputs)->Unit(benchmark::kMillisecond);

void BM_EmojiSearchQuery(benchmark::State& state) {
  static auto* index = new EmojiSearchIndex(EmojiSearchIndex::Files::system(), {});
  index->build();
  if (!index->hasAnnotations()) state.SkipWithError("no CLDR annotations (unicode-cldr-core)");
  for (auto _ : state) {
    auto hits = index->search("heart");
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_EmojiSearchQuery)->Unit(benchmark::kMicrosecond);

// Both annotation files through libxml2's reader and the catalogue's words indexed.
void BM_EmojiSearchIndexBuild(benchmark::State& state) {
  for (auto _ : state) {
    EmojiSearchIndex index(EmojiSearchIndex::Files::system(), {});
    index.build();
    if (!index.hasAnnotations()) state.SkipWithError("no CLDR annotations (unicode-cldr-core)");
  }
}
BENCHMARK(BM_EmojiSearchIndexBuild)->Unit(benchmark::kMillisecond);

}  // namespace
