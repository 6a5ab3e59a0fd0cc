// The executable: `orvale-keyboard` started on a temporary home, its page driven as a browser
// drives it.
#include "core/Constants.h"
#include "platform/Bundle.h"
#include "platform/store/UserDefaults.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"
#include "tests/support/UIClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <regex>

using namespace orvale;
using orvale::testing::ChildProcess;
using orvale::testing::UIClient;
namespace KK = Constants::KeyboardKeys;

TEST(KeyboardProcess, ServesTheKeyboardUnderItsHostField) {
  orvale::testing::TempHome home;
  // No app runs here and none may be started: the keyboard's URLs have nowhere to go.
  ChildProcess keyboard(platform::Bundle::programFolder() / "orvale-keyboard", {},
                        {{"ORVALE_HOME", home.path().string()}, {"PATH", (home.path() / "bin").string()}});
  const std::string line = keyboard.firstLine();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(line, m, std::regex(R"((http://127\.0\.0\.1:\d+/\?token=[0-9a-f]+))"))) << line << keyboard.err;

  auto page = UIClient::connect(m[1].str());
  ASSERT_TRUE(page->waitForId("voice.main"));
  ASSERT_TRUE(page->findById("host.field"));
  EXPECT_EQ(page->findById("keyboard")->number("height"), 260);

  // The user types into the host field; the keyboard's process holds its text and cursor.
  ASSERT_TRUE(page->type("host.field", "hello world", 5));
  ASSERT_TRUE(page->waitUntil([](const UIClient& c) { return c.findById("voice.clear").has_value(); }));
  EXPECT_EQ(page->findById("host.field")->string("value"), "hello world");
  ASSERT_TRUE(page->tap("voice.clear"));
  ASSERT_TRUE(page->waitUntil([](const UIClient& c) { return c.findById("host.field")->string("value") == ""; }));

  // Shown: the flags are in the app group; the face switch resizes the keyboard.
  auto suite = platform::UserDefaults::suite(home.paths(), Constants::appGroupIdentifier);
  EXPECT_TRUE(suite.boolForKey(std::string(KK::keyboardIsActive)));
  ASSERT_TRUE(page->tap("voice.keyboardSwitch"));
  ASSERT_TRUE(page->waitUntil([](const UIClient& c) { return c.findById("keyboard")->number("height") == 313; }));
  EXPECT_EQ(suite.stringForKey(std::string(KK::lastKeyboardMode)), "typing");

  page.reset();
  keyboard.signal(SIGTERM);
  EXPECT_EQ(keyboard.wait(), 0) << keyboard.err;
}

