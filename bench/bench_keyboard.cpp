// The keyboard process's own screens, on their real parts: the controller's page (host field
// and keyboard), the view model over the app group's suite, the host field as the proxy, the
// process's spell checker and prediction engine, all on the main loop as the executable runs
// them. Each latency benchmark times 1,000 inputs and reports their mean and slowest in
// milliseconds; every input is timed from its first event to the patch the page receives.
#include "core/Constants.h"
#include "core/services/DarwinNotificationManager.h"
#include "keyboard/HostTextField.h"
#include "keyboard/KeyboardTestSupport.h"
#include "keyboard/KeyboardViewController.h"
#include "keyboard/KeyboardViewModel.h"
#include "keyboard/SharedLogManager.h"
#include "keyboard/panels/EmojiData.h"
#include "keyboard/panels/EmojiGIFPanel.h"
#include "keyboard/panels/EmojiSearchIndex.h"
#include "keyboard/prediction/AutocorrectHistoryService.h"
#include "keyboard/prediction/MultiLanguageSpellChecker.h"
#include "keyboard/typing/AutocorrectUndo.h"
#include "keyboard/typing/KeyboardSettings.h"
#include "keyboard/typing/TypingContext.h"
#include "keyboard/typing/TypingServices.h"
#include "platform/DarwinNotificationCenter.h"
#include "platform/MainLoop.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/TreeDiff.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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
// host fields of 2,000 and 10,000 characters.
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

}  // namespace

// ======================================================================================
// The emoji panel: a tap on an emoji to the patch that shows it in the host field (on the
// largest category and on a full recent tab), one search query, and reading the emoji names.
// ======================================================================================

