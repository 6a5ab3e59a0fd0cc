#include "app/powermodes/execution/OutputActionExecutor.h"

#include "app/powermodes/execution/PowerModeTestSupport.h"
#include "tests/support/FakePeer.h"
#include "tests/support/NotificationServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SessionBus.h"
#include "tests/support/RecordingAudioOutput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvale {
namespace {

using testing::FakePeer;
using testing::PowerModeHome;
using testing::Reply;

// Holds the surroundings of a run and builds the executor from them. home must stay the first
// member, because the speaker's initializer uses its loop and clock.
struct OutputFixture {
  PowerModeHome home;
  FakePeer peer;
  // Shared by all executors the fixture makes, so a listener connected once hears the later runs
  // too.
  std::shared_ptr<OutputActionEvents> events = std::make_shared<OutputActionEvents>();
  std::shared_ptr<testing::RecordingAudioOutput> speaker =
      std::make_shared<testing::RecordingAudioOutput>(home.loop.get_executor(), home.clock);
  int chainDepth = 0;
  platform::UserNotificationCenter* centre = nullptr;  // the recording one when none
  PowerMode mode = PowerMode::make("Writer", "x");
  // Builds a new executor on each call and reads centre and chainDepth at that moment, so a test
  // can change them between two runs.
  std::shared_ptr<OutputActionExecutor> executor() {
    OutputActionExecutor::Dependencies d;
    d.settings = &home.settings;
    d.webhookExecutor = WebhookExecutor::make(home.settings, home.clock);
    d.shortcutBridge = home.bridge();
    d.textToSpeech = std::make_shared<TextToSpeechService>(std::make_shared<platform::SpeechSynthesizer>(speaker),
                                                           home.loop.get_executor());
    d.notifications = centre ? centre : &home.notifications;
    d.opener = home.opener();
    d.pasteboard = home.dictation.pasteboard();
    d.events = events;
    d.chainDepth = chainDepth;
    return OutputActionExecutor::make(std::move(d));
  }
  std::vector<OutputActionResult> run(std::vector<OutputAction> actions, std::string output = "The result") {
    // The temporary executor lives until the end of this full expression, which covers the whole
    // wait.
    return home.await(executor()->execute(std::move(actions), std::move(output), mode));
  }
  // Returns the message of the thrown error. "no failure" marks a call that came back normally, so
  // a comparison with the expected message fails readably instead of ending in an uncaught
  // exception.
  std::string requiredFailure(std::vector<OutputAction> actions) {
    try {
      run(std::move(actions));
    } catch (const OutputActionExecutor::ExecutionError& e) {
      return e.errorDescription();
    }
    return "no failure";
  }
};

// An enabled action with nothing set that belongs to its type, such as a URL template or a
// shortcut name. Used as it is, it reaches the messages for missing fields.
OutputAction ofKind(OutputActionType type, std::int64_t order = 1, bool required = false) {
  return OutputAction::make(platform::UUID::random(), type, true, required, std::nullopt, order);
}

std::vector<std::string> labels(const std::vector<OutputActionResult>& results) {
  std::vector<std::string> out;
  for (const auto& r : results) out.push_back(r.label);
  return out;
}

// The list goes in as orders 2, 1, 1, 0 and must come out as oneA, oneB, two: the equal orders
// keep their places.
TEST(OutputActionExecutor, ActionsRunInStableOrderAndFailuresGoOn) {
  OutputFixture f;
  auto two = OutputAction::make(platform::UUID::random(), OutputActionType::insertAndSend, true, false, "two", 2);
  auto oneA = OutputAction::make(platform::UUID::random(), OutputActionType::clipboard, true, false, "oneA", 1);
  auto oneB = OutputAction::make(platform::UUID::random(), OutputActionType::insertAtCursor, true, false, "oneB", 1);
  // Disabled but required, and first by its order of 0. Neither property may matter, so it gives
  // no result and fails nothing.
  auto off = OutputAction::make(platform::UUID::random(), OutputActionType::clipboard, false, true, "off", 0);
  auto results = f.run({two, oneA, oneB, off});
  EXPECT_EQ(labels(results), (std::vector<std::string>{"oneA", "oneB", "two"}));
  EXPECT_FALSE(results[2].success);
  EXPECT_EQ(results[2].error, "Insert & Send is not supported on this platform");
  // One write each from oneA and oneB; the unsupported action must leave the pasteboard alone.
  EXPECT_EQ(f.home.dictation.pastes().size(), 2u);
  // With nothing enabled the call returns an empty list and does not throw.
  EXPECT_TRUE(f.run({off}).empty());
}

// The failing action is required and comes first, so the call must throw before the clipboard
// action of order 2 writes anything.
TEST(OutputActionExecutor, ARequiredFailureStopsTheCall) {
  OutputFixture f;
  const auto vault = platform::UUID::random();
  auto create = OutputAction::obsidianSave(1, ObsidianSaveAction::createNote, vault, std::nullopt, false, true);
  auto after = OutputAction::clipboard(2, false);
  EXPECT_EQ(f.requiredFailure({create, after}),
            "Required action failed: Obsidian save (Create New Note) not yet implemented for vault " + vault.uuidString());
  EXPECT_TRUE(f.home.dictation.pastes().empty()) << "later actions do not run";
  // An unset save action reads as the daily note, as the editor shows it.
  auto unset = ofKind(OutputActionType::obsidianSave);
  unset.obsidianTargetVaultId = vault;
  EXPECT_EQ(f.run({unset})[0].error, "Obsidian save (Append to Daily Note) not yet implemented for vault " + vault.uuidString());
  EXPECT_EQ(f.run({ofKind(OutputActionType::obsidianSave)})[0].error, "Target vault not specified");
}

TEST(OutputActionExecutor, NotificationsCarryTitleBodyAndSound) {
  OutputFixture f;
  // Longer than the limit of 200, so the body must arrive cut to its first 200 characters.
  const std::string output(250, 'n');
  auto results = f.run({OutputAction::notification(std::nullopt, 1, false), OutputAction::notification(std::string(), 2, false)},
                       output);
  // An assertion that ends the test, since the lines below index into the list.
  ASSERT_EQ(f.home.notifications.added.size(), 2u);
  const auto& first = f.home.notifications.added[0];
  EXPECT_EQ(first.content.title, "Power Mode Complete");
  EXPECT_EQ(first.content.body, std::string(200, 'n'));
  EXPECT_TRUE(first.content.defaultSound);
  EXPECT_TRUE(platform::UUID::parse(first.identifier));
  // An empty title was set on purpose by the action and must not turn into the default one.
  EXPECT_EQ(f.home.notifications.added[1].content.title, "");
  EXPECT_TRUE(results[0].success);
  f.home.notifications.authorization = {false, std::nullopt};
  EXPECT_EQ(f.run({OutputAction::notification(std::nullopt, 1, false)})[0].error, "Notification permission not granted");
  // Permission has to be given back first, because it is checked before the request is added;
  // otherwise the refusal would hide the error set below.
  f.home.notifications.authorization = {true, std::nullopt};
  f.home.notifications.addError = platform::makeUNError(platform::UNErrorCode::notificationFailed, "server refused");
  EXPECT_EQ(f.run({OutputAction::notification(std::nullopt, 1, false)})[0].error,
            f.home.notifications.addError->localizedDescription());
}

TEST(OutputActionExecutor, OpenURLEncodesTheOutputAndOpensOnlyWebPages) {
  OutputFixture f;
  auto open = ofKind(OutputActionType::openURL);
  // The placeholder sits before a further query item, so an unencoded "&" or "=" in the output
  // would visibly change the query.
  open.urlTemplate = "https://search.example/?q={{output}}&lang=en";
  auto results = f.run({open}, "tea & cake=good");
  ASSERT_TRUE(results[0].success) << results[0].error.value_or("");
  ASSERT_EQ(f.home.desktop->opened.size(), 1u);
  // The address is handed over as one separate argument. The output's space, "&" and "=" become
  // %20, %26 and %3D, while the template's own "&lang=en" stays as written.
  EXPECT_EQ(f.home.desktop->opened[0],
            (std::vector<std::string>{"/opt/bin/xdg-open", "https://search.example/?q=tea%20%26%20cake%3Dgood&lang=en"}));
  auto other = ofKind(OutputActionType::openURL);
  other.urlTemplate = "file:///tmp/{{output}}";
  // The message holds the filled address, which shows that the scheme is checked after the
  // placeholder was replaced.
  EXPECT_EQ(f.run({other}, "x")[0].error, "Invalid URL: file:///tmp/x");
  // A nonzero exit status of the opening command must come back as a failed action, even though
  // the address itself was accepted.
  f.home.desktop->openStatus = 1;
  EXPECT_EQ(f.run({open}, "x")[0].error, "Cannot open URL: https://search.example/?q=x&lang=en");
  EXPECT_EQ(f.run({ofKind(OutputActionType::openURL)})[0].error, "URL template is required");
}

TEST(OutputActionExecutor, WebhookActionsSendAsTheStoredWebhookSays) {
  OutputFixture f;
  f.peer.on("POST", "/out", Reply::json(200, "{}"));
  f.peer.on("POST", "/trigger", Reply::json(500, "{}"));
  auto out = testing::webhookNamed("Out", WebhookType::outputDestination, f.peer.url("/out"));
  auto trigger = testing::webhookNamed("Zap", WebhookType::automationTrigger, f.peer.url("/trigger"));
  // Points at the same path as the output webhook, so a request sent for it by mistake would be
  // answered and would show up in the count below.
  auto source = testing::webhookNamed("Src", WebhookType::contextSource, f.peer.url("/out"));
  f.home.settings.webhooks = std::vector<Webhook>{out, trigger, source};
  // None of the four is required, so the three failures still leave one result for each action, in
  // order.
  auto results = f.run({OutputAction::webhook(out.id, "Out", 1, false), OutputAction::webhook(trigger.id, "Zap", 2, false),
                        OutputAction::webhook(source.id, "Src", 3, false),
                        OutputAction::webhook(platform::UUID::random(), "Gone", 4, false)});
  EXPECT_TRUE(results[0].success);
  EXPECT_EQ(results[1].error, "HTTP 500");
  EXPECT_EQ(results[2].error, "Webhook returned no result");
  EXPECT_EQ(results[3].error, "Webhook not found");
  auto requests = f.peer.requests();
  // Only the output destination and the trigger reach the peer; the context source and the unknown
  // id send nothing.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0].body, ::testing::HasSubstr("The result"));
  // The payload carries the name of the fixture's mode, although the webhook executor is given a
  // temporary mode in its place.
  EXPECT_THAT(requests[0].body, ::testing::HasSubstr("Writer"));
  EXPECT_EQ(requests[1].path, "/trigger");
}

TEST(OutputActionExecutor, SpeechWaitsUntilTheTextWasSpoken) {
  OutputFixture f;
  // Held in a local because the coroutine's body, which takes its own share of the executor,
  // starts only once the loop is driven below.
  auto executor = f.executor();
  auto future = boost::asio::co_spawn(
      f.home.loop, executor->execute({OutputAction::textToSpeech(1, std::nullopt, false)}, "Hello there", f.mode),
      boost::asio::use_future);
  ASSERT_TRUE(f.home.drive(future, std::chrono::milliseconds(200)));
  auto results = future.get();
  EXPECT_TRUE(results[0].success) << results[0].error.value_or("");
  // Success alone would not show that sound was made, so the recorded output is checked as well.
  EXPECT_FALSE(f.speaker->played().empty());
}

TEST(OutputActionExecutor, ShareAndChainAreHandedToTheApp) {
  OutputFixture f;
  // Declared before the connections, whose handlers refer to these lists, so the lists are
  // destroyed after them.
  std::vector<std::string> shared;
  std::vector<OutputActionEvents::ChainRequest> chained;
  auto c1 = f.events->showShareSheet.connect([&](const std::string& t) { shared.push_back(t); });
  auto c2 = f.events->chainPowerMode.connect([&](const OutputActionEvents::ChainRequest& r) { chained.push_back(r); });
  auto target = PowerMode::make("Next", "y");
  // An archived mode can still be chained to, since the executor looks only for its id among the
  // stored modes.
  target.isArchived = true;
  f.home.settings.powerModes = std::vector<PowerMode>{target};
  auto results = f.run({ofKind(OutputActionType::shareSheet, 1), OutputAction::chainPowerMode(target.id, "Next", 2, false),
                        OutputAction::chainPowerMode(platform::UUID::random(), "Gone", 3, false), ofKind(OutputActionType::chainPowerMode, 4)});
  EXPECT_EQ(shared, std::vector<std::string>{"The result"});
  // Sharing also writes the pasteboard, while chaining does not, hence a single entry.
  EXPECT_EQ(f.home.dictation.pastes(), std::vector<std::string>{"The result"});
  ASSERT_EQ(chained.size(), 1u);
  // The run is at depth 0, so the request carries 1. Its input is this run's output.
  EXPECT_EQ(chained[0], (OutputActionEvents::ChainRequest{target.id, "The result", 1}));
  EXPECT_EQ(results[2].error, "Chained Power Mode not found");
  EXPECT_EQ(results[3].error, "Chained Power Mode ID is required");
  // A chain stops at its depth limit, a mode chaining to itself included.
  f.chainDepth = OutputActionExecutor::kMaximumChainDepth;
  // The target is still stored, so the lookup passes and the refusal comes from the depth, 3
  // against a limit of 3.
  EXPECT_EQ(f.run({OutputAction::chainPowerMode(target.id, "Next", 1, false)})[0].error, "Power Mode chain limit reached");
  // Still the one request from the first run: a refused chain emits nothing.
  EXPECT_EQ(chained.size(), 1u);
}

TEST(OutputActionExecutorOnTheDesktop, ANotificationReachesTheServerAndNoBusIsNoPermission) {
  // The bus path does not exist, so the first run finds no server and must report missing
  // permission instead of throwing.
  testing::ScopedEnvironment env({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvale-test-bus"}});
  OutputFixture f;
  f.centre = &platform::UserNotificationCenter::shared();
  const auto notify = OutputAction::notification(std::string("Summary ready"), 1, false);
  auto refused = f.run({notify}, "The meeting went well.");
  EXPECT_EQ(refused[0].error, "Notification permission not granted");
  testing::SessionBus bus;
  testing::NotificationServer server(bus.address());
  // The same shared centre is asked again now that a server answers, so the earlier refusal must
  // not be remembered.
  auto shown = f.run({notify}, "The meeting went well.");
  EXPECT_TRUE(shown[0].success) << shown[0].error.value_or("");
  auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].summary, "Summary ready");
  EXPECT_EQ(received[0].body, "The meeting went well.");
  // The default sound set on the request reaches the server as this hint.
  EXPECT_EQ(received[0].hints["sound-name"], "message-new-instant");
}

TEST(OutputActionExecutor, ShortcutsSucceedOnlyWhenHandedOver) {
  OutputFixture f;
  auto results = f.run({OutputAction::shortcut("Log It", 1, false, false), ofKind(OutputActionType::triggerShortcut, 2)});
  EXPECT_TRUE(results[0].success);
  EXPECT_EQ(results[1].error, "Shortcut name is required");
  // Only the named shortcut was opened; the one without a name fails before the bridge is called.
  ASSERT_EQ(f.home.desktop->opened.size(), 1u);
  // The name and the output are both percent-encoded, so the spaces in "Log It" and "The result"
  // arrive as %20.
  EXPECT_EQ(f.home.desktop->opened[0][1], "shortcuts://run-shortcut?name=Log%20It&input=text&text=The%20result");
  // With no program registered to take the address, the same action must fail with the bridge's
  // own message.
  f.home.desktop->handler = "";
  EXPECT_EQ(f.run({OutputAction::shortcut("Log It", 1, false, false)})[0].error, "Cannot open Shortcuts app");
}

}  // namespace
}  // namespace orvale
