/*
 * Checks the log writer by what reaches the file in a temporary home. The fixture gives the writer
 * a hand-moved clock and a one-thread pool; a test logs, calls flush to force the write, then
 * reads the file back as text or decoded entries. The burst test leaves flush out to see the timed
 * write happen. The last test sets real processes against each other: two children and the app's
 * own manager append to one file, which is checked line by line and then per writer.
 */
#include "keyboard/KeyboardLogWriter.h"

#include "core/services/SharedLogManager.h"
#include "platform/Bundle.h"
#include "platform/store/Containers.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>

extern char** environ;

using namespace orvale;
using Level = LogEntry::LogLevel;
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// A file that cannot be read gives empty text, so a poll that runs before the first write sees
// zero lines.
std::string fileText(const fs::path& p) {
  auto bytes = platform::readFileBytes(p);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The newline that closes the text adds no empty entry, and an unclosed tail still counts:
// "a\nb\n" and "a\nb" both give two lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Member order matters: the writer takes the pool's executor and reaches container and clock while
// it works, so it is declared after them and destroyed first.
struct KeyboardWriterTest : ::testing::Test {
  orvale::testing::TempHome home;
  fs::path container = home.path() / "group";
  platform::ManualClock clock;
  asio::thread_pool pool{1};
  keyboard::KeyboardLogWriter writer{[this] { return std::optional(container); }, clock, pool.get_executor()};
  fs::path file() const { return container / "orvale_logs.jsonl"; }
  void SetUp() override { platform::ensurePrivateDirectory(container); }
  // Runs out any timed write still pending while container and clock exist.
  void TearDown() override { pool.join(); }
};

}  // namespace

TEST_F(KeyboardWriterTest, AppendsOneKeyboardLinePerRecordInTheSharedFormat) {
  writer.log("first", "Lifecycle", Level::debug);
  writer.flush();
  EXPECT_EQ(fileText(file()),
            "{\"timestamp\":821692800.0,\"source\":\"Keyboard\",\"category\":\"Lifecycle\",\"level\":\"DEBUG\","
            "\"message\":\"first\"}\n");
  // The newline inside the message has to be escaped on disk, or this record would count as two
  // lines below.
  writer.log("second\nline", "Tethra", Level::warning);
  writer.flush();
  auto all = lines(fileText(file()));
  ASSERT_EQ(all.size(), 2u);
  auto second = LogEntry::decodeLine(all[1]);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->message, "second\nline");
  EXPECT_EQ(second->source, LogEntry::LogSource::keyboard);
  EXPECT_EQ(second->level, Level::warning);
}

// Every occurrence is masked, exactly as the app's writer does, so a second key in one
// message never reaches the file in the clear.
// A key's lines are written a moment after it, all together, each stamped when it was
// logged; nobody has to ask for the write.
TEST_F(KeyboardWriterTest, ABurstIsWrittenByItselfShortlyAfterWithTheTimesItWasLogged) {
  const auto start = clock.now();
  writer.log("one", "SpellDebug", Level::info);
  // Moves the stamps alone; the 20 ms delay runs on a real timer. Stamping at write time could
  // give the second record 65 s instead of 5.
  clock.advance(std::chrono::seconds(5));
  writer.log("two", "SpellDebug", Level::info);
  clock.advance(std::chrono::seconds(60));
  // Polls rather than flushes, since flush would do the write itself and hide a timer that was not
  // set.
  ASSERT_TRUE(orvale::testing::eventually([&] { return lines(fileText(file())).size() == 2; }));
  const auto entries = LogEntry::decodeFile(fileText(file()));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].message, "one");
  EXPECT_EQ(entries[0].timestamp, start);
  EXPECT_EQ(entries[1].timestamp, start + std::chrono::seconds(5));
}

TEST_F(KeyboardWriterTest, MasksEveryOccurrenceLikeTheApp) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"nothing to hide", "nothing to hide"},
      {"passwords are checked here", "passwo*** are checked here"},
      {"token alone", "token alone"},
      {"mysecretvalue", "mysecret***"},
      {"SECRETS upper", "SECRET*** upper"},
      {"secret1 and secret2", "secret*** and secret***"},
      {"keys sk-abc then sk-def", "keys sk-*** then sk-***"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keyboard::KeyboardLogWriter::redact(c.in), c.out) << c.in;
    // The same text also goes through the file, so masking is checked on the write path and not
    // just in redact.
    writer.log(c.in, "sk-category", Level::info);
  }
  writer.flush();
  auto entries = LogEntry::decodeFile(fileText(file()));
  ASSERT_EQ(entries.size(), std::size(cases));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].message, cases[i].out);
    EXPECT_EQ(entries[i].category, "sk-category");  // categories are not masked
  }
}

