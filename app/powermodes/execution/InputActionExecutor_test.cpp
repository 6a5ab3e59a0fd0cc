/*
 * Runs the executor against a local fake web peer, a scripted screen and a settable clipboard,
 * with settings, clock, shortcut bridge and log from a shared test home. Most tests ask for one
 * action's result through one(), which reports failures as error text. Those about ordering and
 * required actions go through all() or requiredFailure(), since only execute orders results and
 * throws. Limits are tested at the last length that fits and just above it.
 */
#include "app/powermodes/execution/InputActionExecutor.h"


#include "app/persistence/MemorySettingsStore.h"
#include "app/powermodes/execution/PowerModeTestSupport.h"
#include "core/knowledge/URLContentFetcher.h"
#include "core/networking/URLSession.h"
#include "tests/support/FakePeer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvale {
namespace {

using testing::FakePeer;
using testing::PowerModeHome;
using testing::Reply;
using Level = LogEntry::LogLevel;

// A capture that answers with the text the test sets, at once.
class ScriptedScreen final : public ScreenContextCapture {
public:
  // What the next refresh will report. The executor sees it only through refreshState, so a test
  // that changes it also shows that the refresh comes before the check.
  bool active = true;
  std::optional<std::string> text;
  int refreshes = 0;
  // The time limit of each request, kept so that a test can check what the executor asked for.
  std::vector<double> timeouts;
  void refreshState() override {
    ++refreshes;
    isCapturing = active;
  }
  boost::asio::awaitable<std::optional<std::string>> requestFreshContext(double timeout) override {
    timeouts.push_back(timeout);
    co_return text;
  }
};

// The executor comes last because its initializer uses the members above it, and it is destroyed
// before them. Its pasteboard closure holds this fixture's address, so the fixture must stay where
// it was built.
struct InputFixture {
  PowerModeHome home;
  FakePeer peer;
  ScriptedScreen screen;
  std::optional<std::string> clipboard;
  std::shared_ptr<InputActionExecutor> executor = [this] {
    InputActionExecutor::Dependencies d;
    d.settings = &home.settings;
    d.webhookExecutor = WebhookExecutor::make(home.settings, home.clock);
    d.shortcutBridge = home.bridge();
    d.screenCapture = &screen;
    // Reads the member at each call, so a test may set the clipboard after the executor exists.
    d.readPasteboard = [this] { return clipboard; };
    d.clock = &home.clock;
    d.log = home.logger();
    return InputActionExecutor::make(std::move(d));
  }();
  InputActionResult one(const InputAction& a) { return home.await(executor->executeAction(a)); }
  std::vector<InputActionResult> all(std::vector<InputAction> a) { return home.await(executor->execute(std::move(a))); }
  // Gives the message of the exception that execute throws, or "no failure" when it returns
  // normally. Exceptions of other types pass through and fail the test.
  std::string requiredFailure(std::vector<InputAction> a) {
    try {
      all(std::move(a));
    } catch (const InputActionExecutor::ExecutionError& e) {
      return e.errorDescription();
    }
    return "no failure";
  }
};

// An enabled action that is not required, with its optional fields left for the test to fill in.
InputAction ofType(InputActionType type) {
  return InputAction::make(platform::UUID::random(), type, true, false);
}

TEST(InputActionExecutor, EachKindGivesItsContentOrMessage) {
  InputFixture f;
  f.home.settings.memory().globalMemory = std::string("likes tea");
  // Global memory is set above, so the "No memory" message can come only from this action
  // declining it.
  auto noGlobal = InputAction::memory(false, true, true, false);
  auto rag = ofType(InputActionType::ragDocuments);
  auto ragQuery = ofType(InputActionType::ragDocuments);
  ragQuery.ragSearchQuery = "pricing";
  auto vaults = ofType(InputActionType::obsidianVaults);
  auto disabled = InputAction::clipboard(false);
  disabled.isEnabled = false;
  struct Case {
    InputAction action;
    std::optional<std::string> content, error;
  };
  // The clipboard is unset here, and the vault count of 5 is the executor's default. The PDF
  // import expects an empty string, which differs from no content. The file and ftp addresses must
  // be refused before any request is made.
  const std::vector<Case> cases = {
      {InputAction::memory(true, false, false, false), "Global Memory:\nlikes tea", std::nullopt},
      {noGlobal, std::nullopt, "No memory content available"},
      {rag, std::nullopt, "RAG documents search not yet implemented. Query: No search query provided"},
      {ragQuery, std::nullopt, "RAG documents search not yet implemented. Query: pricing"},
      {vaults, std::nullopt, "Obsidian vaults search not yet implemented. Max results: 5"},
      {InputAction::clipboard(false), std::nullopt, "Clipboard is empty or contains non-text data"},
      {ofType(InputActionType::selectedText), std::nullopt, "Selected Text is not supported on this platform"},
      {ofType(InputActionType::filePicker), std::nullopt, "File picker requires user interaction - not yet implemented"},
      {ofType(InputActionType::sharePDFImport), std::string(), std::nullopt},
      {disabled, std::nullopt, "Action is not enabled"},
      {InputAction::urlFetch("file:///etc/passwd", false), std::nullopt, "Invalid or missing URL"},
      {InputAction::urlFetch("ftp://example.com/x", false), std::nullopt, "Invalid or missing URL"},
      {InputAction::shortcut("", true, false), std::nullopt, "Shortcut name is required"},
      {ofType(InputActionType::webhook), std::nullopt, "Webhook ID is required"},
      {InputAction::webhook(platform::UUID::random(), "Gone", false), std::nullopt, "Webhook not found"},
  };
  for (const auto& c : cases) {
    // Names the action type in a failure message, since all cases share the expectations below.
    SCOPED_TRACE(std::string(platform::rawValue(c.action.type)));
    auto r = f.one(c.action);
    EXPECT_EQ(r.content, c.content);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.actionId, c.action.id);
    // The stamp must come from the fixture's clock, not from the system's.
    EXPECT_EQ(r.executedAt, f.home.clock.now());
  }
}

