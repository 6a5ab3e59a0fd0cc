// Serves the History tab and "Usage & Costs" through the web renderer for the browser test,
// over a record store in ORVALE_HOME seeded with about 300 records over 120 days. A root page
// links to both screens. Prints its address on the first line and runs until killed.

#include "app/persistence/CoreDataManager.h"
#include "app/persistence/PersistenceController.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/history/CostAnalyticsView.h"
#include "app/screens/history/HistoryView.h"
#include "platform/Clock.h"
#include "platform/store/CloudMirror.h"
#include "platform/store/UbiquitousKeyValueStore.h"
#include "platform/ShutdownAtExit.h"
#include "platform/ui/Runtime.h"
#include "tests/support/HistorySeed.h"
#include "tests/browser/DemoHost.h"

#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <filesystem>

using namespace orvale;
using namespace orvale::ui;

int main() {
  orvale::platform::ShutdownAtExit shutdownAtExit;
  boost::asio::io_context loop;
  platform::SystemClock clock;
  const char* homeVariable = std::getenv("ORVALE_HOME");
  const std::filesystem::path home = homeVariable ? homeVariable : std::filesystem::temp_directory_path() / "orvale-history-demo";
  auto quiet = [](std::string, std::string, LogEntry::LogLevel) {};

  PersistenceController::Dependencies pd;
  pd.container = home / "group";
  pd.fallbackFolder = home / "support";
  pd.clock = &clock;
  pd.mainExecutor = loop.get_executor();
  pd.mirror = platform::CloudMirror::none();
  pd.log = quiet;
  PersistenceController persistence(std::move(pd));
  CoreDataManager::Dependencies md;
  md.persistence = &persistence;
  md.clock = &clock;
  md.executor = loop.get_executor();
  md.log = quiet;
  CoreDataManager records(std::move(md));
  if (records.transcriptionHistory.get().empty()) {
    auto seeded = testing::seedHistory({300, 120, clock.now()});
    // Oldest first, so the store lists them newest first.
    for (auto it = seeded.rbegin(); it != seeded.rend(); ++it) records.saveTranscription(*it);
  }

  auto settings = testing::quietDemoSettings(clock, &records.historyStore());

  Runtime runtime(
      [&records](Context&) {
        return NavigationStack(
            VStack({NavigationLink(Text("History"), [&records](Context& c) { return c.view(HistoryView{std::nullopt, std::nullopt, true, &records}); })
                        .accessibilityIdentifier("open.history"),
                    NavigationLink(Text("Usage & Costs"), [&records](Context& c) { return c.view(CostAnalyticsView{&records, "", ""}); })
                        .accessibilityIdentifier("open.costs")},
                   16)
                .navigationTitle("History Demo"));
      },
      loop.get_executor(), clock);
  runtime.setEnvironmentObject(settings);
  testing::serveDarkDemoPage(runtime, loop);
}
