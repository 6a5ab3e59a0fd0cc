// The keyboard process's own screens, on their real parts: the controller's page (host field
// and keyboard), the view model over the app group's suite, the host field as the proxy, the
// process's spell checker and prediction engine, all on the main loop as the executable runs
// them. Each latency benchmark times 1,000 inputs and reports their mean, p50, p99 and slowest
// in milliseconds; every input is timed from its first event to the patch the page receives.
// The typing face's inputs also say where their time went: the stage recorder on the main loop
// gives each stage's p50, p99 and slowest (proxy read, settings, the key's rules, spell check,
// autocorrect, prediction, view model, render, diff and encoding), and `other` is what no stage
// holds (the event's dispatch, the loop).
// The emoji panel's section adds one search query and the reading of the emoji names.
#include "keyboard/KeyboardTestSupport.h"
#include "keyboard/KeyboardViewController.h"
#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/panels/EmojiData.h"
#include "keyboard/panels/EmojiSearchIndex.h"
#include "keyboard/prediction/AutocorrectHistoryService.h"
#include "keyboard/prediction/MultiLanguageSpellChecker.h"
#include "keyboard/typing/AutocorrectUndo.h"
#include "keyboard/typing/KeyboardSettings.h"
#include "keyboard/typing/TypingContext.h"
#include "keyboard/typing/TypingServices.h"
#include "platform/InputStageTimer.h"
#include "platform/MainLoop.h"
#include "platform/text/Text.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/TreeDiff.h"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <array>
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

