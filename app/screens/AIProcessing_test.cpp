/*
 * Drives the AI processing of text handed over through the keyboard's shared storage. A test
 * stores the request's keys, calls handleAIProcessURL, lets the event loop run, then checks the
 * stored status and result, the log lines and the URLs opened. The home replaces posting and URL
 * opening with recorders, so nothing leaves the process.
 */
#include "app/screens/AIProcessing.h"

#include "app/screens/RouterTestSupport.h"
#include "platform/Bytes.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using testing::info;
using testing::LoggedLine;
using testing::RouterHome;
using testing::warning;
namespace AP = Constants::AIProcess;

LoggedLine ai(std::string m) { return info("AI", std::move(m)); }

// The AI processing over the router's home; no provider is configured, so only requests
// that need no language model reach "complete".
struct AIHome : RouterHome {
  int posts = 0;
  // The status as stored at the moment of each post, "-" when there was none. It proves the order:
  // "complete" must be written before the notification, or its receiver would read an old status.
  std::vector<std::string> statusAtPost;
  std::shared_ptr<AIProcessing> ai;
  AIHome() {
    AIProcessing::Dependencies d;
    d.state = state;
    d.settings = settings.get();
    d.appGroup = home.suite();
    d.postResultReady = [this] {
      ++posts;
      statusAtPost.push_back(keyboard->stringForKey(std::string(AP::status)).value_or("-"));
    };
    d.openURL = [this](std::string url) -> boost::asio::awaitable<bool> {
      opened.push_back(url);
      co_return openSucceeds;
    };
    d.log = logger();
    d.clock = &home.clock;
    // Queued work runs when a test polls or runs this loop, which lets a test look at the state in
    // between.
    d.executor = loop.get_executor();
    ai = AIProcessing::create(std::move(d));
  }
  void put(std::string_view key, platform::PropertyListValue v) { keyboard->set(v, std::string(key)); }
  std::optional<std::string> get(std::string_view key) { return keyboard->stringForKey(std::string(key)); }
};

TEST(AIProcessing, NoTextTouchesNothing) {
  AIHome h;
  h.put(AP::translateEnabled, platform::PropertyListValue(true));
  // An empty string counts as no text. The request is then not accepted, so its one-time keys must
  // stay in place.
  h.put(AP::pendingText, platform::PropertyListValue(std::string()));
  h.ai->handleAIProcessURL();
  h.loop.poll();
  EXPECT_TRUE(h.keyboard->contains(std::string(AP::translateEnabled)));
  EXPECT_FALSE(h.get(AP::status));
  EXPECT_EQ(h.posts, 0);
  EXPECT_EQ(h.logged(), std::vector<LoggedLine>{warning("AI", "AI Process: No pending text")});
}

TEST(AIProcessing, AnAcceptedRequestTakesItsOneTimeKeysAndPublishesTheTextUnchanged) {
  AIHome h;
  // Five characters but six bytes in UTF-8; the log lines below expect 5.
  h.put(AP::pendingText, platform::PropertyListValue(std::string("héllo")));
  h.put(AP::contextId, platform::PropertyListValue(std::string("not-a-uuid")));
  h.put(AP::powerModeId, platform::PropertyListValue(std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")));
  h.put(AP::translateEnabled, platform::PropertyListValue(true));
  h.put(AP::startTethraWithProcess, platform::PropertyListValue(true));
  h.ai->handleAIProcessURL();
  // Checked before the loop is polled: the status has to be set within the call itself, while the
  // result follows later.
  EXPECT_EQ(h.get(AP::status), std::optional<std::string>("processing"));
  h.loop.poll();
  for (auto key : {AP::translateEnabled, AP::targetLanguage, AP::autoReturnRequested, AP::sourceAppURLScheme,
                   AP::startTethraWithProcess})
    EXPECT_FALSE(h.keyboard->contains(std::string(key))) << key;
  for (auto key : {AP::pendingText, AP::contextId, AP::powerModeId}) EXPECT_TRUE(h.keyboard->contains(std::string(key))) << key;
  EXPECT_EQ(h.get(AP::result), std::optional<std::string>("héllo"));
  EXPECT_EQ(h.statusAtPost, std::vector<std::string>{"complete"});
  EXPECT_EQ(h.logged(), (std::vector<LoggedLine>{ai("AI Process: Starting (text: 5 chars, translate to unknown, autoReturn: false)"),
                                                  ai("AI Process: Complete (5 chars)")}));
  EXPECT_TRUE(h.opened.empty());
}

TEST(AIProcessing, AutoReturnGoesToTheSourceAppElseTheLastTethraApp) {
  struct Case {
    std::string name;
    std::optional<std::string> source;
    bool lastApp;
    std::vector<std::string> opened;
    std::vector<LoggedLine> tail;
  };
  // A source that is present but refused does not fall back to the last app, although that row has
  // one. A blank source counts as none, and a missing one leads to the last app.
  std::vector<Case> cases{
      {"source trimmed", " notes \n", false, {"notes://"}, {ai("AI Process: Auto-returning to source app via: notes://")}},
      {"source with a path refused", "notes://x", true, {},
       {warning("AI", "Return scheme refused: notes://x"), warning("AI", "AI Process: Failed to open source app")}},
      {"last app", std::nullopt, true, {"whatsapp://"}, {ai("AI Process: Auto-returning to last Tethra app: WhatsApp")}},
      {"nothing", "  ", false, {}, {warning("AI", "AI Process: No source app to return to")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AIHome h;
    if (c.lastApp) {
      h.put(Constants::Keys::tethraLastUsedApp,
            platform::PropertyListValue(platform::bytesFromString(
                R"({"bundleId":"net.whatsapp.WhatsApp","name":"WhatsApp","urlScheme":"whatsapp://"})")));
    }
    h.put(AP::pendingText, platform::PropertyListValue(std::string("hi")));
    h.put(AP::autoReturnRequested, platform::PropertyListValue(true));
    if (c.source) h.put(AP::sourceAppURLScheme, platform::PropertyListValue(*c.source));
    h.state.showTethraSetupOverlay.set(true);
    h.ai->handleAIProcessURL();
    h.loop.poll();
    // The message is already up while the overlay still shows; the overlay closes within the 300
    // ms run that follows.
    EXPECT_EQ(h.state.tethraSetupMessage.get(), "Returning to your app...");
    EXPECT_TRUE(h.state.showTethraSetupOverlay.get());
    h.run(std::chrono::milliseconds(300));
    EXPECT_FALSE(h.state.showTethraSetupOverlay.get());
    EXPECT_EQ(h.opened, c.opened);
    auto logs = h.logged();
    // Makes sure the log is long enough before counting back from its end, since going past the
    // beginning would be undefined. The 2 allows for the start and completion lines.
    ASSERT_GE(logs.size(), 2 + c.tail.size());
    EXPECT_EQ(std::vector<LoggedLine>(logs.end() - static_cast<std::ptrdiff_t>(c.tail.size()), logs.end()), c.tail);
  }
}

}  // namespace
}  // namespace orvale
