// The keyboard typing into real apps under real Wayland compositors: headless sway with the
// keyboard as its input method (a GTK 3 entry through GTK's own Wayland module, Chromium through
// its Wayland IME; keys from wtype and from a virtual keyboard of the test's own), and IBus's
// route (the GTK entry and a Qt line edit through their IBus modules) under sway and under
// weston's X11 backend inside Xvfb, keys from xdotool there. Each plays the table of
// `FieldCases.h` or corrects and dictates, and reads the field's text back from its own
// program; the program itself is run with its compositor ended under it. Where a compositor
// cannot start here the test skips with its words.
#include "keyboard/ibus/testing/FieldCases.h"
#include "keyboard/ibus/testing/IBusRig.h"
#include "keyboard/wayland/testing/TestCompositor.h"
#include "keyboard/wayland/testing/TestKeyboard.h"
#include "keyboard/wayland/testing/WaylandRig.h"

#include "platform/ipc/Subprocess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"
#include "tests/support/UIClient.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>
#include <ibus.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

#include <unistd.h>

// The popup's text is drawn through fontconfig, which keeps its configuration for the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace orvale::keyboard::testing {
namespace {

namespace fs = std::filesystem;
using orvale::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

// The GTK entry of the IBus tests as a Wayland client of `compositor`, with `imModule`.
std::unique_ptr<ChildProcess> waylandEntry(const TestCompositor& compositor, const std::string& imModule) {
  auto environment = compositor.clientEnvironment();
  environment.insert({{"GDK_BACKEND", "wayland"}, {"GTK_IM_MODULE", imModule}, {"NO_AT_BRIDGE", "1"}, {"GTK_A11Y", "none"},
                      {"DISPLAY", std::nullopt}});
  return std::make_unique<ChildProcess>(IBusTestBus::buildFolder() / "keyboard" / "ibus_gtk_entry",
                                        std::vector<std::string>{"/dev/null"}, environment);
}

// The entry's text as its program last printed it.
std::string entryText(ChildProcess& entry) {
  entry.drain();
  const auto at = entry.out.rfind("text:");
  if (at == std::string::npos) return {};
  const auto end = entry.out.find('\n', at);
  return entry.out.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

const std::vector<std::string> kDictationShortcut = {"-M", "ctrl", "-M", "alt", "-k", "space", "-m", "alt", "-m", "ctrl"};

bool xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  return platform::runSubprocess(args, "", std::chrono::seconds(20), 1 << 16).succeeded();
}

// A compositor for IBus's route: weston's X11 backend in an Xvfb of its own (keys from xdotool),
// or headless sway with a keyboard of its seat that is its active one before any field has focus.
struct IBusSession {
  bool weston = false;
  std::optional<orvale::testing::VirtualDisplay> display;
  std::unique_ptr<TestCompositor> compositor;
  std::optional<TestKeyboard> keys;

