/*
 * Exercises the log manager against real files in a temporary home, with a clock moved by hand and
 * an io_context driven by the test. The fixture's run helper starts one operation and drives the
 * context until no work is left, so a trimming queued by an append has also finished before the
 * next check. Separate tests cover a missing or unwritable container. The process-wide instance is
 * tested in a child process, because its paths depend on the environment.
 */
#include "core/services/SharedLogManager.h"

#include "platform/store/Containers.h"
#include "platform/text/Dates.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <fstream>
#include <thread>

using namespace orvale;
using platform::ManualClock;
using Level = LogEntry::LogLevel;
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// A missing or unreadable file gives an empty string, so callers can poll before the file exists.
std::string fileText(const fs::path& p) {
  auto bytes = platform::readFileBytes(p);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

class SharedLogManagerTest : public ::testing::Test {
protected:
  orvale::testing::TempHome home;
  fs::path container = home.path() / "group";
  ManualClock clock;
  // Declared before the manager, which refers to the clock and runs on this context; members are
  // destroyed in reverse order, so both outlive it.
  asio::io_context ctx;
  bool pruneOnEveryAppend = false;
  // Both lambdas read the fixture's fields at call time, so a test can turn trimming on after the
  // manager is built.
  SharedLogManager manager{[this] { return std::optional<fs::path>(container); }, clock, ctx.get_executor(),
                           [this] { return pruneOnEveryAppend; }};
  fs::path file() const { return container / "orvale_logs.jsonl"; }

  void SetUp() override { platform::ensurePrivateDirectory(container); }

  template <class T>
  T run(asio::awaitable<T> op) {
    std::optional<T> result;
    asio::co_spawn(ctx, std::move(op), [&](std::exception_ptr e, T value) {
      // Rethrowing from the completion handler carries the exception out of ctx.run() and into the
      // test.
      if (e) std::rethrow_exception(e);
      result = std::move(value);
    });
    ctx.run();
    // A context that has run out of work stays stopped; without the restart, the next run would
    // return at once and leave the result empty.
    ctx.restart();
    return std::move(*result);
  }
  // Separate from the template because there is no std::optional<void>, and the completion handler
  // receives only the exception.
  void run(asio::awaitable<void> op) {
    asio::co_spawn(ctx, std::move(op), [](std::exception_ptr e) {
      if (e) std::rethrow_exception(e);
    });
    ctx.run();
    ctx.restart();
  }
  // A record stamped `ago` seconds before the clock's now.
  LogEntry entry(double ago, std::string message) {
    // The cast turns fractional seconds into the clock's own unit, which lets a test place a
    // record a millisecond past the limit. A negative `ago` gives a time in the future.
    auto at = clock.now() - std::chrono::duration_cast<platform::Date::duration>(std::chrono::duration<double>(ago));
    return LogEntry{at, LogEntry::LogSource::app, "Test", Level::info, std::move(message)};
  }
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& e : run(manager.readEntries())) out.push_back(e.message);
    return out;
  }
};

}  // namespace

TEST_F(SharedLogManagerTest, FirstLogCreatesTheFileWithOneMaskedLine) {
  // The category also starts with sk- to show that only the message is masked, and two keys in one
  // message show that masking does not stop at the first.
  run(manager.log("using sk-abc123 and sk-def456", "sk-category", Level::info));
  const std::string text = fileText(file());
  EXPECT_EQ(text,
            "{\"timestamp\":821692800.0,\"source\":\"App\",\"category\":\"sk-category\",\"level\":\"INFO\","
            "\"message\":\"using sk-*** and sk-***\"}\n");
  // Compares all the permission bits, so access for group or others would fail the test as well.
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  clock.advance(platform::seconds(1));
  run(manager.log("second", "Lifecycle", Level::error));
  auto entries = run(manager.readEntries());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].message, "second");
  EXPECT_EQ(entries[1].level, Level::error);
  EXPECT_EQ(run(manager.logFileSize()), static_cast<std::int64_t>(fileText(file()).size()));
}

