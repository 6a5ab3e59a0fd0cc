// The keyboard typing into a real GTK 3 entry under Xvfb through IBus: keys pressed on the X
// server (xdotool's XTest), corrected by the keyboard and committed into the entry, a dictation
// started and stopped with the shortcut and its result in the entry, read back from the entry's
// own program, and a screenshot of it (build/test/ibus/gtk-entry.png) taken once the entry has
// drawn its last text. Also the process itself: without IBus `orvale-keyboard --ibus` says so
// in one line and ends with 1, and the keyboard's page is unaffected.
#include "keyboard/ibus/testing/FieldCases.h"
#include "keyboard/ibus/testing/IBusRig.h"

#include "platform/ipc/Subprocess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"
#include "tests/support/UIClient.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>
#include <ibus.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <optional>

namespace orvale::keyboard::testing {
namespace {

namespace fs = std::filesystem;
using orvale::testing::ChildProcess;

// The entry's text as its program last printed it.
std::string gtkEntryText(ChildProcess& entry) {
  entry.drain();
  const auto at = entry.out.rfind("text:");
  if (at == std::string::npos) return {};
  const auto end = entry.out.find('\n', at);
  return entry.out.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

bool xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  return platform::runSubprocess(args, "", std::chrono::seconds(20), 1 << 16).succeeded();
}

TEST(IBusEndToEnd, AGtkEntryUnderXvfbGetsTypedAndDictatedText) {
  orvale::testing::VirtualDisplay display;
  IBusRig rig(true);
  rig.home.corrections["teh"] = "the";
  rig.dictationReady();
  const fs::path shot = IBusTestBus::buildFolder() / "ibus" / "gtk-entry.png";
  std::error_code ignored;
  fs::remove(shot, ignored);
  ChildProcess entry((IBusTestBus::buildFolder() / "keyboard" / "ibus_gtk_entry").string(), {shot.string()},
                     {{"GTK_IM_MODULE", "ibus"}, {"GDK_BACKEND", "x11"}, {"NO_AT_BRIDGE", "1"}, {"GTK_A11Y", "none"}});
  ASSERT_EQ(entry.firstLine(std::chrono::seconds(20)), "ready") << entry.err;
  ASSERT_TRUE(xdotool({"search", "--sync", "--name", "OrvaleEntry", "windowfocus", "--sync"})) << entry.err;
  // The user picks Orvale as the input source: IBus's global engine.
  IBusBus* bus = ibus_bus_new();
  ASSERT_TRUE(ibus_bus_is_connected(bus));
  ASSERT_TRUE(rig.pickGlobalEngine(bus));
  auto pump = [&](const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    return rig.home.home.waitFor(done, limit);
  };
  ASSERT_TRUE(pump([&] { return rig.keyboard->focusedContext().has_value(); }));

  ASSERT_TRUE(xdotool({"type", "--delay", "40", "teh cat sat "}));
  ASSERT_TRUE(pump([&] { return gtkEntryText(entry) == "the cat sat "; })) << gtkEntryText(entry) << entry.err;

  ASSERT_TRUE(xdotool({"key", "ctrl+alt+space"}));
  ASSERT_TRUE(pump([&] { return rig.home.viewModel->isTethraRecording.get(); }));
  ASSERT_TRUE(xdotool({"key", "ctrl+alt+space"}));
  ASSERT_TRUE(pump([&] { return rig.home.viewModel->isWaitingForResult; }));
  rig.home.home.appAnswers("complete", "on the mat.");
  ASSERT_TRUE(pump([&] { return gtkEntryText(entry) == "the cat sat on the mat."; })) << gtkEntryText(entry);

  entry.signal(SIGUSR1);
  ASSERT_TRUE(pump([&] {
    entry.drain();
    return entry.out.find("saved\n") != std::string::npos;
  }));
  EXPECT_TRUE(fs::exists(shot));
  g_object_unref(bus);
  entry.signal(SIGTERM);
  entry.wait(std::chrono::seconds(5));
}

// Each case's keys (xdotool's, 40 ms apart, a burst case's with no gap) in a GTK 3 entry and then
// in a Qt 5 line edit under Xvfb, both through their IBus modules, each emptied by Escape between
// cases, and the text each holds after them.
TEST(IBusEndToEnd, KeysDoInGtkAndQtUnderXvfbWhatTheUserDid) {
  orvale::testing::VirtualDisplay display;
  IBusRig rig(true);
  rig.home.corrections["teh"] = "the";
  auto pump = [&](const std::function<bool()>& done) { return rig.home.home.waitFor(done, std::chrono::seconds(10)); };
  IBusBus* bus = ibus_bus_new();
  ASSERT_TRUE(ibus_bus_is_connected(bus));
  struct Client {
    const char* name;
    const char* program;
    const char* window;
    std::map<std::string, std::optional<std::string>> environment;
  };
  const Client clients[] = {
      {"GTK", "ibus_gtk_entry", "OrvaleEntry",
       {{"GTK_IM_MODULE", "ibus"}, {"GDK_BACKEND", "x11"}, {"NO_AT_BRIDGE", "1"}, {"GTK_A11Y", "none"}}},
      {"Qt", "ibus_qt_entry", "OrvaleQtEntry",
       {{"QT_IM_MODULE", "ibus"}, {"QT_QPA_PLATFORM", "xcb"}, {"IBUS_ADDRESS_FILE", rig.ibus.addressFile().string()}}},
  };
  bool picked = false;
  for (const auto& client : clients) {
    SCOPED_TRACE(client.name);
    const auto before = rig.keyboard->focusedContext();
    ChildProcess entry((IBusTestBus::buildFolder() / "keyboard" / client.program).string(), {"/dev/null"}, client.environment);
    ASSERT_EQ(entry.firstLine(std::chrono::seconds(30)), "ready") << entry.err;
    ASSERT_TRUE(xdotool({"search", "--sync", "--name", client.window, "windowfocus", "--sync"})) << entry.err;
    if (!picked) ASSERT_TRUE(picked = rig.pickGlobalEngine(bus));
    ASSERT_TRUE(pump([&] { return rig.keyboard->focusedContext().has_value() && rig.keyboard->focusedContext() != before; }))
        << entry.err;
    for (const auto& c : fieldCases()) {
      SCOPED_TRACE(c.name);
      // Each step's effect shows before the next (the user sees the field), but for a burst
      // case's keys: those go in one xdotool with no delay, all before the keyboard's loop
      // turns again.
      if (c.burst) ASSERT_TRUE(xdotool(xdotoolBurst(c.presses)));
      for (const auto& p : c.burst ? std::vector<FieldPress>{} : c.presses) {
        ASSERT_TRUE(xdotool(p.xdotoolArgs()));
        std::string last = gtkEntryText(entry);
        auto steadySince = std::chrono::steady_clock::now();
        pump([&] {
          const auto now = gtkEntryText(entry);
          if (now != last) {
            last = now;
            steadySince = std::chrono::steady_clock::now();
          }
          return std::chrono::steady_clock::now() - steadySince > std::chrono::milliseconds(150);
        });
      }
      EXPECT_TRUE(pump([&] { return gtkEntryText(entry) == c.expected; })) << gtkEntryText(entry) << entry.err;
      rig.home.home.settle(std::chrono::milliseconds(300));
      EXPECT_EQ(gtkEntryText(entry), c.expected);
      ASSERT_TRUE(xdotool({"key", "Escape"}));
      ASSERT_TRUE(pump([&] { return gtkEntryText(entry).empty(); })) << gtkEntryText(entry);
    }
    entry.signal(SIGTERM);
    entry.wait(std::chrono::seconds(5));
  }
  g_object_unref(bus);
}

fs::path keyboardProgram() {
  return IBusTestBus::buildFolder() / "keyboard" / "orvale-keyboard";
}

// Without IBus `orvale-keyboard --ibus` says in one line which of the two is missing and ends
// with 1; the keyboard's own page, started the same way without --ibus, serves as ever.
TEST(IBusEndToEnd, WithoutIBusTheKeyboardSaysWhichInOneLineAndItsPageStillServes) {
  orvale::testing::TempHome nowhere;  // a PATH on which no ibus-daemon is found
  struct Case {
    const char* name;
    std::optional<std::string> path;  // nothing: the test's own PATH
    const char* line;
  };
  const Case cases[] = {
      {"no daemon", std::nullopt,
       "orvale-keyboard: no IBus daemon is running in this session (start it with: ibus-daemon --daemonize, or "
       "ibus restart)\n"},
      {"not installed", nowhere.path().string(),
       "orvale-keyboard: IBus is not installed (on Debian: apt install ibus), so the keyboard cannot type into other "
       "apps\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvale::testing::TempHome home;
    orvale::testing::TempHome config;
    std::map<std::string, std::optional<std::string>> environment{{"ORVALE_HOME", home.path().string()},
                                                                  {"XDG_CONFIG_HOME", config.path().string()},
                                                                  {"IBUS_ADDRESS", std::nullopt},
                                                                  {"DISPLAY", std::nullopt}};
    if (c.path) environment["PATH"] = *c.path;
    {
      ChildProcess keyboard(keyboardProgram(), {"--ibus"}, environment);
      EXPECT_EQ(keyboard.wait(std::chrono::seconds(30)), 1);
      keyboard.drain();
      EXPECT_EQ(keyboard.err, c.line);
      EXPECT_EQ(keyboard.out, "");
    }
    ChildProcess page(keyboardProgram(), {}, environment);
    const std::string line = page.firstLine(std::chrono::seconds(60));
    const std::string running = "Orvale Keyboard is running at ";
    ASSERT_EQ(line.rfind(running, 0), 0u) << line << page.err;
    auto client = orvale::testing::UIClient::connect(line.substr(running.size()));
    EXPECT_TRUE(client->waitForId("host.field")) << "the page shows no field of its own";
    client.reset();
    page.signal(SIGTERM);
    EXPECT_EQ(page.wait(std::chrono::seconds(20)), 0) << page.err;
  }
}

}  // namespace
}  // namespace orvale::keyboard::testing
