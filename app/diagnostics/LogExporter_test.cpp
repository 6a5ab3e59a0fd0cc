/*
 * Tests the log report in two ways: over a real log file, and over records handed straight to
 * generateLogText. The first test appends five records through SharedLogManager, reads them back
 * through the exporter under several pairs of filters, and then looks into one exported file. The
 * second leaves the log unset and only checks how folder paths are rewritten. Both fix the locale
 * and zone to en_US and UTC, so the text does not follow the settings of the machine.
 */
#include "app/diagnostics/LogExporter.h"

#include "core/Constants.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/Containers.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orvale {
namespace {

namespace fs = std::filesystem;
using Level = LogEntry::LogLevel;
using TimeRange = LogExporter::TimeRange;
using MinLevel = LogExporter::MinLevel;

// The exporter over a real log file: the app's own writer appends, the exporter reads back.
TEST(LogExporterFilters, ACutOffAdmitsARecordAtItsBoundAndLevelsCountFromTheMinimumUp) {
  // The writer, the exporter and the dates of the records all go by this one clock, so each
  // record's age is exact to the second.
  platform::ManualClock clock;  // 2027-01-15 08:00:00 UTC
  testing::TempHome home;
  const fs::path container = home.paths().appGroupContainer(Constants::appGroupIdentifier);
  platform::ensurePrivateDirectory(container);
  testing::TestLoop loop;
  SharedLogManager log([container] { return std::optional<fs::path>(container); }, clock, loop.executor(), [] { return false; });
  const auto now = clock.now();
  using std::chrono::seconds;
  // The ages sit on both sides of the two bounds: 86,400 s is 24 hours and 3,600 s is one hour. A
  // record right at the bound must be kept, one a second older dropped. They are listed oldest
  // first, the order the results must have.
  const std::vector<LogEntry> written{
      {now - seconds(86'401), LogEntry::LogSource::app, "App", Level::error, "a day and a second"},
      {now - seconds(86'400), LogEntry::LogSource::keyboard, "Keyboard", Level::debug, "a day"},
      {now - seconds(3'601), LogEntry::LogSource::app, "App", Level::warning, "an hour and a second"},
      {now - seconds(3'600), LogEntry::LogSource::app, "App", Level::info, "an hour"},
      {now - seconds(10), LogEntry::LogSource::keyboard, "Keyboard", Level::error, "just now"},
  };
  // Each append is waited for before the next one starts, so the file holds the records in the
  // order of this list.
  for (const auto& e : written) loop.start(log.append(e)).get();
  LogExporter exporter({&log, &clock, home.path() / "tmp", platform::Formatters("en_US", "UTC"), std::nullopt, std::nullopt});

  struct Case {
    TimeRange range;
    MinLevel minimum;
    std::vector<std::string> messages;  // oldest first
  };
  // Time and level both have to admit a record. For the last 24 hours from info up, the cut-off
  // drops "a day and a second" and the level drops "a day", a debug record right at the bound,
  // which leaves three.
  const Case cases[] = {
      {TimeRange::last24Hours, MinLevel::all, {"a day", "an hour and a second", "an hour", "just now"}},
      {TimeRange::last1Hour, MinLevel::all, {"an hour", "just now"}},
      // The session holds every record of the file.
      {TimeRange::currentSession, MinLevel::all, {"a day and a second", "a day", "an hour and a second", "an hour", "just now"}},
      {TimeRange::last24Hours, MinLevel::infoAndAbove, {"an hour and a second", "an hour", "just now"}},
      {TimeRange::allTime, MinLevel::warningsAndErrors, {"a day and a second", "an hour and a second", "just now"}},
      {TimeRange::allTime, MinLevel::errorsOnly, {"a day and a second", "just now"}},
  };
  for (const auto& c : cases) {
    // Names the pair of filters in a failure, as the cases share the one expectation in this loop.
    SCOPED_TRACE(std::string(LogExporter::label(c.range)) + " / " + std::string(LogExporter::label(c.minimum)));
    std::vector<std::string> got;
    for (const auto& e : loop.start(exporter.filteredEntries(c.range, c.minimum)).get()) got.push_back(e.message);
    EXPECT_EQ(got, c.messages);
  }

  // The report file holds the same selection.
  const auto file = loop.start(exporter.exportLogs(TimeRange::last1Hour, MinLevel::all)).get();
  ASSERT_TRUE(file.has_value());
  std::ifstream in(*file);
  std::stringstream text;
  text << in.rdbuf();
  // The count stands in for a search for "an hour", which would also match inside "an hour and a
  // second".
  EXPECT_NE(text.str().find("Entries: 2\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("just now"), std::string::npos);
  EXPECT_EQ(text.str().find("an hour and a second"), std::string::npos);
}

}  // namespace
}  // namespace orvale

namespace orvale {
namespace {

// A report holds no path of this computer's: a folder of the data folder reads relative to it,
// any other in the user's home relative to "~"; a longer name beside the home stays as it is.
TEST(LogExporterReport, FoldersAreNamedByWhatTheyAreNotWhereTheyAre) {
  platform::ManualClock clock;
  LogExporter::Dependencies d;
  d.clock = &clock;
  d.formatters = platform::Formatters("en_US", "UTC");
  // The trailing slash is deliberate input: the result must still have exactly one slash after
  // "<data folder>". This folder also lies inside the home below, so it has to be recognised
  // first, or the path would read "~/.local/share/orvale/...".
  d.dataFolder = fs::path("/home/ann/.local/share/orvale/");
  d.userHome = fs::path("/home/ann");
  LogExporter exporter(std::move(d));
  const std::vector<LogEntry> entries{
      {clock.now(), LogEntry::LogSource::app, "Models", Level::info,
       "Loaded /home/ann/.local/share/orvale/app-support/Models/ggml-base.bin"},
      {clock.now(), LogEntry::LogSource::app, "Notes", Level::info, "Wrote \"/home/ann/Notes/today.md\", kept /home/anna/x"},
  };
  const std::string report = exporter.generateLogText(entries, TimeRange::allTime, MinLevel::all);
  EXPECT_NE(report.find("Loaded <data folder>/app-support/Models/ggml-base.bin"), std::string::npos) << report;
  EXPECT_NE(report.find("Wrote \"~/Notes/today.md\""), std::string::npos) << report;
  EXPECT_NE(report.find("/home/anna/x"), std::string::npos) << "another user's folder is not this home";
  // The closing slash keeps this search from matching "/home/anna/x", which must stay in the
  // report.
  EXPECT_EQ(report.find("/home/ann/"), std::string::npos) << report;
}

}  // namespace
}  // namespace orvale
