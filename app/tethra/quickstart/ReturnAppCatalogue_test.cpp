/*
 * Runs both return routines through the real URLOpener, with a scripted desktop in place of the
 * system's programs. Returning holds what the sheet would show, and its context() wires the
 * callbacks to those fields. A test sets the desktop's handlers and the saved apps, calls run(),
 * then compares the opened URLs, error, dismissals, logs and haptics. The catalogue itself is
 * checked against the built-in scheme table.
 */
#include "app/tethra/quickstart/ReturnAppCatalogue.h"

#include "app/tethra/TethraAppSchemes.h"
#include "platform/desktop/URLOpener.h"
#include "platform/ui/Haptics.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

namespace asio = boost::asio;
using platform::Clock;
using platform::ProgramLauncher;

// The desktop: which schemes have a handler, and what was opened.
class ScriptedDesktop final : public ProgramLauncher {
public:
  std::set<std::string> handled;
  bool opens = true;
  std::vector<std::string> opened;
  // The first argument is the program and the second the URL. The URL is recorded even when
  // opening is scripted to fail, which shows as exit code 1.
  asio::awaitable<std::optional<int>> run(std::vector<std::string> argv, Clock::Duration) override {
    opened.push_back(argv.at(1));
    co_return opens ? 0 : 1;
  }
  bool start(std::vector<std::string>) override { return false; }
  // Answers the handler query: the last argument "x-scheme-handler/spotify" is cut to "spotify",
  // and the output is "spotify.desktop" if that scheme is handled or empty if not.
  asio::awaitable<std::optional<Output>> runForOutput(std::vector<std::string> argv, Clock::Duration) override {
    const std::string scheme = argv.back().substr(std::string("x-scheme-handler/").size());
    co_return Output{0, handled.contains(scheme) ? scheme + ".desktop\n" : ""};
  }
};

struct Returning {
  testing::TempHome home;
  std::shared_ptr<ScriptedDesktop> desktop = std::make_shared<ScriptedDesktop>();
  std::vector<TethraApp> saved;
  std::optional<std::string> error;
  int dismissed = 0;
  std::vector<std::string> logs;
  ui::HapticRecorder haptics;

  // The callbacks capture this object, so it must outlive the context. The opener is kept alive by
  // the two callbacks that share it.
  ReturnContext context(asio::any_io_executor ex) {
    platform::URLOpener::Options o;
    o.container = home.path();
    // Reads `saved` when the opener asks, so the list reflects the apps saved at that time.
    o.allowedSchemes = [this] { return returnAppSchemes(saved); };
    o.launcher = desktop;
    o.findProgram = [](std::string_view name) -> std::optional<std::filesystem::path> { return "/usr/bin/" + std::string(name); };
    auto opener = std::make_shared<platform::URLOpener>(ex, std::move(o));
    ReturnContext c;
    c.returnError = [this] { return error; };
    c.setReturnError = [this](std::optional<std::string> e) { error = std::move(e); };
    c.dismiss = [this] { ++dismissed; };
    c.canOpenURL = [opener](std::string url) { return opener->canOpenURL(std::move(url)); };
    c.openURL = [opener](std::string url) { return opener->open(std::move(url)); };
    c.log = [this](std::string m, LogEntry::LogLevel) { logs.push_back(std::move(m)); };
    return c;
  }
  void run(bool automatic, const TethraApp& app) {
    // The coroutine lambda captures by reference and its closure lasts only until the end of this
    // statement, so runAsync has to finish the coroutine before it returns.
    testing::runAsync([&]() -> asio::awaitable<void> {
      auto c = context(co_await asio::this_coro::executor);
      if (automatic) co_await autoReturnToApp(app, c);
      else co_await returnToApp(app, c);
    }());
  }
};

TEST(ReturnAppCatalogue, SeventeenAppsEachWithASchemeTheTableKnows) {
  const auto& apps = returnAppCatalogue();
  ASSERT_EQ(apps.size(), 17u);
  EXPECT_EQ(apps.front(), (TethraApp{"net.whatsapp.WhatsApp", "WhatsApp", "whatsapp://", "message.fill"}));
  EXPECT_EQ(apps.back(), (TethraApp{"notion.id", "Notion", "notion://", "square.grid.2x2.fill"}));
  for (const auto& a : apps) {
    EXPECT_TRUE(a.urlScheme && a.urlScheme->ends_with("://")) << a.name;
    EXPECT_TRUE(a.iconName) << a.name;
    // Ties the two tables together: a scheme changed in the catalogue must be changed in the
    // built-in table too.
    EXPECT_EQ(builtInTethraURLSchemes().at(a.bundleId), *a.urlScheme) << a.name;
  }
}

