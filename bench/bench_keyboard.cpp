// The keyboard's typing surface and panels.
//
// Emoji panel: a tap on an emoji to the patch that shows it in the host field (on the largest
// category and on a full recent tab), one search query, and reading the emoji names.

#include "core/Constants.h"
#include "core/services/DarwinNotificationManager.h"
#include "keyboard/HostTextField.h"
#include "keyboard/KeyboardViewModel.h"
#include "keyboard/panels/EmojiData.h"
#include "keyboard/panels/EmojiGIFPanel.h"
#include "keyboard/panels/EmojiSearchIndex.h"
#include "keyboard/typing/TypingServices.h"
#include "platform/DarwinNotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/TreeDiff.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <filesystem>

using namespace orvale;
using namespace orvale::keyboard;
using namespace orvale::ui;

namespace {

// ---- emoji panel ----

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