namespace {

using namespace orvale;
using namespace orvale::keyboard;
using namespace orvale::ui;

std::uint64_t findId(const Node& n, const std::string& accessibilityId) {
  if (n.string("accessibilityIdentifier") == accessibilityId) return n.id();
  for (const auto& c : n.children())
    if (auto id = findId(c, accessibilityId)) return id;
  return 0;
}

// The host field as the keyboard's page shows it, above the emoji panel.
struct EmojiScreen {
  std::shared_ptr<HostTextField> field;
  std::shared_ptr<KeyboardViewModel> viewModel;
  std::shared_ptr<const TypingServices> services;
  std::shared_ptr<EmojiSearchIndex> index;
  Node body(Context& ctx) const {
    ctx.observe(*field);
    auto f = field;
    auto text = Binding<std::string>([f] { return f->text(); }, [f](std::string t) { f->userDidEdit(std::move(t), f->cursor()); });
    auto cursor = Binding<std::size_t>([f] { return f->cursor(); }, [f](std::size_t at) { f->userDidEdit(f->text(), at); });
    return VStack({TextEditor(text, cursor).frame(std::nullopt, 120).accessibilityIdentifier("host.field"),
                   ctx.view(EmojiGIFPanel{viewModel, [] {}, services, index})});
  }
};

// A keyboard in a temporary container: the app group's suite, a view model over a host field.
struct EmojiHome {
  std::filesystem::path root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvale-bench-emoji-XXXXXX").string();
    return std::filesystem::path(mkdtemp(pattern.data()));
  }();
  platform::ContainerPaths paths{root};
  boost::asio::io_context loop;
  platform::ManualClock clock;
  std::shared_ptr<platform::UserDefaults> suite = std::make_shared<platform::UserDefaults>(
      platform::UserDefaults::suite(paths, Constants::appGroupIdentifier));
  DarwinNotificationManager notifications{std::shared_ptr<platform::DarwinNotificationCenter>(
      platform::DarwinNotificationCenter::forAppGroup(paths, Constants::appGroupIdentifier, loop.get_executor()))};
  std::shared_ptr<HostTextField> field = std::make_shared<HostTextField>();
  std::shared_ptr<KeyboardViewModel> vm = [this] {
    KeyboardViewModel::Dependencies d;
    d.sharedDefaults = suite;
    d.notifications = &notifications;
    d.clock = &clock;
    d.executor = loop.get_executor();
    d.log = [](std::string, std::string, LogEntry::LogLevel) {};
    auto v = KeyboardViewModel::create(std::move(d));
    v->textDocumentProxy = field;
    return v;
  }();
  std::shared_ptr<TypingServices> services = [this] {
    auto s = std::make_shared<TypingServices>();
    s->suite = suite;
    return s;
  }();
  ~EmojiHome() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

std::shared_ptr<EmojiSearchIndex> builtIndex() {
  static auto index = [] {
    auto i = std::make_shared<EmojiSearchIndex>(EmojiSearchIndex::Files::system(), EmojiSearchIndex::Log{});
    i->build();
    return i;
  }();
  return index;
}

// Taps the cell `cell` of `tab` (after filling the recent list with `recents`) over and over:
// each time the insert, the recent list stored, the re-render and the patch for the page.
void emojiTapToPatch(benchmark::State& state, const std::string& tab, std::size_t recents, std::size_t cell) {
  EmojiHome home;
  const auto& all = EmojiData::joined();
  home.suite->set(platform::PropertyListValue::Array(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(recents)),
                  "recentEmojis");
  Runtime rt([&](Context& c) { return c.view(EmojiScreen{home.field, home.vm, home.services, builtIndex()}); },
             home.loop.get_executor(), home.clock);
  Node last = rt.render();
  auto pump = [&] {
    home.loop.restart();
    home.loop.poll();
  };
  pump();
  if (auto id = findId(rt.tree(), "emoji.tab." + tab)) rt.send(id, Event{});
  pump();
  last = rt.tree();
  const auto& shown = tab == "recent" ? std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(recents))
                                      : EmojiData::emojis(EmojiData::Category::smileys);
  const auto id = findId(last, "emoji.cell." + shown.at(cell));
  if (id == 0) state.SkipWithError("no such cell");
  std::string patch;
  bool fieldPatched = false;
  platform::ScopedConnection conn = rt.didRender().connect([&](const Node& tree) {
    patch = diffTrees(last, tree);
    last = tree;
  });
  const auto fieldId = findId(last, "host.field");
  for (auto _ : state) {
    rt.send(id, Event{});
    pump();
    fieldPatched = patch.find(nodeIdString(fieldId)) != std::string::npos;
    benchmark::DoNotOptimize(patch);
  }
  if (!fieldPatched) state.SkipWithError("the host field was not in the patch");
  state.counters["host field chars"] = static_cast<double>(home.field->text().size());
}

// The largest category (smileys, 58), its first cell.
void BM_EmojiTapToPatchLargestCategory(benchmark::State& state) { emojiTapToPatch(state, "smileys", 0, 0); }
BENCHMARK(BM_EmojiTapToPatchLargestCategory)->Unit(benchmark::kMillisecond);

// A full recent tab (30), its last cell: every tap moves the oldest to the front.
void BM_EmojiTapToPatchRecentTab(benchmark::State& state) { emojiTapToPatch(state, "recent", 30, 29); }
BENCHMARK(BM_EmojiTapToPatchRecentTab)->Unit(benchmark::kMillisecond);

void BM_EmojiSearchQuery(benchmark::State& state) {
  auto index = builtIndex();
  if (!index->hasAnnotations()) state.SkipWithError("no CLDR annotations");
  for (auto _ : state) {
    auto hits = index->search("heart");
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_EmojiSearchQuery)->Unit(benchmark::kMicrosecond);

// Reading both annotation files with libxml2 and indexing the catalogue: once per process.
void BM_EmojiSearchIndexBuild(benchmark::State& state) {
  for (auto _ : state) {
    EmojiSearchIndex index(EmojiSearchIndex::Files::system(), {});
    index.build();
    if (!index.hasAnnotations()) state.SkipWithError("no CLDR annotations");
  }
}
BENCHMARK(BM_EmojiSearchIndexBuild)->Unit(benchmark::kMillisecond);

}  // namespace
