// The diagnostics screen and two setup screens on the UI layer's test host: the diagnostics
// screen from its appearance to its rows over a full log of 500 records (ms); one search
// keystroke in the Tethra return-app picker, with the redraw and the patch, and its search and
// grouping alone (µs); and one keystroke in a quick action's prompt on the keyboard screen,
// through the settings store's write and its push to the cloud folder (ms).

#include "FullHome.h"

#include "app/screens/root/RootScreens.h"
#include "app/screens/setup/DiagnosticsView.h"
#include "app/screens/setup/KeyboardSettingsView.h"
#include "app/screens/setup/TethraAppPickerSheet.h"
#include "core/Constants.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/Containers.h"
#include "platform/ui/TestHost.h"
#include "platform/ui/TreeDiff.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>

using namespace orvale;
using namespace orvale::ui;

namespace {

namespace fs = std::filesystem;

double diagnosticsBenchMedian(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

const Node* diagnosticsBenchFind(const Node& n, const std::string& id) {
  if (n.string(prop::accessibilityIdentifier) == id) return &n;
  for (const auto& c : n.children())
    if (const Node* m = diagnosticsBenchFind(c, id)) return m;
  return nullptr;
}

double elapsed(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One keystroke in a text field: the field's change, the loop run to idle, the patch.
struct KeystrokeBench {
  TestHost& host;
  std::string field;
  Node previous;

  KeystrokeBench(TestHost& h, std::string id) : host(h), field(std::move(id)), previous(h.tree()) {}
  // False when the field is gone or took no event.
  bool type(std::string text) {
    const Node* n = diagnosticsBenchFind(host.tree(), field);
    if (n == nullptr) return false;
    Event e;
    e.kind = EventKind::TextChange;
    e.text = std::move(text);
    if (!host.send(*n, std::move(e))) return false;
    std::string patch = diffTrees(previous, host.tree());
    benchmark::DoNotOptimize(patch);
    previous = host.tree();
    return true;
  }
};

}  // namespace

// From the tap on the settings row to the ten newest rows on screen: both loads read the whole
// file of 500 records (app and keyboard lines, a tenth of them warnings and errors).
static void BM_DiagnosticsAppearanceTo500Rows(benchmark::State& state) {
  testing::TempHome home;
  const fs::path container = home.paths().appGroupContainer(Constants::appGroupIdentifier);
  platform::ensurePrivateDirectory(container);
  {
    std::ofstream out(container / std::string(sharedLogFileName));
    const auto start = std::chrono::system_clock::now() - std::chrono::hours(2);
    for (int i = 0; i < 500; ++i) {
      const bool keyboard = i % 3 == 0;
      const auto level = i % 10 == 0 ? LogEntry::LogLevel::error : i % 10 == 5 ? LogEntry::LogLevel::warning : LogEntry::LogLevel::info;
      LogEntry entry{start + std::chrono::seconds(i * 10), keyboard ? LogEntry::LogSource::keyboard : LogEntry::LogSource::app,
                     keyboard ? "Keyboard" : "Transcription", level,
                     "Record " + std::to_string(i) + ": transcription finished in 1.2s with 48 words [text: 312 chars]"};
      out << entry.encodedLine();
    }
  }
  std::vector<double> times;
  for (auto _ : state) {
    auto host = std::make_unique<TestHost>([](Context&) {
      return NavigationStack(NavigationLink(Text("Diagnostics"), [](Context& c) { return c.view(DiagnosticsView{}); }).accessibilityIdentifier("open"));
    });
    host->clock().setNow(std::chrono::system_clock::now());
    auto log = std::make_unique<SharedLogManager>([container] { return std::optional<fs::path>(container); }, host->clock(),
                                                  host->loop().get_executor(), [] { return false; });
    auto services = std::make_shared<DiagnosticsServices>();
    services->log = log.get();
    services->cloudContainer = [] { return std::optional<fs::path>(); };
    services->temporaryFolder = home.path() / "tmp";
    services->formatters = platform::Formatters("en_US", "UTC");
    host->setEnvironmentObject(services);
    host->pump();

    const auto t0 = std::chrono::steady_clock::now();
    host->tap(byId("open"));
    host->pump();
    const bool shown = diagnosticsBenchFind(host->tree(), "diagnostics.screen") != nullptr && host->exists(byTextContaining("Record 499"));
    const double took = elapsed(t0);
    if (!shown) {
      state.SkipWithError("the rows did not appear");
      break;
    }
    state.SetIterationTime(took);
    times.push_back(took * 1e3);
    host->pump();
    log.reset();
    host.reset();
  }
  state.counters["median_ms"] = diagnosticsBenchMedian(times);
}
BENCHMARK(BM_DiagnosticsAppearanceTo500Rows)->UseManualTime()->Unit(benchmark::kMillisecond);

// One keystroke in the return-app picker's search: the catalogue searched on the untrimmed
// text, the overlay's first 20 and the grouped list redrawn, and the patch.
static void BM_TethraPickerSearchKeystroke(benchmark::State& state) {
  bench::FullHome full;
  std::shared_ptr<SharedSettings> settings(full.open().release());
  TestHost host([](Context& c) { return c.view(TethraAppPickerSheet{[](AppInfo) {}}); });
  host.setEnvironmentObject(settings);
  host.showAllRows();
  host.pump();
  host.tap(byId("appPicker.openSearch"));
  KeystrokeBench keys(host, "appPicker.search");
  std::vector<double> times;
  bool flip = false;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!keys.type((flip = !flip) ? "com." : "com.g")) {
      state.SkipWithError("the search field took no keystroke");
      break;
    }
    times.push_back(elapsed(t0) * 1e6);
  }
  state.counters["median_us"] = diagnosticsBenchMedian(times);
}
BENCHMARK(BM_TethraPickerSearchKeystroke)->Unit(benchmark::kMicrosecond);