double percentileOf(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void reportSpread(benchmark::State& state, const std::string& prefix, const std::vector<double>& millis) {
  if (millis.empty()) return;
  state.counters[prefix + "p50_ms"] = percentileOf(millis, 0.50);
  state.counters[prefix + "p99_ms"] = percentileOf(millis, 0.99);
  state.counters[prefix + "max_ms"] = *std::max_element(millis.begin(), millis.end());
}

void report(benchmark::State& state, std::vector<double>& millis) {
  if (millis.empty()) return;
  state.counters["mean_ms"] = std::accumulate(millis.begin(), millis.end(), 0.0) / static_cast<double>(millis.size());
  reportSpread(state, "", millis);
}

// The stages of each timed input, in milliseconds: one row per stage, one entry per input.
struct StageSamples {
  platform::InputStageRecorder recorder;
  std::array<std::vector<double>, platform::kInputStageCount> stages;
  std::vector<double> other;

  StageSamples() { platform::InputStageRecorder::install(&recorder); }
  ~StageSamples() { platform::InputStageRecorder::install(nullptr); }
  StageSamples(const StageSamples&) = delete;
  StageSamples& operator=(const StageSamples&) = delete;

  void start() { recorder.reset(); }
  void take(double totalMillis) {
    for (std::size_t i = 0; i < platform::kInputStageCount; ++i)
      stages[i].push_back(static_cast<double>(recorder.nanos[i]) / 1e6);
    other.push_back(std::max(0.0, totalMillis - static_cast<double>(recorder.total()) / 1e6));
  }
  // Only the stages the inputs passed through.
  void report(benchmark::State& state) const {
    for (std::size_t i = 0; i < platform::kInputStageCount; ++i)
      if (std::any_of(stages[i].begin(), stages[i].end(), [](double v) { return v > 0; }))
        reportSpread(state, std::string(platform::kInputStageNames[i]) + "_", stages[i]);
    reportSpread(state, "other_", other);
  }
};

const Node* findIdentifier(const Node& n, std::string_view ident) {
  if (n.string(prop::accessibilityIdentifier) == ident) return &n;
  for (auto& c : n.children())
    if (auto* found = findIdentifier(c, ident)) return found;
  return nullptr;
}

// ======================================================================================
// The typing face: a letter key, the space bar after a correct and after a misspelt word,
// the delete key, and the prediction row's refresh once the 150 ms pause has passed, over
// host fields of 2,000 and 10,000 characters; a letter on an empty field and after a 2 MB paste.
// The same keys in Polish and German, the largest dictionaries shipped, on 10,000 characters.
// ======================================================================================

// A language's prose without a full stop (so no key press starts a sentence and turns shift
// on), a correct word to end it with and a misspelt one the space corrects.
struct Prose {
  const char* language;
  const char* words;
  const char* correct;
  const char* misspelt;
};
constexpr Prose kProse[] = {
    {"en", "so the meeting moves to thursday at ten and we bring the notes along with coffee ", "coffee", "meetnig"},
    {"pl", "spotkanie przenosimy na czwartek o dziesiątej i przynosimy notatki razem z kawą ", "notatki", "spotaknie"},
    {"de", "das Treffen wird auf Donnerstag um zehn verschoben und wir bringen die Notizen mit ", "Notizen", "Notizne"},
};

// About `characters` characters of the language's prose, cut at a character boundary.
std::string fieldText(std::size_t characters, const Prose& prose = kProse[0]) {
  const std::string words = prose.words;
  std::string text;
  while (platform::text::characterCount(text) < characters) text += words;
  text = std::string(platform::text::prefix(text, characters));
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
  std::string language = "en";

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
    // What the page server does with each render: the patch against the last tree, as JSON.
    rendered = runtime->didRender().connect([this](const Node& tree) {
      platform::InputStageScope stage(platform::InputStage::diff);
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

  // The app switches the spoken language; its dictionary is loaded before the keys are timed
  // (the first key after a switch is not what these inputs measure).
  void useLanguage(const Prose& prose) {
    if (language == prose.language) return;
    language = prose.language;
    home.appSet(Constants::Keys::selectedDictationLanguage, std::string(prose.language));
    auto& checker = MultiLanguageSpellChecker::shared();
    checker.prepare(prose.language);
    const auto start = Steady::now();
    while (!checker.correction(prose.misspelt, prose.language) && Steady::now() - start < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    setField(fieldText(200, prose));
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

const Prose& proseOf(benchmark::State& state) { return kProse[static_cast<std::size_t>(state.range(1))]; }
std::size_t lengthOf(benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }

// `before` in the field, then the key `ident` tapped; the field is put back between inputs.
void keyToPatch(benchmark::State& state, const std::string& ident, const std::string& before, const Prose& prose) {
  auto& p = typingPage();
  p.useLanguage(prose);
  std::vector<double> millis;
  millis.reserve(kInputs);
  StageSamples stages;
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
    stages.start();
    state.ResumeTiming();
    millis.push_back(p.tap(target));
    stages.take(millis.back());
    if (p.home.field->text() == text) {
      state.SkipWithError(("the key " + ident + " changed nothing").c_str());
      break;
    }
    benchmark::DoNotOptimize(p.patch);
  }
  report(state, millis);
  stages.report(state);
}

// Two argument rows per benchmark: the field's length and the language (0 en, 1 pl, 2 de).
void fieldsAndLanguages(benchmark::internal::Benchmark* b) {
  b->Args({2000, 0})->Args({10000, 0})->Args({10000, 1})->Args({10000, 2});
}

void BM_TypingLetter(benchmark::State& state) { keyToPatch(state, "key.a", fieldText(lengthOf(state), proseOf(state)), proseOf(state)); }
BENCHMARK(BM_TypingLetter)->Apply(fieldsAndLanguages)->Iterations(kInputs)->Unit(benchmark::kMillisecond);

// A letter at the start of a sentence on an empty field and after a 2 MB paste (one that ends
// a sentence, so both keys type a capital and turn shift off): the key's cost must not grow with
// the field, the proxy hands the keyboard a window around the cursor and the page gets the edit.
void BM_TypingLetterAfterLongPaste(benchmark::State& state) {
  const auto length = lengthOf(state);
  keyToPatch(state, "key.A", length == 0 ? std::string() : fieldText(length - 2) + ". ", kProse[0]);
}
BENCHMARK(BM_TypingLetterAfterLongPaste)->Args({0, 0})->Args({2'000'000, 0})->Iterations(kInputs)->Unit(benchmark::kMillisecond);

void BM_TypingSpaceAfterCorrectWord(benchmark::State& state) {
  const Prose& prose = proseOf(state);
  const std::string word = prose.correct;
  keyToPatch(state, "key.space", fieldText(lengthOf(state) - platform::text::characterCount(word) - 1, prose) + " " + word, prose);
}
BENCHMARK(BM_TypingSpaceAfterCorrectWord)->Apply(fieldsAndLanguages)->Iterations(kInputs)->Unit(benchmark::kMillisecond);

void BM_TypingSpaceAfterMisspeltWord(benchmark::State& state) {
  const Prose& prose = proseOf(state);
  const std::string word = prose.misspelt;
  keyToPatch(state, "key.space", fieldText(lengthOf(state) - platform::text::characterCount(word) - 1, prose) + " " + word, prose);
}
BENCHMARK(BM_TypingSpaceAfterMisspeltWord)->Apply(fieldsAndLanguages)->Iterations(kInputs)->Unit(benchmark::kMillisecond);

void BM_TypingDelete(benchmark::State& state) { keyToPatch(state, "key.delete", fieldText(lengthOf(state), proseOf(state)), proseOf(state)); }
BENCHMARK(BM_TypingDelete)->Apply(fieldsAndLanguages)->Iterations(kInputs)->Unit(benchmark::kMillisecond);

// A letter typed, then the 150 ms pause: timed from the pause's end to the row's patch. The
// loop's share of it (what a key typed meanwhile would wait for) is the stages' sum.
void BM_TypingPredictionRefresh(benchmark::State& state) {
  auto& p = typingPage();
  const Prose& prose = proseOf(state);
  p.useLanguage(prose);
  const std::string base = fieldText(lengthOf(state) - 4, prose) + " " + std::string(platform::text::prefix(prose.misspelt, 3));
  std::vector<double> millis;
  millis.reserve(kInputs);
  StageSamples stages;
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
    stages.start();
    state.ResumeTiming();
    const auto start = Steady::now();
    p.clock.advance(platform::seconds(0.002));  // past the pause, whatever the rounding of the two steps
    while (p.renders == renders) {
      p.loop.restart();
      p.loop.poll();
      if (Steady::now() - start > std::chrono::seconds(5)) break;
    }
    millis.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    stages.take(millis.back());
    if (p.renders == renders) {
      state.SkipWithError("the row never refreshed");
      break;
    }
    benchmark::DoNotOptimize(p.patch);
  }
  report(state, millis);
  stages.report(state);
  // The loop's own time per refresh: every stage it ran, without the wait for the pool.
  std::vector<double> loopMillis(stages.other.size());
  for (std::size_t i = 0; i < loopMillis.size(); ++i)
    for (const auto& stage : stages.stages) loopMillis[i] += stage[i];
  reportSpread(state, "loop_", loopMillis);
}
BENCHMARK(BM_TypingPredictionRefresh)->Apply(fieldsAndLanguages)->Iterations(kInputs)->Unit(benchmark::kMillisecond);

// The refresh's steps one by one, to name the costly one: the settings snapshot it loads for
// the language, the undo offer's look-up in the autocorrect history, and the engine's
// suggestions (on the pool, back on the main loop).
void BM_TypingPredictionRefreshSteps(benchmark::State& state) {
  auto& p = typingPage();
  p.useLanguage(kProse[0]);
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
  reportSpread(state, "load_", load);
  reportSpread(state, "undo_", undo);
  reportSpread(state, "predict_", predict);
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