// A session the app left behind when it died: the keyboard records, and at the stop it finds
// nothing listening on the app's socket and says so at once instead of waiting its 30 s. A
// loaded machine can hold the keyboard's loop back by seconds, so the waits are long and the
// log tells which check ended the wait: the socket's, not the time-out. The home leaves room
// for the app's socket path wherever the build folder is: a path too long for a socket cannot be
// checked, and the keyboard then waits out its time-out.
TEST(KeyboardProcess, SaysAtOnceThatTheAppDidNotAnswerWhenNoAppListens) {
  orvale::testing::TempHome home = orvale::testing::TempHome::forSockets();
  {
    namespace K = Constants::Keys;
    auto suite = platform::UserDefaults::suite(home.paths(), Constants::appGroupIdentifier);
    suite.set(platform::bytesFromString(
                  R"([{"provider":"openai","apiKey":"configured","usageCategories":["transcription"]}])"),
              std::string(K::configuredAIProviders));
    suite.set(true, std::string(K::tethraSessionActive));
    suite.set(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(),
              std::string(K::tethraSessionStartTime));
  }
  const auto logFile = home.path() / Constants::appGroupIdentifier / "orvale_logs.jsonl";
  auto logText = [&] {
    std::ifstream in(logFile);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ChildProcess keyboard(platform::Bundle::programFolder() / "orvale-keyboard", {},
                        {{"ORVALE_HOME", home.path().string()}, {"PATH", (home.path() / "bin").string()}});
  std::smatch m;
  const std::string line = keyboard.firstLine();
  ASSERT_TRUE(std::regex_search(line, m, std::regex(R"((http://127\.0\.0\.1:\d+/\?token=[0-9a-f]+))"))) << line << keyboard.err;
  auto page = UIClient::connect(m[1].str());
  ASSERT_TRUE(page->waitForId("voice.main"));
  // Dictation needs Full Access, switched on as the user does on the page.
  auto toggle = page->findById("host.fullAccess");
  ASSERT_TRUE(toggle && page->send(toggle->id, "toggle", R"({"flag":true})"));
  ASSERT_TRUE(page->waitUntil([](const UIClient& c) {
    auto t = c.findById("host.fullAccess");
    return t && t->props.contains("isOn") && t->props.at("isOn") == "true";
  }));
  ASSERT_TRUE(page->tap("voice.main"));
  ASSERT_TRUE(page->waitForId("overlay.stop")) << logText();
  ASSERT_TRUE(page->tap("overlay.stop"));
  const std::string told = "Orvale did not answer. Open the app and try again.";
  EXPECT_TRUE(page->waitUntil(
      [&](const UIClient& c) {
        auto status = c.findById("overlay.status");
        return status && c.textOf(status->id) == told;
      }))
      << logText();
  // The log is written in bursts shortly after the lines are made.
  EXPECT_TRUE(orvale::testing::eventually(
      [&] { return logText().find("Tethra marked as stale: App not running - its socket refused the connection") != std::string::npos; },
      UIClient::kDefaultWait))
      << logText();
  EXPECT_EQ(logText().find("Tethra TIMEOUT"), std::string::npos) << logText();
  auto suite = platform::UserDefaults::suite(home.paths(), Constants::appGroupIdentifier);
  EXPECT_FALSE(suite.boolForKey(std::string(Constants::Keys::tethraSessionActive)));

  page.reset();
  keyboard.signal(SIGTERM);
  EXPECT_EQ(keyboard.wait(), 0) << keyboard.err;
}

// A folder of the keyboard's own (or of the app group) replaced by a link stops start-up with
// one line that names it and says what to do, exit status 1; a home reached through a link
// starts as any other.
TEST(KeyboardProcess, AFolderReplacedByALinkStopsStartUpWithOneLineSayingWhatToDo) {
  namespace fs = std::filesystem;
  auto start = [](const fs::path& home) {
    return std::make_unique<ChildProcess>(platform::Bundle::programFolder() / "orvale-keyboard", std::vector<std::string>{},
                                          std::map<std::string, std::optional<std::string>>{
                                              {"ORVALE_HOME", home.string()}, {"PATH", (home / "bin").string()}});
  };
  const fs::path group(Constants::appGroupIdentifier);
  for (const fs::path& relative : {group / "notifications", group, fs::path("OrvaleKeyboard")}) {
    SCOPED_TRACE(relative.string());
    orvale::testing::TempHome home;
    fs::create_directories(home.path() / "outside");
    const auto planted = home.path() / relative;
    fs::create_directories(planted.parent_path());
    fs::create_directory_symlink(home.path() / "outside", planted);
    auto keyboard = start(home.path());
    EXPECT_EQ(keyboard->wait(), 1) << keyboard->err;
    EXPECT_EQ(keyboard->err.rfind("orvale-keyboard: " + planted.string() + " is a symbolic link", 0), 0u) << keyboard->err;
    EXPECT_NE(keyboard->err.find("move it away"), std::string::npos) << keyboard->err;
    EXPECT_EQ(keyboard->err.find('\n'), keyboard->err.size() - 1) << "one line: " << keyboard->err;
    EXPECT_TRUE(fs::is_empty(home.path() / "outside"));
  }

  orvale::testing::TempHome home;
  fs::create_directories(home.path() / "real");
  fs::create_directory_symlink(home.path() / "real", home.path() / "linked");
  auto keyboard = start(home.path() / "linked");
  const std::string line = keyboard->firstLine();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(line, m, std::regex(R"((http://127\.0\.0\.1:\d+/\?token=[0-9a-f]+))"))) << line << keyboard->err;
  ASSERT_TRUE(UIClient::connect(m[1].str())->waitForId("voice.main"));  // its page is served
  EXPECT_TRUE(fs::is_directory(home.path() / "real" / group / "notifications"));
  keyboard->signal(SIGTERM);
  EXPECT_EQ(keyboard->wait(), 0) << keyboard->err;
}