TEST_F(SharedLogManagerTest, TrimmingKeepsTheLastDayAndTheNewest500) {
  // Exactly 500 recent records: all stay.
  for (int i = 0; i < 500; ++i) run(manager.append(entry(500 - i, "r" + std::to_string(i))));
  // r0 is 500 seconds old and r499 one second old, all well within a day, so only the count limit
  // could remove anything.
  run(manager.pruneIfNeeded());
  EXPECT_EQ(run(manager.readEntries()).size(), 500u);
  // One more: the single oldest goes.
  run(manager.append(entry(0, "r500")));
  run(manager.pruneIfNeeded());
  auto kept = messages();
  ASSERT_EQ(kept.size(), 500u);
  // 501 records exceed the limit by one, so skip is 1 and r0 goes.
  EXPECT_EQ(kept.front(), "r1");
  EXPECT_EQ(kept.back(), "r500");
}

TEST_F(SharedLogManagerTest, TrimmingByAgeKeepsTheBoundaryAndTheFuture) {
  run(manager.append(entry(-3600, "future")));  // the clock was set back
  // Its timestamp equals the cutoff, and the comparison is strict, so it stays.
  run(manager.append(entry(86'400, "exactly a day")));
  run(manager.append(entry(86'400.001, "a millisecond older")));
  run(manager.append(entry(10, "recent")));
  std::ofstream(file(), std::ios::app) << "not a record\n";
  run(manager.pruneIfNeeded());
  // The future record was appended first but is read last: entries come back by timestamp, not by
  // position in the file.
  EXPECT_EQ(messages(), (std::vector<std::string>{"exactly a day", "recent", "future"}));
  EXPECT_EQ(fileText(file()).find("not a record"), std::string::npos);

  // The future record was one hour ahead, so after three days it is 71 hours old and past the
  // limit like the others.
  clock.advance(platform::seconds(3 * 86'400));
  run(manager.pruneIfNeeded());
  // Trimming rewrites in place, so the file remains with zero bytes; only clearing removes it.
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_EQ(run(manager.logFileSize()), 0);
  EXPECT_TRUE(run(manager.readEntries()).empty());
}

TEST_F(SharedLogManagerTest, TheDrawAfterAnAppendStartsATrimming) {
  run(manager.append(entry(2 * 86'400, "old")));
  // Switched on after the old record is in, so that the second append is the one that triggers the
  // trimming.
  pruneOnEveryAppend = true;
  run(manager.append(entry(0, "new")));
  // The trimming was queued during the previous run and completed before it returned, so no
  // waiting is needed here.
  EXPECT_EQ(messages(), (std::vector<std::string>{"new"}));
}

TEST_F(SharedLogManagerTest, ClearRemovesTheFileAndNeverFails) {
  run(manager.clearLogs());  // no file yet
  EXPECT_EQ(run(manager.logFileSize()), 0);
  run(manager.log("x", "c", Level::debug));
  run(manager.clearLogs());
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(run(manager.logFileSize()), 0);
  EXPECT_TRUE(run(manager.readEntries()).empty());
  // Each append opens the file by path and creates it if missing, so logging resumes after a
  // clear.
  run(manager.log("again", "c", Level::debug));
  EXPECT_EQ(messages(), (std::vector<std::string>{"again"}));
}

TEST_F(SharedLogManagerTest, SourceIsStampedOnCreatedRecords) {
  run(manager.setSource(LogEntry::LogSource::keyboard));
  run(manager.log("m", "c", Level::info));
  EXPECT_EQ(run(manager.readEntries()).at(0).source, LogEntry::LogSource::keyboard);
}

TEST(SharedLogManager, WithoutAContainerNothingIsWrittenAndNothingFails) {
  orvale::testing::TempHome home;
  ManualClock clock;
  asio::io_context ctx;
  SharedLogManager manager([] { return std::optional<fs::path>(); }, clock, ctx.get_executor());
  // Both start with values the operations must replace; if the coroutine stopped early, the checks
  // below would fail instead of passing by default.
  std::vector<LogEntry> read{LogEntry{}};
  std::int64_t size = -1;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        co_await manager.log("m", "c", Level::info);
        // A named record: GCC 12 destroys some temporaries of a co_await expression twice.
        LogEntry record;
        co_await manager.append(record);
        co_await manager.pruneIfNeeded();
        co_await manager.clearLogs();
        read = co_await manager.readEntries();
        size = co_await manager.logFileSize();
      },
      asio::detached);
  ctx.run();
  EXPECT_TRUE(read.empty());
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(manager.logFileURL());
  // Not even a folder may appear in the home when there is no container.
  EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST(SharedLogManager, AnUnwritableContainerLosesTheRecordSilently) {
  orvale::testing::TempHome home;
  ManualClock clock;
  asio::io_context ctx;
  // Opening can create the log file but not its parent folders, so every append here fails.
  SharedLogManager manager([&] { return std::optional<fs::path>(home.path() / "missing" / "deeper"); }, clock,
                           ctx.get_executor());
  bool finished = false;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        co_await manager.log("m", "c", Level::info);
        // Reached only if the failed log call returned normally, and true only if reading a
        // missing file gives no entries.
        finished = (co_await manager.readEntries()).empty();
      },
      asio::detached);
  ctx.run();
  EXPECT_TRUE(finished);
}

// The components' entry point: returns at once, and the record reaches the app group of the
// environment, stamped "App" and masked. The process's container paths are made once, from the
// environment as the process first reads it, so the record is logged in a child of this test
// program whose environment names the home.
TEST(SharedLogManager, LogDetachedWritesThroughTheSharedManager) {
  orvale::testing::TempHome home;
  // Starts this same test program again, with the filter narrowed to the one disabled test and the
  // home passed through the environment.
  orvale::testing::ChildProcess child(fs::read_symlink("/proc/self/exe"),
                                      {"--gtest_filter=SharedLogManagerOfTheProcess.DISABLED_LogsDetached",
                                       "--gtest_also_run_disabled_tests"},
                                      {{"ORVALE_HOME", home.path().string()}});
  ASSERT_EQ(child.wait(std::chrono::seconds(120)), 0) << child.out << child.err;
  // The exit code alone is not enough: a filter that matched no test could also end with 0, so the
  // output must report one passed test.
  ASSERT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
  const auto entries = LogEntry::decodeFile(fileText(home.path() / "group.marrowfield.orvale" / "orvale_logs.jsonl"));
  // Exactly one: the child logs a single record into a fresh home.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].source, LogEntry::LogSource::app);
  EXPECT_EQ(entries[0].category, "InputAction");
  EXPECT_EQ(entries[0].message, "token***");
  EXPECT_EQ(entries[0].level, Level::warning);
}

// Run only by the case above, in a process of its own: logs, and waits until the record is in
// the file (the write is the manager's, on its strand, and may come after logDetached returns).
TEST(SharedLogManagerOfTheProcess, DISABLED_LogsDetached) {
  const char* home = std::getenv("ORVALE_HOME");
  ASSERT_NE(home, nullptr);
  // Checked before logging, so that a record is never written to a home other than the one the
  // parent will read.
  ASSERT_EQ(platform::ContainerPaths::shared().home(), fs::path(home));
  const fs::path file = fs::path(home) / "group.marrowfield.orvale" / "orvale_logs.jsonl";
  SharedLogManager::logDetached("token=abc123", "InputAction", Level::warning);
  // Shorter than the parent's 120 seconds, so a record that never arrives is reported by the
  // child's own failure, not by the parent's timeout.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits for a record that decodes, not merely for the file to exist, since the file is created
  // before the line is written to it.
  while (LogEntry::decodeFile(fileText(file)).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(LogEntry::decodeFile(fileText(file)).empty());
}