TEST(ReturnAppCatalogue, TheURLOfAStoredSchemeThroughTheOpenersRule) {
  struct Case {
    std::string scheme;
    std::string url;    // what is built
    bool opened;        // what the desktop was handed
  };
  const std::vector<Case> cases = {
      {"myapp", "myapp://", true},
      {" \n myapp:// \t", "myapp://", true},
      {"myapp%3A%2F%2F", "myapp://", true},
      {"myapp%3a%2f%2f", "myapp%3a%2f%2f://", false},
      {"myapp://compose", "myapp://compose", true},
      {"http://", "http://", false},
      {"file://", "file://", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(returnURLText(c.scheme), c.url) << c.scheme;
    Returning r;
    // "http" and "file" have handlers here, so their refusal cannot come from a missing one.
    r.desktop->handled = {"myapp", "http", "file"};
    const TethraApp app{"com.example.my", "My App", c.scheme, std::nullopt};
    // The saved apps make the allow-list, as the picker saves what it is given.
    r.saved = {TethraApp{"com.example.my", "My App", "myapp", std::nullopt}};
    r.run(false, app);
    EXPECT_EQ(r.desktop->opened, c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{}) << c.scheme;
    EXPECT_EQ(r.dismissed, c.opened ? 1 : 0) << c.scheme;
    // The refusal comes from the can-open question, hence "Cannot open" rather than "Failed to
    // open".
    if (!c.opened)
      EXPECT_EQ(r.error, "Cannot open My App. The app may need to be installed or the URL scheme may be incorrect.")
          << c.scheme;
  }
}

TEST(ReturnAppCatalogue, EveryReturnFailureSaysWhatToDo) {
  struct Case {
    const char* what;
    bool automatic;
    TethraApp app;
    bool handled, opens;
    std::optional<std::string> error;
    std::string log;
    bool errorHaptic;
  };
  const TethraApp spotify{"com.spotify.client", "Spotify", std::nullopt, std::nullopt};
  const TethraApp custom{"custom.1234", "Mine", std::nullopt, std::nullopt};
  const TethraApp broken{"custom.5678", "Broken", "my app", std::nullopt};
  const std::vector<Case> cases = {
      {"no scheme", false, custom, true, true, "No URL scheme found for Mine. Please switch apps manually.",
       "No URL scheme for Mine (bundleId: custom.1234)", false},
      {"no scheme, automatic", true, custom, true, true, "No URL scheme found. Please switch apps manually.",
       "No URL scheme for Mine - cannot auto-return", false},
      {"does not parse", false, broken, true, true, "Invalid URL scheme format. Please switch apps manually.",
       "Invalid URL format: my app://", false},
      {"does not parse, automatic", true, broken, true, true, "Invalid URL scheme. Please switch apps manually.", "", false},
      {"no handler", false, spotify, false, true,
       "Cannot open Spotify. The app may need to be installed or the URL scheme may be incorrect.",
       "Cannot open URL: spotify:// - app may not be installed or scheme not registered", false},
      {"opening fails", false, spotify, true, false, "Failed to open Spotify. Please switch apps manually.",
       "Failed to open Spotify", true},
      {"opening fails, automatic", true, spotify, true, false, "Failed to open Spotify. Please switch apps manually.",
       "Failed to auto-return to Spotify", true},
      {"opened", false, spotify, true, true, std::nullopt, "Successfully opened Spotify", false},
      {"opened automatically, without asking", true, spotify, false, true, "earlier", "Successfully auto-returned to Spotify",
       false},
  };
  for (const auto& c : cases) {
    Returning r;
    // "my app" is given a handler as well, so that case fails on parsing alone. In the last case
    // nothing is handled, yet the automatic return succeeds because it never asks.
    if (c.handled) r.desktop->handled = {"spotify", "my app"};
    r.desktop->opens = c.opens;
    // A leftover message shows which routine clears it: the immediate success ends with no error,
    // the automatic one still with "earlier".
    r.error = "earlier";
    r.run(c.automatic, c.app);
    // The immediate return clears an earlier message first; the automatic one leaves it.
    EXPECT_EQ(r.error, c.error) << c.what;
    // An empty expected log means there is no line to look for.
    if (!c.log.empty()) EXPECT_NE(std::find(r.logs.begin(), r.logs.end(), c.log), r.logs.end()) << c.what;
    const auto events = r.haptics.events();
    const bool errorHaptic = std::find(events.begin(), events.end(), ui::HapticEvent{"notification", "error", 1}) != events.end();
    EXPECT_EQ(errorHaptic, c.errorHaptic) << c.what;
    // The light impact must come first for an immediate return and must not do so for an automatic
    // one.
    EXPECT_EQ(!events.empty() && events.front() == (ui::HapticEvent{"impact", "light", 1}), !c.automatic) << c.what;
  }
}

TEST(ReturnAppCatalogue, WhatsAppIsLeftToTheSystemsBackControl) {
  // The last identifier shows that the match is a substring, not a list of known apps.
  for (std::string id : {"net.whatsapp.WhatsApp", "net.whatsapp.WhatsAppSMB", "com.example.whatsapp.lite"}) {
    Returning r;
    r.desktop->handled = {"whatsapp", "whatsapp-smb"};
    r.run(false, TethraApp{id, "W", "whatsapp://", std::nullopt});
    EXPECT_EQ(r.dismissed, 1) << id;
    EXPECT_TRUE(r.desktop->opened.empty()) << id;
  }
  Returning capitals;
  capitals.desktop->handled = {"whatsapp"};
  // With "WhatsApp" in capitals and no lower-case match, the app takes the ordinary route and its
  // URL is opened.
  capitals.run(false, TethraApp{"com.WhatsApp.Clone", "W", "whatsapp://", std::nullopt});
  EXPECT_EQ(capitals.desktop->opened, std::vector<std::string>{"whatsapp://"});
}

}  // namespace
}  // namespace orvale