// The same keystroke's own work without the screen: the catalogue search and the grouping by
// the user's categories, so the redraw's share of the figure above shows.
static void BM_TethraPickerSearchAndGroupingOnly(benchmark::State& state) {
  bench::FullHome full;
  auto settings = full.open();
  bool flip = false;
  for (auto _ : state) {
    auto groups = TethraAppPickerSheet::groupedApps(AppInfo::search((flip = !flip) ? "com." : "com.g"), *settings);
    benchmark::DoNotOptimize(groups);
  }
}
BENCHMARK(BM_TethraPickerSearchAndGroupingOnly)->Unit(benchmark::kMicrosecond);

// One keystroke in a quick action's prompt on the keyboard screen: the whole list written to
// the app-group suite by saveQuickActions and pushed to the cloud folder's file, the sheet and
// the screen redrawn, and the patch.
static void BM_QuickActionPromptKeystroke(benchmark::State& state) {
  bench::FullHome full;
  fs::create_directories(full.cloud);
  std::shared_ptr<SharedSettings> settings(full.open().release());
  settings->quickSuggestionsEnabled = true;
  TestHost host([](Context&) {
    return NavigationStack(NavigationLink(Text("Keyboard"), [](Context& c) { return RootScreens::of(c).showKeyboardSettings(c); })
                               .accessibilityIdentifier("open"));
  });
  host.setEnvironmentObject(settings);
  host.setEnvironmentObject(std::make_shared<RootScreens>(RootScreens::standard()));
  host.pump();
  host.tap(byId("open"));
  host.pump();
  const auto action = settings->quickActions.get().front();
  if (!host.tap(byId("quickActions.edit." + action.id.uuidString()))) {
    state.SkipWithError("no editor row for the first quick action");
    return;
  }
  host.pump();
  KeystrokeBench keys(host, "quickActionConfig.prompt");
  const fs::path cloudFile = full.cloud / "KeyValueStore" / "marrowfield.Orvale.json";
  std::vector<double> times;
  bool flip = false;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!keys.type((flip = !flip) ? "Reply warmly and briefly" : "Reply warmly and briefly.")) {
      state.SkipWithError("the prompt field took no keystroke");
      break;
    }
    times.push_back(elapsed(t0) * 1e3);
  }
  // The last keystroke reached the suite and the cloud folder's file.
  std::ifstream in(cloudFile);
  const std::string pushed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (settings->quickActions.get().front().prompt.rfind("Reply warmly and briefly", 0) != 0 || pushed.empty())
    state.SkipWithError("the keystroke did not reach the store or the cloud folder");
  state.counters["median_ms"] = diagnosticsBenchMedian(times);
}
BENCHMARK(BM_QuickActionPromptKeystroke)->Unit(benchmark::kMillisecond);
