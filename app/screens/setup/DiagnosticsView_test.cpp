/*
 * Checks the diagnostics texts as plain functions, then the whole screen on a test host over a
 * temporary home with a real log manager. The fixture puts its services into the host's
 * environment, and a test writes records, opens the screen, taps by identifier and looks at
 * labels, copied text and files. The actions start coroutines on the host's loop, so a tap is
 * followed by a pump before its result is read; a check placed before the pump looks at what the
 * tap did at once. Tests with keyboard records first move the host's clock to the wall clock,
 * because another process stamps them.
 */
#include "app/screens/setup/DiagnosticsView.h"

#include "app/OrvaleBuildInfo.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "core/Constants.h"
#include "core/LogSanitizer.h"
#include "core/services/SharedLogManager.h"
#include "platform/Bundle.h"
#include "platform/store/Containers.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace orvale {
namespace {

namespace fs = std::filesystem;
using namespace ui;
using Level = LogEntry::LogLevel;
using Source = LogEntry::LogSource;
using TimeRange = LogExporter::TimeRange;
using MinLevel = LogExporter::MinLevel;

// A fixed locale and zone, so the expected timestamps do not depend on the machine.
const platform::Formatters kUTC("en_US", "UTC");

// A file that cannot be opened reads as an empty text, so a check that something is absent means
// little without one that something is present.
std::string fileText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A final line break adds no extra element, but blank lines inside the text count: "a\n\n" gives
// two lines, the second empty.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The message comes before the source and the category, unlike in LogEntry itself, so that those
// two can have defaults.
LogEntry entryAt(platform::Date when, Level level, std::string message, Source source = Source::app, std::string category = "App") {
  return LogEntry{when, source, std::move(category), level, std::move(message)};
}

// ---- the texts ----

TEST(DiagnosticsText, FileSizesAreInBinaryUnits) {
  // The cases stand on both sides of each unit's limit. One byte below a megabyte is still KB and
  // rounds up to 1024.0; 5,347,738 divided by 1,048,576 is just over 5.1.
  const std::pair<std::int64_t, const char*> cases[] = {{0, "0 B"},         {512, "512 B"},         {1'023, "1023 B"},
                                                        {1'024, "1.0 KB"},  {1'536, "1.5 KB"},      {1'048'575, "1024.0 KB"},
                                                        {1'048'576, "1.0 MB"}, {5'347'738, "5.1 MB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(DiagnosticsView::formatFileSize(bytes), text) << bytes;
}

TEST(DiagnosticsText, ThePlainTextPadsItsColumnsAndFiltersByItsOwnBounds) {
  const platform::Date now{std::chrono::seconds(1'800'000'000)};  // 2027-01-15 08:00:00 UTC
  using std::chrono::seconds;
  // The ages sit on or next to the bounds: one second more than a day, exactly an hour, one second
  // more than half an hour. The last message has a line break, to show that it is kept.
  const std::vector<LogEntry> entries{
      entryAt(now - seconds(86'401), Level::error, "too old for a day"),
      entryAt(now - seconds(3'600), Level::error, "exactly an hour", Source::keyboard, "Keyboard"),
      entryAt(now - seconds(1'801), Level::warning, "before the session"),
      entryAt(now - seconds(60), Level::debug, "recent debug"),
      entryAt(now - seconds(30), Level::info, "recent info\nsecond line"),
  };
  // One record is too old for the day, which leaves four. Comparing the whole text also fixes the
  // padding and the order of the header.
  const auto allDay = DiagnosticsView::buildPlainLogText(entries, TimeRange::last24Hours, MinLevel::all, now, kUTC);
  EXPECT_EQ(allDay,
            "Orvale Logs - 2027-01-15 08:00:00\n"
            "Time Range: last24Hours\n"
            "Level: all\n"
            "Entries: 4\n" +
                std::string(50, '-') +
                "\n\n"
                "[2027-01-15 07:00:00] [ERROR  ] [Keyboard] [Keyboard] exactly an hour\n"
                "[2027-01-15 07:29:59] [WARN   ] [App     ] [App] before the session\n"
                "[2027-01-15 07:59:00] [DEBUG  ] [App     ] [App] recent debug\n"
                "[2027-01-15 07:59:30] [INFO   ] [App     ] [App] recent info\nsecond line\n");

  struct Case {
    TimeRange range;
    MinLevel level;
    std::vector<std::string> messages;
  };
  // Each case pairs a range with a level, so that both filters have to agree before a record is
  // kept.
  const Case cases[] = {
      {TimeRange::last1Hour, MinLevel::errorsOnly, {"exactly an hour"}},  // at the bound is inside
      {TimeRange::last1Hour, MinLevel::infoAndAbove, {"exactly an hour", "before the session", "recent info"}},
      {TimeRange::last1Hour, MinLevel::warningsAndErrors, {"exactly an hour", "before the session"}},
      {TimeRange::currentSession, MinLevel::all, {"recent debug", "recent info"}},  // the last half hour
      {TimeRange::allTime, MinLevel::errorsOnly, {"too old for a day", "exactly an hour"}},
  };
  for (const auto& c : cases) {
    const auto text = DiagnosticsView::buildPlainLogText(entries, c.range, c.level, now, kUTC);
    std::vector<std::string> got;
    // Record lines are those that start with a bracket, which skips the header and the second line
    // of the broken message. What follows the last "] " is the message.
    for (const auto& line : lines(text))
      if (line.starts_with("[")) got.push_back(line.substr(line.rfind("] ") + 2));
    EXPECT_EQ(got, c.messages) << text;
    EXPECT_NE(text.find("Entries: " + std::to_string(c.messages.size()) + "\n"), std::string::npos);
  }
  // Nothing passes: the six header lines, the count 0.
  const auto none = DiagnosticsView::buildPlainLogText({}, TimeRange::last1Hour, MinLevel::all, now, kUTC);
  // Title, range, level, count, rule and one blank line make six.
  EXPECT_EQ(lines(none).size(), 6u);
  EXPECT_EQ(lines(none)[3], "Entries: 0");
}

TEST(DiagnosticsText, TheReportOfNoRecordsHasItsTwentySevenLines) {
  platform::ManualClock clock;  // 2027-01-15 08:00:00 UTC
  testing::TempHome home;
  // No log is needed here, because the records are handed straight to generateLogText.
  LogExporter exporter({nullptr, &clock, home.path() / "tmp", kUTC, std::nullopt, std::nullopt});
  // Built in a loop because the character takes several bytes in UTF-8, and std::string's
  // repeating constructor repeats a single char.
  const std::string dbl = [] {
    std::string s;
    for (int i = 0; i < 59; ++i) s += "\u2550";
    return s;
  }();
  const std::string single = [] {
    std::string s;
    for (int i = 0; i < 59; ++i) s += "\u2500";
    return s;
  }();
  // The three title lines come to 60 columns each, for example 20 + 18 + 22 for the first, one
  // more than the rules of 59. Version, system and device are taken from the exporter's own
  // functions, so the comparison holds on any machine.
  const std::string expected = dbl + "\n" +                                                           //
                               std::string(20, ' ') + "Orvale Diagnostics" + std::string(22, ' ') + "\n" +  //
                               dbl + "\n\n" +                                                               //
                               "Exported: 2027-01-15 08:00:00\n" +                                          //
                               "App Version: " + LogExporter::appVersion() + "\n" +                         //
                               "OS: " + LogExporter::systemVersion() + "\n" +                      //
                               "Device: " + LogExporter::deviceModel() + "\n" +                             //
                               "Time Range: Current Session\n" +                                            //
                               "Log Level: Warnings & Errors\n" +                                           //
                               "Entries: 0\n\n" +                                                           //
                               single + "\n" +                                                              //
                               "PRIVACY NOTICE: These logs contain only metadata.\n" +                      //
                               "No dictation content, API keys, or personal information\n" +                //
                               "is recorded in these logs.\n" +                                             //
                               single + "\n\n" +                                                            //
                               dbl + "\n" +                                                                 //
                               std::string(23, ' ') + "Activity Log" + std::string(25, ' ') + "\n" +        //
                               dbl + "\n\n" +                                                               //
                               "(No log entries in the selected time range)\n\n" +                          //
                               dbl + "\n" +                                                                 //
                               std::string(22, ' ') + "End of Log File" + std::string(23, ' ') + "\n" +     //
                               dbl;
  const auto text = exporter.generateLogText({}, TimeRange::currentSession, MinLevel::warningsAndErrors);
  EXPECT_EQ(text, expected);
  // The last rule has no line break after it, yet it still counts as a line, which makes 27.
  EXPECT_EQ(lines(text).size(), 27u);
  EXPECT_NE(text.back(), '\n');
}

TEST(DiagnosticsText, TheHeaderNamesTheSystemAndTheDevice) {
  // The system's release text, the kernel's name and its release are passed in, so the result does
  // not depend on the machine. A pretty name wins; without one, or without the text, name and
  // release are joined.
  EXPECT_EQ(LogExporter::systemVersion("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Linux", "6.1.0"),
            "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(LogExporter::systemVersion("NAME=Arch\n", "Linux", "6.6.7-arch1"), "Linux 6.6.7-arch1");
  EXPECT_EQ(LogExporter::systemVersion(std::nullopt, "Linux", "6.1.0"), "Linux 6.1.0");
  // A listed model gets its product name and an unlisted one passes through unchanged. No value,
  // and bytes that are not valid UTF-8, both give "Linux".
  const std::pair<std::optional<std::string>, const char*> devices[] = {
      {"iPhone16,1", "iPhone 15 Pro"}, {"iPhone17,2", "iPhone 16 Pro Max"}, {"iPhone14,5", "iPhone14,5"},
      {"x86_64", "x86_64"},            {"arm64", "arm64"},                  {std::nullopt, "Linux"},
      {std::string("\xff\xfe"), "Linux"}};
  for (const auto& [machine, name] : devices)
    EXPECT_EQ(LogExporter::deviceModel(machine ? std::optional<std::string_view>(*machine) : std::nullopt), name);
  // The build's one version, as Settings and `orvale --version` give it.
  const auto version = LogExporter::appVersion();
  EXPECT_EQ(version, buildinfo::kVersionText);
  // Three numbers with an optional build number; regex_match demands that the whole text fits, not
  // just a part of it.
  EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+( \(Build \d+\))?)"))) << version;
}

// ---- the screen over a real container ----

struct DiagnosticsFixture : ::testing::Test {
  // Declared first because the paths below are made from it; members are destroyed in reverse
  // order, so it also goes last.
  testing::TempHome home;
  fs::path container = home.paths().appGroupContainer(Constants::appGroupIdentifier);
  fs::path cloud = home.path() / "cloud" / "Drive" / "iCloud.marrowfield.Orvale";
  fs::path temporary = home.path() / "tmp";
  std::unique_ptr<TestHost> host;
  std::unique_ptr<SharedLogManager> log;
  std::shared_ptr<DiagnosticsServices> services = std::make_shared<DiagnosticsServices>();
  // The services read this through a closure at each save, so a test can set the folder after the
  // screen is open.
  std::optional<fs::path> cloudContainer;
  std::vector<std::string> copied;
  HapticRecorder haptics;

  void SetUp() override {
    // The folder must exist before the log manager and the keyboard's process write into it.
    platform::ensurePrivateDirectory(container);
    // The screen sits behind a link, so a test can write its records before the first load.
    host = std::make_unique<TestHost>([](Context&) {
      return NavigationStack(NavigationLink(Text("Diagnostics"), [](Context& c) { return c.view(DiagnosticsView{}); }).accessibilityIdentifier("open"));
    });
    // The manager shares the host's clock and loop, so a pump moves its work along and its times
    // follow the host's.
    log = std::make_unique<SharedLogManager>([this] { return std::optional<fs::path>(container); }, host->clock(), host->loop().get_executor(),
                                             [] { return false; });
    services->log = log.get();
    services->cloudContainer = [this] { return cloudContainer; };
    services->temporaryFolder = temporary;
    services->formatters = kUTC;
    host->setEnvironmentObject(services);
    // Keeps each copied text in order, in place of a real clipboard.
    host->runtime().environment().copyText = [this](const std::string& text) {
      copied.push_back(text);
      return true;
    };
    host->pump();
  }
  // The manager's strand lives on the host's loop: it goes first.
  void TearDown() override {
    // Lets work that still refers to the manager run before the manager is destroyed.
    host->pump();
    log.reset();
    host.reset();
  }

  platform::Date now() { return host->clock().now(); }
  // Records as the keyboard writes them: its own writer, in a process of its own, appends
  // `count` info lines "<tag> <n> " of the category "Lifecycle", stamped with the wall clock.
  void keyboardLines(const std::string& tag, int count) {
    const fs::path go = home.path() / "keyboard.go";
    // The stream is a temporary, so the file is written and closed before the child process
    // starts.
    std::ofstream(go) << "go";
    testing::ChildProcess child(platform::Bundle::programFolder().parent_path() / "keyboard" / "keyboard_log_child",
                                {container.string(), tag, std::to_string(count), "0", go.string()}, {});
    // A fatal failure here ends this helper but not the test that called it.
    ASSERT_EQ(child.wait(), 0) << child.err;
  }
  // The screen's clock at the wall clock's time, so that the keyboard's records are recent.
  void atWallClockTime() { host->clock().setNow(std::chrono::system_clock::now()); }
  void append(LogEntry entry) {
    bool done = false;
    // The handler refers to the local flag, so the append has to finish within the pump below. The
    // flag tells that it ended, not that it succeeded.
    boost::asio::co_spawn(host->loop(), log->append(std::move(entry)), [&done](std::exception_ptr) { done = true; });
    host->pump();
    ASSERT_TRUE(done);
  }
  void open() {
    ASSERT_TRUE(host->tap(byId("open")));
    // Lets the two loads that start when the screen appears run to their end.
    host->pump();
  }
  std::string size() { return host->textOf(host->get(byId("diagnostics.size"))); }
};

using Diagnostics = DiagnosticsFixture;

TEST_F(Diagnostics, AnEmptyLogShowsTheEmptyStateAndCopiesTheHeaderOnly) {
  open();
  EXPECT_TRUE(host->exists(byText("No recent activity")));
  EXPECT_EQ(size(), "0 B");
  host->tap(byId("diagnostics.copy"));
  host->pump();
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(lines(copied[0]).size(), 6u);
  // The header shows the filters the screen starts with, as no picker was touched.
  EXPECT_EQ(lines(copied[0])[1], "Time Range: last24Hours");
  EXPECT_EQ(lines(copied[0])[2], "Level: all");
  EXPECT_EQ(lines(copied[0])[3], "Entries: 0");
}

TEST_F(Diagnostics, TheTenNewestShowNewestFirstEvenWithEqualTimestamps) {
  // Records 0 to 5 share one timestamp and 6 to 11 another, so the right order can come from their
  // place in the log alone.
  for (int i = 0; i < 12; ++i) append(entryAt(now() - std::chrono::seconds(i < 6 ? 100 : 50), Level::info, "record " + std::to_string(i)));
  open();
  const auto rows = host->findAll(Query{"row", [](const Node& n) { return n.string(prop::id).starts_with("logEntry."); }});
  ASSERT_EQ(rows.size(), 10u) << host->dump();
  EXPECT_NE(host->textOf(rows.front()).find("record 11"), std::string::npos);
  // Of twelve records the rows run from 11 down to 2, which leaves out 1 and 0.
  EXPECT_NE(host->textOf(rows.back()).find("record 2"), std::string::npos);
  // The whole text has to match here, since record 10 and record 11 are on the screen.
  EXPECT_FALSE(host->exists(byText("record 1")));
  EXPECT_FALSE(host->exists(byText("record 0")));
  EXPECT_NE(size(), "0 B");
  EXPECT_FALSE(host->exists(byText("No recent activity")));
}

TEST_F(Diagnostics, APullToRefreshReloadsTheRecordsAndTheSizeAndEndsAtOnce) {
  open();
  EXPECT_TRUE(host->exists(byText("No recent activity")));
  append(entryAt(now() - std::chrono::seconds(5), Level::info, "written while the screen was open"));
  EXPECT_TRUE(host->exists(byText("No recent activity"))) << "nothing reloads by itself";
  EXPECT_EQ(size(), "0 B");

  // No pump comes between this and the next check, so that check sees the state before the loads
  // have run.
  ASSERT_TRUE(host->refresh(byId("diagnostics.screen")));
  // The action only starts the two loads: the spinner ends before they are done.
  EXPECT_FALSE(host->isRefreshing(byId("diagnostics.screen")));
  host->pump();
  EXPECT_FALSE(host->exists(byText("No recent activity")));
  EXPECT_TRUE(host->exists(byTextContaining("written while the screen was open"))) << host->dump();
  EXPECT_NE(size(), "0 B");
}

TEST_F(Diagnostics, CopyAndSaveShowTheirConfirmationsForTheirOwnPeriods) {
  append(entryAt(now() - std::chrono::seconds(10), Level::warning, "low disk"));
  open();
  host->tap(byId("diagnostics.copy"));
  host->pump();
  EXPECT_TRUE(host->exists(byText("Copied!")));
  // The first copy's badge ends at 2.0 seconds. The second copy is made at 1.0 and the check falls
  // at 2.05, which would be too early if the period had started again.
  host->advance(1.0);
  host->tap(byId("diagnostics.copy"));  // a second copy does not restart the period
  host->pump();
  host->advance(1.05);
  EXPECT_FALSE(host->exists(byText("Copied!")));
  EXPECT_TRUE(host->exists(byText("Copy to Clipboard")));
  // The second copy did take place, although it did not prolong the badge.
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_NE(copied[0].find("[WARN   ] [App     ] [App] low disk"), std::string::npos) << copied[0];

  // Without a cloud folder: the red footer, no file; the next tap clears it at once.
  host->tap(byId("diagnostics.cloud"));
  host->pump();
  EXPECT_EQ(host->textOf(host->get(byId("diagnostics.cloudError"))), DiagnosticsView::kNoCloudDrive);
  EXPECT_EQ(haptics.events().back(), (HapticEvent{"notification", "error"}));
  cloudContainer = cloud;
  host->tap(byId("diagnostics.cloud"));
  // Checked before the pump: the message is cleared by the tap itself, not by the coroutine that
  // follows.
  EXPECT_FALSE(host->exists(byId("diagnostics.cloudError")));
  host->pump();
  EXPECT_TRUE(host->exists(byText("Saved to Cloud Folder!")));
  // The clock starts at 08:00:00 and has moved on 2.05 seconds by now, hence 080002.
  const auto saved = cloud / "Documents" / "Logs" / "Orvale_Logs_2027-01-15_080002.txt";
  ASSERT_TRUE(fs::exists(saved)) << saved;
  EXPECT_NE(fileText(saved).find("low disk"), std::string::npos);
  // The log leaves for the cloud drive readable by its owner only.
  EXPECT_EQ(fs::status(saved.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(saved).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The saved badge lasts 3 seconds: it still stands at 2.9 and is gone at 3.05.
  host->advance(2.9);
  EXPECT_TRUE(host->exists(byText("Saved to Cloud Folder!")));
  host->advance(0.15);
  EXPECT_FALSE(host->exists(byText("Saved to Cloud Folder!")));
}

TEST_F(Diagnostics, ExportOffersTheReportFileAndClearEmptiesTheLog) {
  append(entryAt(now() - std::chrono::seconds(5), Level::error, "upload failed"));
  // A report from two days ago goes with the next export; a fresh one stays.
  platform::ensurePrivateDirectory(temporary);
  platform::writeFileAtomically(temporary / "Orvale_Logs_20270113_080000.txt", "old");
  platform::writeFileAtomically(temporary / "Orvale_Logs_20270115_070000.txt", "fresh");
  // The modification times are set by hand, because writing stamps the files with the machine's
  // time and not with the test clock's.
  fs::last_write_time(temporary / "Orvale_Logs_20270113_080000.txt",
                      std::chrono::file_clock::from_sys(now() - std::chrono::hours(48)));
  fs::last_write_time(temporary / "Orvale_Logs_20270115_070000.txt", std::chrono::file_clock::from_sys(now() - std::chrono::hours(1)));
  open();
  host->tap(byId("diagnostics.export"));
  host->pump();
  ASSERT_FALSE(host->sharedItems().empty()) << host->dump();
  // The share sheet is offered one file, whose name comes from the test clock and whose folder is
  // the one given in the services.
  const auto items = host->sharedItems().back();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, ShareItem::Kind::file);
  EXPECT_EQ(fs::path(items[0].value), temporary / "Orvale_Logs_20270115_080000.txt");
  const auto report = fileText(items[0].value);
  EXPECT_EQ(fs::status(items[0].value).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(report.find("Entries: 1\n"), std::string::npos);
  EXPECT_NE(report.find("[App] [App] upload failed"), std::string::npos) << report;
  EXPECT_FALSE(fs::exists(temporary / "Orvale_Logs_20270113_080000.txt"));
  EXPECT_TRUE(fs::exists(temporary / "Orvale_Logs_20270115_070000.txt"));
  // The share sheet is closed first, so that the taps below reach the screen under it.
  host->dismissPresented();
  host->pump();

  // Cancel leaves everything; Clear empties the list and the size.
  host->tap(byId("diagnostics.clear"));
  host->pump();
  ASSERT_TRUE(host->presentedAlert());
  host->tap(byText("Cancel"));
  host->pump();
  // Cancelling has run no clearing, so the size is still above zero.
  EXPECT_NE(size(), "0 B");
  host->tap(byId("diagnostics.clear"));
  host->pump();
  host->tap(byText("Clear"));
  host->pump();
  // Nothing refreshes the screen by hand here: the clearing starts the loads that bring the size
  // and the list up to date.
  EXPECT_EQ(size(), "0 B");
  EXPECT_TRUE(host->exists(byText("No recent activity")));
}

TEST_F(Diagnostics, TheKeyboardsOwnLinesShowBesideTheAppsAndInItsColumns) {
  // Must come before the append, whose time is worked out from this clock.
  atWallClockTime();
  append(entryAt(now() - std::chrono::seconds(30), Level::warning, "app before the keyboard"));
  // With the app's one record this makes thirteen, and the ten newest are the keyboard's 11 down
  // to 2.
  keyboardLines("keyboard started", 12);
  open();
  const auto rows = host->findAll(Query{"row", [](const Node& n) { return n.string(prop::id).starts_with("logEntry."); }});
  ASSERT_EQ(rows.size(), 10u) << host->dump();
  // Newest first: the keyboard's last record heads the list, the app's older one is not shown.
  EXPECT_NE(host->textOf(rows.front()).find("keyboard started 11"), std::string::npos) << host->textOf(rows.front());
  EXPECT_NE(host->textOf(rows.back()).find("keyboard started 2"), std::string::npos);
  EXPECT_FALSE(host->exists(byTextContaining("app before the keyboard")));
  host->tap(byId("diagnostics.copy"));
  host->pump();
  ASSERT_EQ(copied.size(), 1u);
  const auto text = lines(copied[0]);
  EXPECT_EQ(text[3], "Entries: 13");
  // Six header lines and thirteen records make nineteen, so the records run from index 6 to index
  // 18, oldest first.
  ASSERT_EQ(text.size(), 19u) << copied[0];
  // Just the end of each line is compared, because the timestamps come from the wall clock. The
  // keyboard's messages end with the space its writer leaves after the number.
  EXPECT_TRUE(text[6].ends_with("] [WARN   ] [App     ] [App] app before the keyboard")) << text[6];
  EXPECT_TRUE(text[7].ends_with("] [INFO   ] [Keyboard] [Lifecycle] keyboard started 0 ")) << text[7];
  EXPECT_TRUE(text[18].ends_with("] [INFO   ] [Keyboard] [Lifecycle] keyboard started 11 ")) << text[18];
}

TEST_F(Diagnostics, AConfiguredKeyInAKeyboardLineNeverLeavesInTheClear) {
  // The user configured the key in the app; the keyboard's process never learnt it, so its own
  // writer leaves it in the line.
  const std::string secret = "dg4828415addb5e36a6890efc09b1f4059ad902b";
  testing::SettingsHome settingsHome;
  auto settings = settingsHome.open();
  settings->providers().configuredAIProviders = std::vector<AIProviderConfig>{AIProviderConfig::make(AIProvider::deepgram, secret)};
  settings->providers().saveAIProviders();
  // Makes sure the key was really stored, so that the checks below do not rest on a setup that did
  // nothing.
  ASSERT_TRUE(std::any_of(settingsHome.keychain.items.begin(), settingsHome.keychain.items.end(),
                          [&](const auto& item) { return item.second == secret; }));
  atWallClockTime();
  keyboardLines("relay refused " + secret, 1);
  // The raw log file does hold the key in plain form, so its absence further on is due to the
  // masking on the way out.
  ASSERT_NE(fileText(container / std::string(sharedLogFileName)).find(secret), std::string::npos);

  open();
  // Set before the taps, so the copied text, the saved file and the exported report are all made
  // from the same line.
  cloudContainer = cloud;
  host->tap(byId("diagnostics.copy"));
  host->pump();
  host->tap(byId("diagnostics.cloud"));
  host->pump();
  host->tap(byId("diagnostics.export"));
  host->pump();
  ASSERT_EQ(copied.size(), 1u);
  // The line itself has to be there before the missing key means anything; an empty text would
  // pass the second check as well.
  EXPECT_NE(copied[0].find("[Keyboard] [Lifecycle] relay refused "), std::string::npos) << copied[0];
  EXPECT_EQ(copied[0].find(secret), std::string::npos) << copied[0];
  ASSERT_FALSE(host->sharedItems().empty());
  const auto report = fileText(host->sharedItems().back().front().value);
  EXPECT_NE(report.find("relay refused "), std::string::npos) << report;
  EXPECT_EQ(report.find(secret), std::string::npos);
  int saved = 0;
  for (const auto& item : fs::directory_iterator(cloud / "Documents" / "Logs")) {
    ++saved;
    EXPECT_NE(fileText(item.path()).find("relay refused "), std::string::npos);
    EXPECT_EQ(fileText(item.path()).find(secret), std::string::npos);
  }
  // Counts the files, since the checks inside the loop would pass unnoticed over an empty folder.
  EXPECT_EQ(saved, 1);
  host->dismissPresented();
  host->pump();
  // With the share sheet closed, the dump covers the screen itself, where the same record is
  // listed.
  EXPECT_EQ(host->dump().find(secret), std::string::npos);
  // The sanitizer's known secrets are shared across the process, so this one is taken out again
  // before other tests run.
  LogSanitizer::forgetSecret(secret);
}

}  // namespace
}  // namespace orvale