  // Nothing when the compositor cannot start here; its words go to `skipped`.
  static std::unique_ptr<IBusSession> start(bool weston, std::vector<std::string>& skipped) {
    auto s = std::make_unique<IBusSession>();
    s->weston = weston;
    try {
      if (weston) s->display.emplace();
      s->compositor = weston ? TestCompositor::westonInX() : TestCompositor::headlessSway();
    } catch (const CompositorUnavailable& e) {
      skipped.push_back(e.what());
      return nullptr;
    }
    if (!weston) {
      s->keys.emplace(s->compositor->socket());
      s->keys->becomeActive();
    }
    return s;
  }
  // Weston's window has the X server's focus, so the keys xdotool presses reach its clients.
  bool focus() const { return !weston || xdotool({"search", "--sync", "--class", "weston", "windowfocus", "--sync"}); }
};

// Each key 40 ms after the last, as `xdotool type --delay 40` types (`between` turns the
// keyboard's loop meanwhile); a burst case's keys all at once, before the loop turns.
void play(TestKeyboard& keys, const FieldCase& c, const std::function<void()>& between) {
  for (const auto& p : c.presses) {
    if (!p.key.empty()) {
      keys.key(p.key, p.control, p.shift);
      if (!c.burst) between();
    }
    for (char ch : p.text) {
      keys.type(std::string(1, ch));
      if (!c.burst) between();
    }
  }
}

fs::path keyboardProgram() { return IBusTestBus::buildFolder() / "keyboard" / "orvale-keyboard"; }

// Chromium as a Wayland client of `compositor` with its Wayland IME (text-input-v3), showing one
// field that logs its text to standard error ("text:…") on each change and is emptied by Escape.
std::unique_ptr<ChildProcess> chromiumField(const TestCompositor& compositor, const fs::path& folder) {
  const auto program = platform::findProgramOnPath("chromium");
  if (!program) return nullptr;
  const fs::path page = folder / "field.html";
  std::ofstream(page) << "<!doctype html><body><input id=f autofocus>"
                         "<script>const f=document.getElementById('f');"
                         "f.addEventListener('input',()=>console.log('text:'+f.value));"
                         "f.addEventListener('keydown',e=>{if(e.key==='Escape'){f.value='';console.log('text:')}});"
                         "window.addEventListener('load',()=>{f.focus();console.log('ready')});</script>";
  auto environment = compositor.clientEnvironment();
  environment.insert({{"DISPLAY", std::nullopt}, {"HOME", folder.string()}});
  std::vector<std::string> args = {"--ozone-platform=wayland", "--enable-wayland-ime",
                                   "--no-first-run", "--no-default-browser-check", "--disable-gpu",
                                   "--disable-features=Translate,MediaRouter", "--password-store=basic",
                                   "--enable-logging=stderr", "--user-data-dir=" + (folder / "profile").string(),
                                   "--app=file://" + page.string()};
  if (::geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
  return std::make_unique<ChildProcess>(*program, args, environment);
}

// The last text Chromium's field logged ("" before any), and whether it logged one at all.
std::optional<std::string> chromiumText(ChildProcess& browser) {
  browser.drain();
  const auto at = browser.err.rfind("\"text:");
  if (at == std::string::npos) return std::nullopt;
  const auto end = browser.err.find("\", source:", at);
  if (end == std::string::npos) return std::nullopt;
  return browser.err.substr(at + 6, end - at - 6);
}

TEST(WaylandEndToEnd, AGtkEntryUnderSwayGetsCorrectedAndDictatedTextThroughTheInputMethod) {
  std::unique_ptr<TestCompositor> sway;
  try {
    sway = TestCompositor::headlessSway();
  } catch (const CompositorUnavailable& e) {
    GTEST_SKIP() << e.what();
  }
  WaylandRig rig(sway->socket());
  rig.home.corrections["teh"] = "the";
  rig.dictationReady();
  auto pump = [&](const std::function<bool()>& done) { return rig.home.home.waitFor(done, std::chrono::seconds(10)); };
  auto entry = waylandEntry(*sway, "wayland");
  ASSERT_EQ(entry->firstLine(std::chrono::seconds(20)), "ready") << entry->err;
  // sway focuses the new window; GTK's text-input asks for the input method.
  ASSERT_TRUE(pump([&] { return rig.keyboard->focusedContext().has_value(); })) << entry->err << sway->output();

  // Each wtype's keyboard joins the seat as it starts, and sway moves the field's focus off and
  // back just before its keys: they arrive all the same.
  ASSERT_TRUE(wtype(*sway, {"teh cat sat "}));
  ASSERT_TRUE(pump([&] { return entryText(*entry) == "the cat sat "; })) << entryText(*entry) << entry->err;

  ASSERT_TRUE(wtype(*sway, kDictationShortcut));
  ASSERT_TRUE(pump([&] { return rig.home.viewModel->isTethraRecording.get(); }));
  ASSERT_TRUE(wtype(*sway, kDictationShortcut));
  ASSERT_TRUE(pump([&] { return rig.home.viewModel->isWaitingForResult; }));
  const auto stopped = Clock::now();
  rig.home.home.appAnswers("complete", "on the mat.");
  ASSERT_TRUE(pump([&] { return entryText(*entry) == "the cat sat on the mat."; })) << entryText(*entry);
  std::printf("sway, input method: dictation result to text %.1f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - stopped).count());
  // A second dictation right after the first is words of its own.
  ASSERT_TRUE(wtype(*sway, kDictationShortcut));
  ASSERT_TRUE(pump([&] { return rig.home.viewModel->isTethraRecording.get(); }));
  ASSERT_TRUE(wtype(*sway, kDictationShortcut));
  ASSERT_TRUE(pump([&] { return rig.home.viewModel->isWaitingForResult; }));
  rig.home.home.appAnswers("complete", "It slept.");
  ASSERT_TRUE(pump([&] { return entryText(*entry) == "the cat sat on the mat. It slept."; })) << entryText(*entry);

  // BackSpace held repeats past sway's repeat delay (600 ms, then 25 a second): it deletes
  // more than one character before it is let go. (wtype cannot hold a key: it sends its keys
  // when it ends.)
  {
    TestKeyboard held(sway->socket());
    held.hold('\b');
    const bool repeated = pump([&] {
      const auto t = entryText(*entry);
      return t.size() <= std::string("the cat sat on the mat. It").size() &&
             std::string("the cat sat on the mat. It slept.").rfind(t, 0) == 0;
    });
    held.release('\b');
    ASSERT_TRUE(repeated) << entryText(*entry);
  }
  const auto before = entryText(*entry);
  ASSERT_FALSE(before.empty());
  // A key the keyboard leaves alone reaches the entry through the virtual keyboard: Left moves
  // the entry's cursor, and the next letter goes in there, before the last.
  ASSERT_TRUE(wtype(*sway, {"-k", "Left", "x"}));
  ASSERT_TRUE(pump([&] { return entryText(*entry) == before.substr(0, before.size() - 1) + "x" + before.back(); })) << entryText(*entry);
  entry->signal(SIGTERM);
  entry->wait(std::chrono::seconds(5));
}

// The keyboard as sway's input method: each case's keys in a fresh GTK 3 entry (GTK's own Wayland
// module) and in one Chromium field (its Wayland IME), and the text each holds after them; then
// the predictions drawn into the input method's popup surface (sway 1.7 takes it and draws none).
TEST(WaylandEndToEnd, KeysDoInGtkAndChromiumUnderSwayWhatTheUserDid) {
  std::unique_ptr<TestCompositor> sway;
  try {
    sway = TestCompositor::headlessSway();
  } catch (const CompositorUnavailable& e) {
    GTEST_SKIP() << e.what();
  }
  WaylandRig rig(sway->socket());
  rig.home.corrections["teh"] = "the";
  auto pump = [&](const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return rig.home.home.waitFor(done, limit);
  };
  // On the seat before any field has focus, as a user's keyboard is.
  TestKeyboard keys(sway->socket());
  keys.becomeActive();
  auto between = [&] { rig.home.home.settle(std::chrono::milliseconds(40)); };
  auto focusedAnew = [&](std::optional<std::uint64_t> before) {
    return pump([&] { return rig.keyboard->focusedContext().has_value() && rig.keyboard->focusedContext() != before; });
  };
  // The field holds `expected` and keeps it a while (a late deletion would show).
  auto holds = [&](const std::function<std::optional<std::string>()>& text, const std::string& expected) {
    if (!pump([&] { return text() == expected; })) return false;
    rig.home.home.waitFor([] { return false; }, std::chrono::milliseconds(300));
    return text() == expected;
  };

  for (const auto& c : fieldCases()) {
    SCOPED_TRACE(std::string("GTK: ") + c.name);
    const auto before = rig.keyboard->focusedContext();
    auto entry = waylandEntry(*sway, "wayland");
    ASSERT_EQ(entry->firstLine(std::chrono::seconds(20)), "ready") << entry->err;
    ASSERT_TRUE(focusedAnew(before)) << entry->err << sway->output();
    play(keys, c, between);
    EXPECT_TRUE(holds([&] { return std::optional(entryText(*entry)); }, c.expected)) << entryText(*entry);
    entry->signal(SIGTERM);
    entry->wait(std::chrono::seconds(5));
  }

  orvale::testing::TempHome chromiumHome;
  if (auto browser = chromiumField(*sway, chromiumHome.path())) {
    const auto before = rig.keyboard->focusedContext();
    ASSERT_TRUE(pump([&] {
      browser->drain();
      return browser->err.find("\"ready\"") != std::string::npos;
    }, std::chrono::seconds(60))) << browser->err;
    ASSERT_TRUE(focusedAnew(before)) << browser->err;
    for (const auto& c : fieldCases()) {
      SCOPED_TRACE(std::string("Chromium: ") + c.name);
      play(keys, c, between);
      EXPECT_TRUE(holds([&] { return chromiumText(*browser); }, c.expected)) << chromiumText(*browser).value_or("(none)");
      keys.key("Escape");
      ASSERT_TRUE(pump([&] { return chromiumText(*browser) == ""; })) << chromiumText(*browser).value_or("(none)");
    }
    browser->signal(SIGTERM);
    browser->wait(std::chrono::seconds(10));
  } else {
    std::printf("skipped Chromium's cases: chromium is not installed\n");
  }

  // The predictions after a pause in the typing fill the popup surface; sway accepts it, and the
  // keyboard types on.
  const auto before = rig.keyboard->focusedContext();
  auto entry = waylandEntry(*sway, "wayland");
  ASSERT_EQ(entry->firstLine(std::chrono::seconds(20)), "ready") << entry->err;
  ASSERT_TRUE(focusedAnew(before));
  rig.home.services->predict = [](PredictionInput, std::optional<std::string>,
                                  std::string) -> boost::asio::awaitable<std::vector<Prediction>> {
    std::vector<Prediction> out;
    for (const char* w : {"cat", "car", "cap"}) {
      Prediction p;
      p.id = platform::UUID::random();
      p.text = w;
      out.push_back(p);
    }
    co_return out;
  };
  keys.type("the ca");
  ASSERT_TRUE(pump([&] {
    rig.home.clock.advance(platform::seconds(IBusKeyboard::kCandidatePause));
    return !rig.host->popupShows().empty();
  })) << entryText(*entry);
  EXPECT_EQ(rig.host->popupShows(), (std::vector<std::string>{"cat", "car", "cap"}));
  keys.type("t ");
  EXPECT_TRUE(pump([&] { return entryText(*entry) == "the cat "; })) << entryText(*entry);
  EXPECT_TRUE(pump([&] { return rig.host->popupShows().empty(); }));  // a word's end hides it
  EXPECT_TRUE(rig.told.empty());
  entry->signal(SIGTERM);
  entry->wait(std::chrono::seconds(5));
}

// IBus's route on Wayland: a GTK entry with GTK's IBus module under weston (its X11 backend in
// Xvfb, keys from xdotool; GTK takes the module by itself there) and under headless sway
// (GTK_IM_MODULE=ibus, keys from a virtual keyboard) gets the keyboard's corrections and
// dictation as on X11.
TEST(WaylandEndToEnd, AWaylandGtkEntryWithIBusModuleTypesThroughIBusUnderWestonAndSway) {
  std::vector<std::string> skipped;
  for (const bool weston : {true, false}) {
    SCOPED_TRACE(weston ? "weston" : "sway");
    auto session = IBusSession::start(weston, skipped);
    if (!session) continue;
    auto& compositor = session->compositor;
    auto& keys = session->keys;
    IBusRig rig(weston);
    rig.home.corrections["teh"] = "the";
    rig.dictationReady();
    auto pump = [&](const std::function<bool()>& done) { return rig.home.home.waitFor(done, std::chrono::seconds(10)); };
    // The daemon's address is named: IBus's client would look for it under the Wayland socket's name.
    auto environment = compositor->clientEnvironment();
    // Under weston, which offers no text-input-v3, GTK takes its IBus module with no variable set.
    environment.insert({{"GDK_BACKEND", "wayland"}, {"NO_AT_BRIDGE", "1"}, {"GTK_A11Y", "none"},
                        {"IBUS_ADDRESS", std::string(ibus_get_address())}});
    environment["GTK_IM_MODULE"] = weston ? std::nullopt : std::optional<std::string>("ibus");
    ChildProcess entry(IBusTestBus::buildFolder() / "keyboard" / "ibus_gtk_entry", {"/dev/null"}, environment);
    ASSERT_EQ(entry.firstLine(std::chrono::seconds(20)), "ready") << entry.err;
    ASSERT_TRUE(session->focus());
    IBusBus* bus = ibus_bus_new();
    ASSERT_TRUE(ibus_bus_is_connected(bus));
    ASSERT_TRUE(rig.pickGlobalEngine(bus));
    ASSERT_TRUE(pump([&] { return rig.keyboard->focusedContext().has_value(); })) << entry.err << compositor->output();

    // The first key may reach the compositor before its focus reached the entry: one typed and
    // taken back first shows the keys arrive.
    bool arrives = false;
    for (int i = 0; i < 20 && !arrives; ++i) {
      if (weston) ASSERT_TRUE(xdotool({"type", "x"}));
      else keys->type("x");
      arrives = rig.home.home.waitFor([&] { return entryText(entry) == "x"; }, std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(arrives) << entryText(entry) << entry.err;
    if (weston) ASSERT_TRUE(xdotool({"key", "BackSpace"}));
    else keys->type("\b");
    ASSERT_TRUE(pump([&] { return entryText(entry).empty(); })) << entryText(entry);
    if (weston) ASSERT_TRUE(xdotool({"type", "--delay", "40", "teh cat sat "}));
    else keys->type("teh cat sat ");
    ASSERT_TRUE(pump([&] { return entryText(entry) == "the cat sat "; })) << entryText(entry) << entry.err;

    for (int press = 0; press < 2; ++press) {
      if (weston) ASSERT_TRUE(xdotool({"key", "ctrl+alt+space"}));
      else keys->controlAlt(' ');
      if (press == 0) ASSERT_TRUE(pump([&] { return rig.home.viewModel->isTethraRecording.get(); }));
    }
    ASSERT_TRUE(pump([&] { return rig.home.viewModel->isWaitingForResult; }));
    const auto stopped = Clock::now();
    rig.home.home.appAnswers("complete", "on the mat.");
    ASSERT_TRUE(pump([&] { return entryText(entry) == "the cat sat on the mat."; })) << entryText(entry);
    std::printf("%s, IBus: dictation result to text %.1f ms\n", weston ? "weston" : "sway",
                std::chrono::duration<double, std::milli>(Clock::now() - stopped).count());
    g_object_unref(bus);
    entry.signal(SIGTERM);
    entry.wait(std::chrono::seconds(5));
  }
  if (skipped.size() == 2) GTEST_SKIP() << skipped[0] << "; " << skipped[1];
  for (const auto& s : skipped) std::printf("skipped: %s\n", s.c_str());
}

// Qt through its IBus module (Debian's Qt 5.15 has no text-input-v3, so on sway as on weston its
// apps reach the keyboard through IBus): each case's keys in one Qt line edit (emptied by Escape
// between them), a Wayland client of weston (its X11 backend in Xvfb, keys from xdotool) and of
// headless sway (keys from a virtual keyboard), and the text it holds after them.
TEST(WaylandEndToEnd, KeysDoInQtThroughItsIBusModuleUnderWestonAndSwayWhatTheUserDid) {
  std::vector<std::string> skipped;
  for (const bool weston : {true, false}) {
    SCOPED_TRACE(weston ? "weston" : "sway");
    auto session = IBusSession::start(weston, skipped);
    if (!session) continue;
    auto& compositor = session->compositor;
    auto& keys = session->keys;
    IBusRig rig(weston);
    rig.home.corrections["teh"] = "the";
    auto pump = [&](const std::function<bool()>& done) { return rig.home.home.waitFor(done, std::chrono::seconds(10)); };
    auto press = [&](const FieldPress& p) {
      if (weston) {
        EXPECT_TRUE(xdotool(p.xdotoolArgs()));
      } else if (!p.key.empty()) {
        keys->key(p.key, p.control, p.shift);
      } else {
        for (char ch : p.text) {
          keys->type(std::string(1, ch));
          rig.home.home.settle(std::chrono::milliseconds(40));
        }
      }
      rig.home.home.settle(std::chrono::milliseconds(40));
    };
    // A burst case's keys at once: one xdotool with no delay, or the virtual keyboard's keys
    // before the keyboard's loop turns.
    auto burst = [&](const FieldCase& c) {
      if (weston) {
        EXPECT_TRUE(xdotool(xdotoolBurst(c.presses)));
        return;
      }
      for (const auto& p : c.presses) {
        if (!p.key.empty()) keys->key(p.key, p.control, p.shift);
        else keys->type(p.text);
      }
    };
    auto environment = compositor->clientEnvironment();
    environment.insert({{"QT_QPA_PLATFORM", "wayland"}, {"QT_IM_MODULE", "ibus"}, {"QT_WAYLAND_DISABLE_WINDOWDECORATION", "1"},
                        {"IBUS_ADDRESS_FILE", rig.ibus.addressFile().string()}});
    ChildProcess entry(IBusTestBus::buildFolder() / "keyboard" / "ibus_qt_entry", {}, environment);
    ASSERT_EQ(entry.firstLine(std::chrono::seconds(30)), "ready") << entry.err;
    ASSERT_TRUE(session->focus());
    IBusBus* bus = ibus_bus_new();
    ASSERT_TRUE(ibus_bus_is_connected(bus));
    ASSERT_TRUE(rig.pickGlobalEngine(bus));
    ASSERT_TRUE(pump([&] { return rig.keyboard->focusedContext().has_value(); })) << entry.err << compositor->output();
    for (const auto& c : fieldCases()) {
      SCOPED_TRACE(c.name);
      if (c.burst) burst(c);
      else
        for (const auto& p : c.presses) press(p);
      EXPECT_TRUE(pump([&] { return entryText(entry) == c.expected; })) << entryText(entry) << entry.err;
      rig.home.home.settle(std::chrono::milliseconds(300));
      EXPECT_EQ(entryText(entry), c.expected);
      press(pressed("Escape"));
      ASSERT_TRUE(pump([&] { return entryText(entry).empty(); })) << entryText(entry);
    }
    g_object_unref(bus);
    entry.signal(SIGTERM);
    entry.wait(std::chrono::seconds(5));
  }
  if (skipped.size() == 2) GTEST_SKIP() << skipped[0] << "; " << skipped[1];
  for (const auto& s : skipped) std::printf("skipped: %s\n", s.c_str());
}

// The program itself through a burst of surrounding texts, and with its compositor ended under
// it: it says in one line which compositor went away and its page says so; when a compositor
// answers at the same socket again it says so and types into the new session's apps (not raw
// keys); the compositor ended as a user ends it, it goes on the same way. SIGTERM still ends it
// with 0.
TEST(WaylandEndToEnd, AKeyboardWhoseCompositorWentAwaySaysSoAndTypesAgainWhenOneIsBack) {
  std::unique_ptr<TestCompositor> sway;
  try {
    sway = TestCompositor::headlessSway();
  } catch (const CompositorUnavailable& e) {
    GTEST_SKIP() << e.what();
  }
  orvale::testing::TempHome home;
  auto environment = sway->clientEnvironment();
  environment.insert({{"ORVALE_HOME", home.path().string()}, {"DISPLAY", std::nullopt}});
  // The popup's text is drawn through fontconfig, which keeps its configuration to the end.
  environment["ASAN_OPTIONS"] = "detect_leaks=0";
  ChildProcess keyboard(keyboardProgram(), {"--wayland"}, environment);
  const std::string line = keyboard.firstLine(std::chrono::seconds(60));
  const std::string running = "Orvale Keyboard is running at ";
  ASSERT_EQ(line.rfind(running, 0), 0u) << line << keyboard.err;
  auto page = orvale::testing::UIClient::connect(line.substr(running.size()));
  auto focusLine = [&] {
    auto n = page->findById("host.focusedApp");
    return n ? page->textOf(n->id) : std::string();
  };
  EXPECT_TRUE(page->waitUntil([&](const orvale::testing::UIClient&) { return focusLine() == "No app's field has focus"; }))
      << focusLine();
  auto saidLines = [&](const std::string& what) {
    keyboard.drain();
    return std::count(keyboard.err.begin(), keyboard.err.end(), '\n') > 0 && keyboard.err.find(what) != std::string::npos;
  };
  auto until = [](const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  };
  // The entry gets the keyboard's typing: a correction (the keyboard corrects once its
  // dictionary has loaded, which it starts as the program starts).
  auto corrects = [&](TestKeyboard& keys, ChildProcess& entry) {
    // The keyboard's first key makes it the seat's active one, which the entry may hear of
    // after that key: one typed and taken back first shows the keys arrive.
    bool arrives = false;
    for (int i = 0; i < 20 && !arrives; ++i) {
      keys.type("x");
      arrives = until([&] { return entryText(entry).ends_with("x"); }, std::chrono::milliseconds(500));
    }
    if (!arrives) return false;
    bool corrected = false;
    for (int i = 0; i < 30 && !corrected; ++i) {
      for (char c : std::string(" teh ")) {
        keys.type(std::string(1, c));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
      }
      corrected = until([&] { return entryText(entry).ends_with(" the "); }, std::chrono::seconds(1));
    }
    return corrected;
  };
  // A burst of 500 surrounding texts of 3,900 characters, as fast as the entry sets them: the
  // compositor keeps the keyboard, which types on.
  {
    TestKeyboard keys(sway->socket());
    keys.becomeActive();
    auto entry = waylandEntry(*sway, "wayland");
    ASSERT_EQ(entry->firstLine(std::chrono::seconds(20)), "ready") << entry->err;
    EXPECT_TRUE(page->waitUntil([&](const orvale::testing::UIClient&) {
      return focusLine() == "Typing into the field that has focus";
    })) << focusLine();
    entry->signal(SIGUSR2);
    ASSERT_TRUE(until([&] {
      entry->drain();
      return entry->out.find("burst\n") != std::string::npos;
    }, std::chrono::seconds(60)));
    EXPECT_TRUE(corrects(keys, *entry)) << entryText(*entry) << sway->output();
    EXPECT_EQ(sway->output().find("error in client communication"), std::string::npos) << sway->output();
    keyboard.drain();
    EXPECT_EQ(keyboard.err.find("went away"), std::string::npos) << keyboard.err;
    entry->signal(SIGTERM);
    entry->wait(std::chrono::seconds(5));
  }
  for (const bool crash : {true, false}) {
    SCOPED_TRACE(crash ? "sway crashed" : "sway ended");
    keyboard.drain();
    const auto from = keyboard.err.size();
    sway->end(crash);
    const std::string lost = "orvale-keyboard: the Wayland compositor at " + sway->socket().string() +
                             " went away; the keyboard connects again when one answers there within 30 s\n";
    ASSERT_TRUE(until([&] { return saidLines(lost); }, std::chrono::seconds(20))) << keyboard.err;
    EXPECT_TRUE(page->waitUntil([&](const orvale::testing::UIClient&) {
      return focusLine() == "The Wayland compositor went away: waiting for it to come back...";
    })) << focusLine();
    sway->startAgain();
    ASSERT_TRUE(until([&] { return saidLines("orvale-keyboard: the Wayland compositor at " + sway->socket().string() +
                                             " answers again: the keyboard types into its apps\n"); },
                      std::chrono::seconds(20)))
        << keyboard.err;
    EXPECT_EQ(keyboard.err.substr(from).find("IBus"), std::string::npos) << keyboard.err.substr(from);

    // A window of the new session gets the keyboard's typing: a correction, and the page names
    // the field that has focus.
    TestKeyboard keys(sway->socket());
    keys.becomeActive();
    auto entry = waylandEntry(*sway, "wayland");
    ASSERT_EQ(entry->firstLine(std::chrono::seconds(20)), "ready") << entry->err;
    EXPECT_TRUE(page->waitUntil([&](const orvale::testing::UIClient&) {
      return focusLine() == "Typing into the field that has focus";
    })) << focusLine();
    EXPECT_TRUE(corrects(keys, *entry)) << entryText(*entry) << keyboard.err;
    entry->signal(SIGTERM);
    entry->wait(std::chrono::seconds(5));
  }
  page.reset();
  keyboard.signal(SIGTERM);
  EXPECT_EQ(keyboard.wait(std::chrono::seconds(20)), 0) << keyboard.err;
}

// The host gives up on a compositor that does not come back within its time, saying so once.
TEST(WaylandEndToEnd, TheInputMethodGivesUpOnACompositorThatDoesNotComeBack) {
  std::unique_ptr<TestCompositor> sway;
  try {
    sway = TestCompositor::headlessSway();
  } catch (const CompositorUnavailable& e) {
    GTEST_SKIP() << e.what();
  }
  WaylandRig rig(sway->socket(), std::chrono::milliseconds(600));
  rig.home.home.settle(std::chrono::milliseconds(50));
  sway->end();
  ASSERT_TRUE(rig.home.home.waitFor([&] { return rig.told.size() == 2; }, std::chrono::seconds(10))) << rig.told.size();
  EXPECT_EQ(rig.told[0].first, WaylandConnection::lost);
  EXPECT_EQ(rig.told[1].first, WaylandConnection::gaveUp);
  EXPECT_EQ(rig.told[1].second, "no Wayland compositor answered at " + sway->socket().string() + " again: the keyboard ends");
  EXPECT_FALSE(rig.keyboard->isConnected());
  rig.home.home.settle(std::chrono::milliseconds(300));
  EXPECT_EQ(rig.told.size(), 2u);
}

// The program itself: `orvale-keyboard --wayland` where it cannot serve says why in one line and
// ends with 1; `--ibus` in a sway session whose apps have no IBus module says so in one line and
// serves all the same.
TEST(WaylandEndToEnd, TheKeyboardSaysInOneLineWhereItsAppsWillNotReachIt) {
  orvale::testing::TempHome home;
  std::map<std::string, std::optional<std::string>> base{{"ORVALE_HOME", home.path().string()},
                                                         {"DISPLAY", std::nullopt},
                                                         {"GTK_IM_MODULE", std::nullopt},
                                                         {"QT_IM_MODULE", std::nullopt},
                                                         {"XMODIFIERS", std::nullopt},
                                                         {"XDG_CURRENT_DESKTOP", std::nullopt},
                                                         {"XDG_SESSION_TYPE", std::nullopt}};
  struct Case {
    const char* name;
    std::optional<std::string> display;
    const char* line;
  };
  std::unique_ptr<TestCompositor> weston;
  try {
    weston = TestCompositor::westonHeadless();
  } catch (const CompositorUnavailable& e) {
    std::printf("skipped weston's case: %s\n", e.what());
  }
  std::vector<Case> cases = {
      {"no Wayland session", std::nullopt,
       "orvale-keyboard: this is no Wayland session (WAYLAND_DISPLAY is not set): under X11 the keyboard types into "
       "other apps with --ibus\n"},
      {"nothing at the socket", (home.path() / "wayland-9").string(), nullptr},
  };
  if (weston)
    cases.push_back({"weston, no input method of that kind", weston->socket().string(),
                     "orvale-keyboard: this Wayland compositor offers no input method of the kind sway and the other "
                     "wlroots compositors do (zwp_input_method_manager_v2): under GNOME and KDE, and for apps started "
                     "with GTK_IM_MODULE=ibus, run orvale-keyboard --ibus\n"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No ORVALE_HOME: the keyboard refuses before it makes the data folder of the user's home.
    orvale::testing::TempHome userHome;
    auto environment = base;
    environment["WAYLAND_DISPLAY"] = c.display;
    environment["ORVALE_HOME"] = std::nullopt;
    environment["HOME"] = userHome.path().string();
    environment["XDG_DATA_HOME"] = std::nullopt;
    ChildProcess keyboard(keyboardProgram(), {"--wayland"}, environment);
    EXPECT_EQ(keyboard.wait(std::chrono::seconds(30)), 1);
    EXPECT_TRUE(fs::is_empty(userHome.path())) << fs::begin(fs::directory_iterator(userHome.path()))->path();
    keyboard.drain();
    if (c.line) EXPECT_EQ(keyboard.err, c.line);
    else EXPECT_EQ(keyboard.err.rfind("orvale-keyboard: no Wayland compositor answers at " + *c.display + ": ", 0), 0u)
        << keyboard.err;
    EXPECT_EQ(std::count(keyboard.err.begin(), keyboard.err.end(), '\n'), 1) << keyboard.err;
    EXPECT_EQ(keyboard.out, "");
  }

  // --ibus under sway with no IBus module set: the hint, then the keyboard serves.
  IBusTestBus ibus;
  auto environment = base;
  environment["WAYLAND_DISPLAY"] = "wayland-1";
  environment["XDG_CURRENT_DESKTOP"] = "sway";
  environment["IBUS_ADDRESS"] = std::string(ibus_get_address());
  ChildProcess keyboard(keyboardProgram(), {"--ibus"}, environment);
  const std::string line = keyboard.firstLine(std::chrono::seconds(60));
  EXPECT_EQ(line.rfind("Orvale Keyboard is running at ", 0), 0u) << line << keyboard.err;
  keyboard.drain();
  EXPECT_EQ(keyboard.err,
            "orvale-keyboard: on this Wayland desktop (sway) apps type through IBus only when started with "
            "GTK_IM_MODULE=ibus QT_IM_MODULE=ibus XMODIFIERS=@im=ibus (set them in the session's environment), or run "
            "orvale-keyboard --wayland instead\n");
  keyboard.signal(SIGTERM);
  keyboard.wait(std::chrono::seconds(20));
}

}  // namespace
}  // namespace orvale::keyboard::testing
