/*
 * Checks how the session's clipboard is chosen, and how it behaves with real and scripted
 * programs. The choice is tested against made-up environments and program lists, without running
 * anything. The X11 test exchanges text with separate xclip processes on a virtual display. The
 * last test puts shell scripts in place of wl-copy and wl-paste to make them fail, hang or answer,
 * with a Pasteboard on top that also keeps the text in a file.
 */
#include "platform/desktop/DesktopClipboard.h"

#include "platform/desktop/Pasteboard.h"
#include "platform/ipc/Subprocess.h"
#include "tests/support/TempHome.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

namespace orvale::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orvale::testing::TempHome;

DesktopClipboard::Environment environmentOf(std::map<std::string, std::string> vars) {
  // The map is captured by value, so the function can outlive the argument. A missing name gives
  // nothing, while a name mapped to "" gives an empty string, which lets the cases tell unset from
  // empty.
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}
DesktopClipboard::ProgramFinder installed(std::set<std::string> programs) {
  return [programs](std::string_view name) -> std::optional<fs::path> {
    if (!programs.contains(std::string(name))) return std::nullopt;
    // The path is only a plausible one: choose() stores it and does not run it.
    return fs::path("/usr/bin") / name;
  };
}

TEST(DesktopClipboard, TheSessionsOwnClipboardIsChosenFromItsDisplayAndTheProgramsAtHand) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    std::set<std::string> programs;
    // Nothing means that no clipboard should be chosen.
    std::optional<DesktopClipboard::Kind> kind;
  };
  using K = DesktopClipboard::Kind;
  const std::set<std::string> all{"wl-copy", "wl-paste", "xclip"};
  // In the second row wl-paste is missing, so the Wayland branch finds only half its pair and
  // falls through to DISPLAY and xclip. In the third there is no DISPLAY to fall back on, so
  // having xclip does not help.
  const Case cases[] = {
      {"Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, all, K::wayland},
      {"Wayland without wl-paste: its X server", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, {"wl-copy", "xclip"}, K::x11},
      {"Wayland without its programs or an X server", {{"WAYLAND_DISPLAY", "wayland-0"}}, {"xclip"}, std::nullopt},
      {"X11", {{"DISPLAY", ":1"}}, all, K::x11},
      {"X11 without xclip", {{"DISPLAY", ":1"}}, {"wl-copy", "wl-paste"}, std::nullopt},
      {"empty names count as unset", {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ""}}, all, std::nullopt},
      {"headless", {}, all, std::nullopt},
  };
  for (const auto& c : cases) {
    auto chosen = DesktopClipboard::choose(environmentOf(c.environment), installed(c.programs));
    // Stops the test on a mismatch, so the kind is dereferenced below only when both sides have
    // one.
    ASSERT_EQ(chosen.has_value(), c.kind.has_value()) << c.what;
    if (chosen) EXPECT_EQ(chosen->kind(), *c.kind) << c.what;
  }
}

// Another program reading the X11 clipboard, as a user's editor would paste.
std::string pastedByAnotherProgram() {
  // The 8 MiB limit leaves ample room for the largest text used here, slightly over 1 MiB.
  auto r = runSubprocess({"xclip", "-selection", "clipboard", "-out"}, {}, 10s, 8 * 1024 * 1024);
  EXPECT_TRUE(r.succeeded()) << r.err;
  return r.out;
}