TEST(InputActionExecutor, AFetchedPageIsCutAtFiftyThousandCharacters) {
  InputFixture f;
  const std::string exact(50'000, 'a');
  f.peer.on("GET", "/exact", Reply::text(200, exact));
  // The added letter is one character in two bytes, so this body has 50,001 characters but 50,002
  // bytes.
  f.peer.on("GET", "/over", Reply::text(200, exact + "é"));
  f.peer.on("GET", "/missing", Reply::text(404, "nope"));
  // The explicit length keeps the zero byte in the string. The byte 0xff occurs nowhere in valid
  // UTF-8, so the decoding check must refuse the body.
  f.peer.on("GET", "/binary", Reply::text(200, std::string("\xff\xfe\x00", 3), "application/octet-stream"));
  // Three times the byte cap, so this body is cut twice: to 1 MiB while reading and then to 50,000
  // characters.
  f.peer.on("GET", "/huge", Reply::text(200, std::string(3 * 1024 * 1024, 'b')));
  EXPECT_EQ(f.one(InputAction::urlFetch(f.peer.url("/exact"), false)).content, exact);
  auto over = f.one(InputAction::urlFetch(f.peer.url("/over"), false)).content;
  ASSERT_TRUE(over);
  // 50,000 kept characters and the 15 of the marker. The next check shows that the accented letter
  // was the one dropped.
  EXPECT_EQ(platform::text::characterCount(*over), 50'015u);
  EXPECT_TRUE(over->ends_with("a\n...[truncated]"));
  EXPECT_EQ(f.one(InputAction::urlFetch(f.peer.url("/missing"), false)).error, "HTTP 404");
  EXPECT_EQ(f.one(InputAction::urlFetch(f.peer.url("/binary"), false)).error, "Could not decode response as text");
  auto huge = f.one(InputAction::urlFetch(f.peer.url("/huge"), false)).content;
  ASSERT_TRUE(huge);
  // Exactly one marker, though both cuts applied. The text is ASCII, so bytes and characters
  // agree.
  EXPECT_EQ(huge->size(), 50'015u);
  // The same failure as above, but required and run through execute, so it arrives as an exception
  // with the prefix.
  EXPECT_EQ(f.requiredFailure({InputAction::urlFetch(f.peer.url("/missing"), true)}), "Required action failed: HTTP 404");
}

// A web page reaches the prompt as the text a share import of the same address extracts, never
// as its markup; any other answer as the text it is.
TEST(InputActionExecutor, AFetchedWebPageGivesItsTextAsASharedPageDoes) {
  InputFixture f;
  // Holds what must not reach the prompt, such as a style, a script and tags, beside two
  // paragraphs that must. The escaped ampersand shows that entities are decoded.
  const std::string page =
      "<!DOCTYPE html><html><head><title>Launch notes</title><style>p{color:red}</style><script>var tracking = 1;</script></head>"
      "<body><nav><a href=\"/\">Home</a></nav><h1>Launch notes</h1><p>We ship on Friday at three.</p>"
      "<p>Bring the &amp; slides.</p><footer>Contact</footer></body></html>";
  f.peer.on("GET", "/notes", Reply::html(200, page));
  f.peer.on("GET", "/plain", Reply::text(200, "a <b> c, as sent"));
  f.peer.on("GET", "/blank", Reply::html(200, "<html><body><script>x()</script></body></html>"));
  const auto fetched = f.one(InputAction::urlFetch(f.peer.url("/notes"), false));
  ASSERT_TRUE(fetched.content) << fetched.error.value_or("");
  EXPECT_EQ(fetched.content->find('<'), std::string::npos) << *fetched.content;
  EXPECT_EQ(fetched.content->find("tracking"), std::string::npos) << *fetched.content;
  EXPECT_NE(fetched.content->find("We ship on Friday at three."), std::string::npos) << *fetched.content;
  EXPECT_NE(fetched.content->find("Bring the & slides."), std::string::npos) << *fetched.content;
  // Fetches the same address through the fetcher that share imports use, so the two texts are
  // compared directly instead of against a fixed copy.
  URLContentFetcher shared(URLContentFetcher::defaultTimeoutInterval, URLSession::shared(), f.home.clock);
  EXPECT_EQ(*fetched.content, f.home.await(shared.fetchContent(f.peer.url("/notes"))).text);
  // Angle brackets in a plain text answer are content and must survive.
  EXPECT_EQ(f.one(InputAction::urlFetch(f.peer.url("/plain"), false)).content, "a <b> c, as sent");
  // A script is not readable text, so a page with nothing else is an error and not an empty
  // success.
  EXPECT_EQ(f.one(InputAction::urlFetch(f.peer.url("/blank"), false)).error, "The page holds no text");
}

TEST(InputActionExecutor, AFetchEndsAtItsTotalTimeOut) {
  InputFixture f;
  // The status and one piece arrive, then nothing more, so the time-out has to strike while the
  // body is being read. The piece already received must not come back as content.
  f.peer.on("GET", "/slow", Reply::chunks(200, {testing::BodyStep::chunk("a"), testing::BodyStep::stallForever()}));
  // Started as a future instead of through one(), so that the test can drive the loop itself.
  auto future = boost::asio::co_spawn(f.home.loop, f.executor->executeAction(InputAction::urlFetch(f.peer.url("/slow"), false)),
                                      boost::asio::use_future);
  // An assertion, because get() on a future that is not ready would block the test.
  ASSERT_TRUE(f.home.drive(future, std::chrono::milliseconds(100)));
  EXPECT_EQ(future.get().error, "The request timed out.");
}

TEST(InputActionExecutor, ConcurrentActionsReturnInCompletionOrderAndFilePickersLast) {
  InputFixture f;
  f.clipboard = "copied";
  f.peer.on("GET", "/slow", Reply::text(200, "slow").afterDelay(std::chrono::milliseconds(300)));
  f.peer.on("GET", "/medium", Reply::text(200, "medium").afterDelay(std::chrono::milliseconds(150)));
  f.peer.on("GET", "/fast", Reply::text(200, "fast").afterDelay(std::chrono::milliseconds(20)));
  auto picker = ofType(InputActionType::filePicker);
  // The picker stands first in the list and the slowest page second, so the expected order cannot
  // arise from list order. The clipboard needs no wait and finishes first, then the pages follow
  // at 20, 150 and 300 ms.
  auto results = f.all({picker, InputAction::urlFetch(f.peer.url("/slow"), false), InputAction::urlFetch(f.peer.url("/medium"), false),
                        InputAction::clipboard(false), InputAction::urlFetch(f.peer.url("/fast"), false)});
  ASSERT_EQ(results.size(), 5u);
  std::vector<std::optional<std::string>> contents;
  for (const auto& r : results) contents.push_back(r.content);
  // The last entry is empty because the picker ends with an error and has no content.
  EXPECT_EQ(contents, (std::vector<std::optional<std::string>>{"copied", "fast", "medium", "slow", std::nullopt}));
  EXPECT_EQ(results.back().actionType, InputActionType::filePicker);
  EXPECT_TRUE(f.all({}).empty());
}

TEST(InputActionExecutor, OnlyARequiredFailureFailsTheCall) {
  InputFixture f;
  // Both actions fail with the same message, so only the flag on the second one can make the call
  // fail.
  auto optional = InputAction::clipboard(false);
  auto required = InputAction::clipboard(true);
  EXPECT_EQ(f.requiredFailure({optional, required}), "Required action failed: Clipboard is empty or contains non-text data");
  // Without a required action, failures stay in the list and the call returns a result for both.
  EXPECT_EQ(f.all({optional, InputAction::memory(true, false, false, false)}).size(), 2u);
  // Pickers are checked in a loop of their own, so the required rule is tested there as well.
  auto picker = ofType(InputActionType::filePicker);
  picker.isRequired = true;
  EXPECT_EQ(f.requiredFailure({picker, ofType(InputActionType::filePicker)}),
            "Required action failed: File picker requires user interaction - not yet implemented");
}

TEST(InputActionExecutor, WebhookActionsFetchOnlyEnabledContextSources) {
  InputFixture f;
  f.peer.on("GET", "/context", Reply::text(200, "calendar: free"));
  // All three webhooks share one address, so the single request counted at the end proves that the
  // disabled one and the output destination were never contacted.
  Webhook source = testing::webhookNamed("Calendar", WebhookType::contextSource, f.peer.url("/context"));
  Webhook off = testing::webhookNamed("Off", WebhookType::contextSource, f.peer.url("/context"));
  off.isEnabled = false;
  Webhook output = testing::webhookNamed("Out", WebhookType::outputDestination, f.peer.url("/context"));
  f.home.settings.webhooks = std::vector<Webhook>{source, off, output};
  EXPECT_EQ(f.one(InputAction::webhook(source.id, "Calendar", false)).content, "calendar: free");
  // The id is in the settings, so the answer is "no result" and not "not found".
  EXPECT_EQ(f.one(InputAction::webhook(off.id, "Off", false)).error, "Webhook returned no result");
  EXPECT_EQ(f.one(InputAction::webhook(output.id, "Out", false)).error, "Webhook returned no result");
  EXPECT_EQ(f.peer.requestCount(), 1u);
}

TEST(InputActionExecutor, ScreenTextIsCutAtThirtyThousandAndCounted) {
  InputFixture f;
  auto screen = ofType(InputActionType::screenContext);
  // The scripted screen is active by default, so this error can come only from the setting, which
  // is checked first.
  EXPECT_EQ(f.one(screen).error,
            "Screen context capture is disabled in settings. Enable it in Settings → Tethra → Context Capture.");
  f.home.settings.contextCaptureEnabled = true;
  f.screen.active = false;
  EXPECT_EQ(f.one(screen).error,
            "Screen recording is not active. Start a Tethra session with screen recording to capture screen context.");
  f.screen.active = true;
  // Capture is on and active but the text is still unset, which leads to the last of the three
  // errors.
  EXPECT_THAT(*f.one(screen).error, ::testing::StartsWith("No text detected on screen."));
  f.screen.text = std::string(30'000, 'x');
  EXPECT_EQ(f.one(screen).content, std::string(30'000, 'x'));
  f.screen.text = std::string(30'001, 'x');
  auto cut = f.one(screen).content;
  ASSERT_TRUE(cut);
  // 30,000 kept characters plus the 15 of the marker.
  EXPECT_EQ(cut->size(), 30'015u);
  EXPECT_EQ(f.screen.timeouts.back(), 8.0);
  auto logged = f.home.logged();
  // Two successes, two lines: the three failures before them logged nothing. The second line
  // counts the marker too, hence 30,015.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], testing::powerModeLine("InputAction", Level::info, "Screen context captured: 30000 characters"));
  EXPECT_EQ(logged[1], testing::powerModeLine("InputAction", Level::info, "Screen context captured: 30015 characters"));
}

TEST(InputActionExecutor, ShortcutsWithoutAHandlerCannotStart) {
  InputFixture f;
  // With no handler, waiting and not waiting must fail alike, though they go through different
  // bridge calls.
  f.home.desktop->handler = "";
  for (bool wait : {true, false}) {
    auto r = f.one(InputAction::shortcut("Morning", wait, false));
    EXPECT_EQ(r.error, "Cannot open Shortcuts app");
  }
  f.home.desktop->handler = "runner.desktop";
  // Only the launch without waiting is repeated with a handler, as it succeeds without any output
  // from the shortcut.
  EXPECT_EQ(f.one(InputAction::shortcut("Morning", false, false)).content, "[Shortcut launched]");
}

}  // namespace
}  // namespace orvale