TEST(KeyboardWriter, WithoutAContainerLoggingReturnsAndTouchesNothing) {
  orvale::testing::TempHome home;
  platform::ManualClock clock;
  asio::thread_pool pool{1};
  keyboard::KeyboardLogWriter writer([] { return std::optional<fs::path>(); }, clock, pool.get_executor());
  writer.log("m", "c", Level::info);
  // The write takes the record, finds no folder and returns; flush still comes back because its
  // promise is set after write either way.
  writer.flush();
  pool.join();
  EXPECT_TRUE(fs::is_empty(home.path()));
}

namespace {

// argv borrows the strings of args, which outlive the call, and ends with the null that
// posix_spawn needs. args[0] must be a path, as PATH is not searched.
pid_t spawnChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  EXPECT_EQ(rc, 0) << "cannot start " << args[0];
  return rc == 0 ? pid : -1;
}

// The exit status, or -1 for a child ended by a signal, so a crash cannot pass as 0.
int waitChild(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The app and two keyboard processes append at once while the app trims: every record
// arrives as one whole line, none is lost, and the reader returns them sorted by time.
TEST(SharedLogTwoProcesses, ConcurrentWritersNeverInterleaveOrLoseLines) {
  orvale::testing::TempHome home;
  const fs::path container = home.path() / "group";
  platform::ensurePrivateDirectory(container);
  const fs::path go = home.path() / "go";
  constexpr int perWriter = 150;  // three writers stay under the 500-record trimming limit
  constexpr int messageBytes = 1000;

  std::vector<pid_t> children;
  for (const char* tag : {"kbA", "kbB"})
    children.push_back(spawnChild({(platform::Bundle::programFolder() / "keyboard_log_child").string(), container.string(), tag, std::to_string(perWriter),
                                   std::to_string(messageBytes), go.string()}));

  asio::thread_pool pool{2};
  orvale::SharedLogManager app([&] { return std::optional(container); }, platform::Clock::system(), pool.get_executor(),
                       [] { return false; });
  platform::writeFileAtomically(go, std::string_view("go"));
  for (int i = 0; i < perWriter; ++i) {
    std::string message = "app " + std::to_string(i) + " ";
    message.resize(messageBytes, 'a');
    // Waiting for each append keeps the app's numbers in order; the wait blocks the test's thread,
    // not the pool's.
    asio::co_spawn(pool, app.log(message, "Test", Level::info), asio::use_future).get();
    if (i % 25 == 0) asio::co_spawn(pool, app.pruneIfNeeded(), asio::use_future).get();
  }
  for (pid_t pid : children) EXPECT_EQ(waitChild(pid), 0);

  const std::string text = fileText(container / "orvale_logs.jsonl");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  auto all = lines(text);
  EXPECT_EQ(all.size(), static_cast<std::size_t>(3 * perWriter));
  for (const auto& line : all) ASSERT_TRUE(LogEntry::decodeLine(line)) << line.substr(0, 80);

  auto entries = asio::co_spawn(pool, app.readEntries(), asio::use_future).get();
  pool.join();
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(3 * perWriter));
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                             [](const LogEntry& a, const LogEntry& b) { return a.timestamp < b.timestamp; }));
  // Each writer's records are all there, whole and in its own order.
  std::map<std::string, std::vector<int>> seen;
  for (const auto& e : entries) {
    // "<tag> <n> " and the padding of the writer's one letter.
    ASSERT_EQ(e.message.size(), static_cast<std::size_t>(messageBytes));
    // In "app 7 aaa" the spaces are at 3 and 5, so the tag is "app" and the number is the one
    // character at 4.
    const auto space = e.message.find(' ');
    const auto space2 = e.message.find(' ', space + 1);
    ASSERT_NE(space2, std::string::npos) << e.message.substr(0, 40);
    const std::string tag = e.message.substr(0, space);
    const char pad = tag == "app" ? 'a' : 'k';
    EXPECT_EQ(e.message.find_first_not_of(pad, space2 + 1), std::string::npos) << tag;
    EXPECT_EQ(e.source, tag == "app" ? LogEntry::LogSource::app : LogEntry::LogSource::keyboard);
    seen[tag].push_back(std::stoi(e.message.substr(space + 1, space2 - space - 1)));
  }
  ASSERT_EQ(seen.size(), 3u);
  for (auto& [tag, numbers] : seen) {
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(perWriter)) << tag;
    // Number i at place i rules out loss, repeats and reordering; records of one writer with equal
    // times must therefore keep their file order when sorted.
    for (int i = 0; i < perWriter; ++i) EXPECT_EQ(numbers[static_cast<std::size_t>(i)], i) << tag;
  }
}