TEST(DesktopClipboard, TextCopiedUnderX11IsPastedByOtherProgramsAndTheirCopiesAreRead) {
  // Comes first, because the clipboard is chosen from the display in the environment.
  testing::VirtualDisplay x;
  TempHome home;
  auto board = Pasteboard::inAppGroup(home.paths(), "group.test.orvale");
  ASSERT_TRUE(board.desktop()) << "DISPLAY " << x.display() << " and xclip should give a clipboard";
  EXPECT_EQ(board.desktop()->kind(), DesktopClipboard::Kind::x11);

  // Grown past 1 MiB, far more than a pipe holds at once, so it must be fed and read in pieces.
  // Each line carries its own offset, so a lost or repeated piece would show.
  std::string large;
  while (large.size() < 1024 * 1024) large += "Zeile " + std::to_string(large.size()) + ": grüße, 日本語, ✓\n";
  for (const std::string& text : {std::string("héllo wörld ✓ 日本 🎙️"), large}) {
    // Traces the size rather than the text, which would flood a failure message.
    SCOPED_TRACE(text.size());
    ASSERT_TRUE(board.setString(text));
    EXPECT_EQ(pastedByAnotherProgram(), text);
    // The app group's record holds it too (what the keyboard and a headless run read).
    EXPECT_EQ(Pasteboard(board.file().parent_path()).string(), text);
  }

  // A copy made in another program since is what the pasteboard reads.
  auto other = runSubprocess({"xclip", "-selection", "clipboard", "-in"}, "from the editor", 10s, 4096);
  ASSERT_TRUE(other.succeeded()) << other.err;
  EXPECT_EQ(board.string(), "from the editor");
}

TEST(DesktopClipboard, AClipboardProgramThatFailsOrHangsCostsItsTimeOutAndTheFileKeepsTheText) {
  TempHome home;
  const fs::path bin = home.path() / "bin";
  fs::create_directories(bin);
  // Overwrites a script of the same name, so each case replaces the programs of the one before.
  auto script = [&](const std::string& name, const std::string& body) {
    std::ofstream(bin / name) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(bin / name, fs::perms::owner_all);
  };
  struct Case {
    const char* what;
    std::string copy, paste;
  };
  // The first case reads all its input and then fails; the second never reads it. With exec, sleep
  // takes the place of the shell, so ending the process ends the sleep itself.
  const Case cases[] = {
      {"refuses", "cat >/dev/null; echo 'no seat' >&2; exit 1", "exit 1"},
      {"hangs", "exec sleep 30", "exec sleep 30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script("wl-copy", c.copy);
    script("wl-paste", c.paste);
    // The finder returns a path for whatever name it is asked, and 300 ms replaces the default two
    // seconds to keep the hanging case short.
    auto desktop = DesktopClipboard::choose(environmentOf({{"WAYLAND_DISPLAY", "wayland-0"}}),
                                            [&](std::string_view name) { return std::optional<fs::path>(bin / name); }, 300ms);
    ASSERT_TRUE(desktop);
    Pasteboard board(home.path(), desktop);
    const auto started = std::chrono::steady_clock::now();
    // False reports that the desktop did not take the text, yet the next line still reads it back
    // from the file.
    EXPECT_FALSE(board.setString("kept in the record"));
    EXPECT_EQ(board.string(), "kept in the record");
    // A time-out for the copy and another for the paste come to about 0.6 s. The bound leaves room
    // for a slow machine but is well below the 30 s sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  }

  // A clipboard that answers: the text goes in on standard input and comes back from standard
  // output untouched (no shell, no added line break).
  script("wl-copy", "cat > '" + (home.path() / "held").string() + "'");
  script("wl-paste", "cat '" + (home.path() / "held").string() + "'");
  auto desktop = DesktopClipboard::choose(environmentOf({{"WAYLAND_DISPLAY", "wayland-0"}}),
                                          [&](std::string_view name) { return std::optional<fs::path>(bin / name); });
  Pasteboard board(home.path() / "other", desktop);
  fs::create_directories(home.path() / "other");
  // A shell would expand or split this text, and the missing final line break would reveal an
  // added one.
  const std::string text = "$(id) `id` ; 'quoted'\nsecond line";
  ASSERT_TRUE(board.setString(text));
  // Read from the clipboard directly, so the pasteboard's file cannot supply the answer.
  EXPECT_EQ(desktop->string(), text);
}

}  // namespace
}  // namespace orvale::platform
