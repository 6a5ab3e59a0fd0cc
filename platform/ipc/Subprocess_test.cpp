/*
 * Tests the subprocess exchange against real programs such as sh, cat and yes, and the PATH
 * lookup. A table covers the exchanges that end by themselves, are cut at the bound or never
 * start. Separate tests cover the time-out and a helper that leaves a child behind, since both
 * need process ids taken from the helper's output.
 */
#include "platform/ipc/Subprocess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace orvale::platform {
namespace {

using namespace std::chrono_literals;

// Long enough that no case below reaches it unless it waits for something it should not.
constexpr auto kGenerous = 20s;

TEST(Subprocess, ExchangesWithTheProgramAndReportsHowItEnded) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::string input;
    std::size_t bound;
    bool started;
    int exitStatus;
    std::string out, err;
    bool truncated;
  };
  const std::string exactly(1000, 'x');
  // Each round adds two bytes, so 500 rounds give exactly 1000, the bound at which the endless
  // output of yes is cut.
  std::string yeses;
  while (yeses.size() < 1000) yeses += "y\n";
  // The 1 MiB input is far more than a pipe holds by default, so the write is still unfinished
  // when `true` exits without reading. The killed programs expect status -1, and a bound of 10
  // keeps five "y\n" pairs.
  const std::vector<Case> cases{
      {"input in, output out", {"cat"}, "hello", 4096, true, 0, "hello", "", false},
      {"both outputs and the exit status",
       {"sh", "-c", "cat; echo warned >&2; exit 3"}, "in", 4096, true, 3, "in", "warned\n", false},
      {"an argument is one word, never a shell line", {"echo", "a; echo b"}, "", 4096, true, 0, "a; echo b\n", "", false},
      {"an output of exactly the bound is whole", {"sh", "-c", "printf '%1000s' '' | tr ' ' x"}, "", 1000, true, 0, exactly,
       "", false},
      {"an output past the bound is cut there and the program killed", {"yes"}, "", 1000, true, -1, yeses, "", true},
      {"an error output past the bound likewise", {"sh", "-c", "yes >&2"}, "", 10, true, -1, "", "y\ny\ny\ny\ny\n", true},
      {"a program that stops reading its input does not end the caller", {"true"}, std::string(1 << 20, 'i'), 4096, true,
       0, "", "", false},
      {"a program that is not there", {"/nonexistent/orvale-helper"}, "", 4096, false, -1, "", "", false},
      {"no program at all", {}, "", 4096, false, -1, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = runSubprocess(c.argv, c.input, kGenerous, c.bound);
    EXPECT_EQ(r.started, c.started);
    EXPECT_EQ(r.exitStatus, c.exitStatus);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.truncated, c.truncated);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.succeeded(), c.started && c.exitStatus == 0 && !c.truncated);
  }
}

// $$ is the shell's pid, and exec puts sleep in the same process, so the pid printed is that of
// the program the time-out kills.
TEST(Subprocess, AProgramThatOutlivesItsTimeOutIsKilled) {
  // Two seconds: time enough for the shell to write its pid first, however loaded the machine.
  const auto r = runSubprocess({"sh", "-c", "echo $$; exec sleep 60"}, "", 2s, 4096);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(r.exitStatus, -1);
  EXPECT_FALSE(r.succeeded());
  ASSERT_FALSE(r.out.empty()) << "what it wrote before the time-out is kept";
  const pid_t pid = std::stoi(r.out);
  // Signal 0 delivers nothing and only checks that the process exists. A killed but unreaped
  // zombie would still be found, so ESRCH shows that it was reaped too.
  EXPECT_EQ(::kill(pid, 0), -1) << "killed and reaped";
  EXPECT_EQ(errno, ESRCH);
}

// A helper may leave a child of its own running with its outputs (a clipboard owner): the
// exchange ends when the helper ends, well before the child lets the outputs go.
TEST(Subprocess, EndsWithTheProgramNotWithItsOutputs) {
  // $! is the pid of the background sleep, which inherits the output pipes and holds them for 60
  // seconds. Waiting for them to close would run into the 20-second limit and set timedOut.
  const auto r = runSubprocess({"sh", "-c", "sleep 60 & echo $!"}, "", kGenerous, 4096);
  ASSERT_TRUE(r.started);
  // The sleep is no longer needed once its pid is known, and would otherwise outlive the test.
  const pid_t child = std::stoi(r.out);
  ::kill(child, SIGKILL);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_TRUE(r.succeeded());
}

// Relies on an sh in an absolute PATH directory, as on any POSIX-like system.
TEST(Subprocess, FindsOnlyExecutablesOnThePath) {
  const auto sh = findProgramOnPath("sh");
  ASSERT_TRUE(sh.has_value());
  EXPECT_TRUE(sh->is_absolute());
  EXPECT_EQ(sh->filename(), "sh");
  EXPECT_FALSE(findProgramOnPath("").has_value());
  EXPECT_FALSE(findProgramOnPath("bin/sh").has_value()) << "a name with a slash is not looked up";
  EXPECT_FALSE(findProgramOnPath("orvale-no-such-helper").has_value());
}

}  // namespace
}  // namespace orvale::platform
