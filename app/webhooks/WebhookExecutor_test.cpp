// The webhook executor against loopback peers, over a settings store in a temporary home.

#include "app/webhooks/WebhookExecutor.h"

#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/webhooks/WebhookPayload.h"
#include "core/Constants.h"
#include "core/models/LogEntry.h"
#include "platform/Bytes.h"
#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/FakePeer.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvale {
namespace {

using testing::FakePeer;
using testing::Reply;
using testing::TestLoop;
using testing::eventually;
using DeliveryResult = WebhookExecutor::WebhookResult;
using SourceResult = WebhookExecutor::ContextSourceResult;

// Each call draws a new id, so two hooks to the same URL remain distinct in the store. Flags and
// authentication keep the defaults of `Webhook` until a test changes them.
Webhook hookTo(std::string url, WebhookType type = WebhookType::outputDestination, std::string name = "Hook") {
  Webhook w;
  w.id = platform::UUID::random();
  w.name = std::move(name);
  w.type = type;
  w.url = std::move(url);
  return w;
}

// A store, a loop that runs the executor's coroutines and the executor on the store's clock.
struct ExecutorFixture {
  // The order of these members matters: the executor is built from the settings and the home's
  // clock, so both must exist first, and destruction runs in reverse, with the executor reference
  // released before the loop and the store.
  testing::SettingsHome home;
  std::unique_ptr<SharedSettings> settings = home.open();
  TestLoop loop;
  std::shared_ptr<WebhookExecutor> executor;

  explicit ExecutorFixture(WebhookExecutor::Timeouts timeouts = {})
      : executor(WebhookExecutor::make(*settings, home.clock, timeouts)) {}

  // Stores the webhooks and gives a mode that enables them all.
  PowerMode modeWith(const std::vector<Webhook>& hooks, std::string name = "Mail") {
    // A batch finds its webhooks through the store, so listing an id in the mode is not enough;
    // each hook is stored and listed together. The hook's own `isEnabled` switch is left as the
    // test set it.
    PowerMode mode;
    mode.id = platform::UUID::random();
    mode.name = std::move(name);
    for (const auto& h : hooks) {
      settings->addWebhook(h);
      mode.enabledWebhookIds.push_back(h.id);
    }
    return mode;
  }
  Webhook stored(const platform::UUID& id) {
    // Reads the store's current copy. Statuses are recorded there, so the `Webhook` value a test
    // built itself does not show them.
    for (const auto& w : settings->webhooks.get())
      if (w.id == id) return w;
    throw std::runtime_error("not stored");
  }
  // Blocks until the send has finished. A test that has to act while a request is in flight starts
  // the coroutine on the loop itself and collects the result later.
  DeliveryResult test(Webhook w) { return loop.start(executor->testWebhook(std::move(w))).get(); }
  std::vector<DeliveryResult> deliver(const PowerMode& mode, std::string input = "in", std::string output = "out",
                              std::optional<std::string> context = std::nullopt) {
    return loop.start(executor->executeOutputDestinations(mode, std::move(input), std::move(output), std::move(context)))
        .get();
  }
  std::vector<SourceResult> fetch(const PowerMode& mode) { return loop.start(executor->fetchContextSources(mode)).get(); }
};

// Keeps the order in which the peer recorded the headers, which is what lets a test compare
// positions.
std::vector<std::string> headerNames(const testing::RecordedRequest& r) {
  std::vector<std::string> names;
  for (const auto& [name, value] : r.headers) names.push_back(name);
  return names;
}

// Header names are compared without regard to case. An absent header gives -1, which sorts before
// every real position, so presence has to be checked separately.
std::ptrdiff_t indexOfHeader(const testing::RecordedRequest& r, std::string_view name) {
  auto names = headerNames(r);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (platform::text::equalsIgnoringCase(names[i], name)) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

// Each case makes one test send and inspects the request the peer recorded, so the checks cover
// what went over the wire and not just what was put into the request object.
TEST(WebhookExecutorWire, MethodsHeadersAndAuthenticationAsThePeerReceivedThem) {
  FakePeer peer;
  peer.on("GET", "/ctx", Reply::text(200, "context"));
  peer.on("POST", "/out", Reply::text(200, "ok"));
  struct Case {
    std::string label;
    WebhookType type;
    WebhookAuthType auth;
    std::optional<std::string> token;
    std::optional<std::string> authHeader;
    std::optional<std::string> expectedName;   // the authentication header's name, none when absent
    std::optional<std::string> expectedValue;
  };
  // The first case carries a token on purpose: the authentication type, not the presence of a
  // token, decides whether a header is sent. The basic case has two colons to show that the token
  // is encoded whole and not split into user and password.
  const std::vector<Case> cases = {
      {"no auth", WebhookType::outputDestination, WebhookAuthType::none, "unused", std::nullopt, std::nullopt, std::nullopt},
      {"bearer", WebhookType::outputDestination, WebhookAuthType::bearerToken, "t0k", std::nullopt, "Authorization",
       "Bearer t0k"},
      // Sent as "Bearer " with its blank; a receiver reads a value without its surrounding blanks.
      {"bearer, empty token", WebhookType::automationTrigger, WebhookAuthType::bearerToken, "", std::nullopt,
       "Authorization", "Bearer"},
      {"bearer, no token", WebhookType::outputDestination, WebhookAuthType::bearerToken, std::nullopt, std::nullopt,
       std::nullopt, std::nullopt},
      {"api key, default name", WebhookType::contextSource, WebhookAuthType::apiKeyHeader, "k-1", std::nullopt,
       "X-API-Key", "k-1"},
      {"api key, custom name", WebhookType::outputDestination, WebhookAuthType::apiKeyHeader, "k-2", "X-Hook-Secret",
       "X-Hook-Secret", "k-2"},
      {"basic, colon in token", WebhookType::outputDestination, WebhookAuthType::basicAuth, "user:pa:ss", std::nullopt,
       "Authorization", "Basic " + platform::base64Encode(platform::bytesFromString("user:pa:ss"))},
  };
  ExecutorFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Mirrors the rule in `testWebhook`: a context source is fetched with GET, the other two types
    // are posted.
    const bool isGet = c.type == WebhookType::contextSource;
    auto w = hookTo(peer.url(isGet ? "/ctx" : "/out"), c.type);
    w.authType = c.auth;
    w.authToken = c.token;
    w.authHeader = c.authHeader;
    // Counting around the send proves that exactly one request was made and that the last recorded
    // one belongs to this case.
    auto before = peer.requestCount();
    auto result = f.test(w);
    EXPECT_TRUE(result.success) << result.error.value_or("");
    ASSERT_EQ(peer.requestCount(), before + 1);
    auto r = peer.requests().back();
    EXPECT_EQ(r.method, isGet ? "GET" : "POST");
    EXPECT_EQ(r.target, isGet ? "/ctx" : "/out");  // the URL as stored, nothing added
    // A GET carries neither a payload nor the header that would describe one.
    if (isGet) {
      EXPECT_FALSE(r.header("Content-Type"));
      EXPECT_TRUE(r.body.empty());
    } else {
      EXPECT_EQ(r.header("Content-Type"), "application/json");
    }
    if (c.expectedName) {
      EXPECT_EQ(r.header(*c.expectedName), c.expectedValue);
      // A missing Content-Type would give -1 and pass this comparison; the equality check on its
      // value above has already ruled that out.
      if (!isGet) EXPECT_LT(indexOfHeader(r, "Content-Type"), indexOfHeader(r, *c.expectedName));
    } else {
      EXPECT_FALSE(r.header("Authorization"));
    }
    // A custom header name replaces the default one and is not sent in addition to it.
    if (c.authHeader) EXPECT_FALSE(r.header("X-API-Key"));
  }
}

// Sends real batches, because only there do the mode's name and the caller's texts reach the
// payload; a test send would use the sample texts.
TEST(WebhookExecutorWire, BodyMembersFollowTheFlagsInTheirOrderAndAreNeverNull) {
  FakePeer peer;
  peer.on("POST", "/out", Reply::text(200, "ok"));
  ExecutorFixture f;
  // The payload's timestamp comes from the executor's clock, so fixing it lets the expected body
  // be a literal.
  f.home.clock.setNow(platform::Clock::WallTime{std::chrono::seconds{1'800'000'000}});  // 2027-01-15T08:00:00Z
  struct Case {
    std::string label;
    std::array<bool, 5> flags;  // input, output, mode name, context, timestamp
    std::string input;
    std::optional<std::string> context;
    std::string expected;
  };
  // Bodies are compared as raw text, so member order, escaping and the lack of spaces are all part
  // of the check. The last case separates an absent value from an empty one: the context flag is
  // on but there is no name, so the member is left out, while the empty input is written as "".
  const std::vector<Case> cases = {
      {"all on", {true, true, true, true, true}, "Say \"hi\"\n", "Work",
       R"({"input":"Say \"hi\"\n","output":"out","powerModeName":"Mail","contextName":"Work","timestamp":"2027-01-15T08:00:00Z"})"},
      {"all off", {false, false, false, false, false}, "in", "Work", "{}"},
      {"mixed", {false, true, false, true, true}, "in", "Work",
       R"({"output":"out","contextName":"Work","timestamp":"2027-01-15T08:00:00Z"})"},
      {"no context name, empty input", {true, false, true, true, false}, "", std::nullopt,
       R"({"input":"","powerModeName":"Mail"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto w = hookTo(peer.url("/out"));
    // Ties the five flags in the order given beside `flags`; reordering one side alone would
    // silently test the wrong member.
    std::tie(w.includeInput, w.includeOutput, w.includeModeName, w.includeContext, w.includeTimestamp) =
        std::tuple{c.flags[0], c.flags[1], c.flags[2], c.flags[3], c.flags[4]};
    // The store gains a webhook with every case, but each new mode lists only its own, so one
    // result is expected each time.
    auto results = f.deliver(f.modeWith({w}), c.input, "out", c.context);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].success);
    EXPECT_EQ(peer.requests().back().body, c.expected);
    // Decoding the expected text and encoding it again must give the same text, so a member that
    // was left out stays out after a round trip.
    EXPECT_EQ(WebhookPayload::decode(nlohmann::json::parse(c.expected)).encoded(), c.expected);
  }
}

TEST(WebhookExecutorWire, TheTestSendPostsTheSampleTexts) {
  FakePeer peer;
  peer.on("POST", "/out", Reply::text(200, "ok"));
  ExecutorFixture f;
  auto w = hookTo(peer.url("/out"));
  // The sample texts still pass through the include flags. With the time left out, the body is the
  // same on each run.
  w.includeTimestamp = false;
  w.isEnabled = false;  // a test goes whatever the switch says
  EXPECT_TRUE(f.test(w).success);
  EXPECT_EQ(peer.requests().back().body,
            R"({"input":"This is a test input from Orvale","output":"This is a test output from Orvale webhook test",)"
            R"("powerModeName":"Test Power Mode","contextName":"Test Context"})");
}

// Puts the same answer through both judges: a test send for the delivery side, then a one-source
// batch for the strict side, which also shows the status that gets recorded.
TEST(WebhookExecutorJudging, StatusesBodiesAndTransportFailures) {
  FakePeer peer;
  struct Case {
    std::string label;
    Reply reply;
    bool success;
    std::optional<int> status;
    std::optional<std::string> body;
    std::optional<std::string> error;
    // The context source of the same answer.
    std::optional<std::string> content;
    std::optional<std::string> sourceError;
  };
  // The pairs around the limits are 299 and 300. A failing status keeps its body in a delivery but
  // gives a context source no content. The bytes 0xFF and 0xFE cannot occur in UTF-8, so that
  // answer succeeds with no text on either side. A reset leaves no status at all.
  const std::vector<Case> cases = {
      {"200", Reply::text(200, " spaced \n"), true, 200, " spaced \n", std::nullopt, " spaced \n", std::nullopt},
      {"299", Reply::text(299, "edge"), true, 299, "edge", std::nullopt, "edge", std::nullopt},
      {"300", Reply::text(300, "choices"), false, 300, "choices", "HTTP 300", std::nullopt, "HTTP 300"},
      {"404", Reply::text(404, "missing"), false, 404, "missing", "HTTP 404", std::nullopt, "HTTP 404"},
      {"500 keeps its body", Reply::text(500, "boom"), false, 500, "boom", "HTTP 500", std::nullopt, "HTTP 500"},
      {"empty body", Reply::empty(200), true, 200, "", std::nullopt, "", std::nullopt},
      {"invalid UTF-8", Reply::text(200, "\xff\xfe"), true, 200, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"reset", Reply::resetConnection(), false, std::nullopt, std::nullopt, "The network connection was lost.",
       std::nullopt, "The network connection was lost."},
  };
  ExecutorFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both methods share one path, and the loop relies on each new registration taking the place
    // of the previous case's reply.
    peer.on("POST", "/j", c.reply);
    peer.on("GET", "/j", c.reply);
    auto r = f.test(hookTo(peer.url("/j")));
    EXPECT_EQ(r.success, c.success);
    EXPECT_EQ(r.statusCode, c.status);
    EXPECT_EQ(r.responseBody, c.body);
    EXPECT_EQ(r.error, c.error);
    EXPECT_GE(r.duration, 0);

    // Fetched through a batch, because a direct `fetchContextSource` would record nothing on the
    // stored webhook.
    auto source = hookTo(peer.url("/j"), WebhookType::contextSource, "Calendar");
    auto sources = f.fetch(f.modeWith({source}));
    ASSERT_EQ(sources.size(), 1u);
    // Compares the whole record, so a content that appears beside an error fails the test as well.
    EXPECT_EQ(sources[0], (SourceResult{source.id, "Calendar", c.content, c.sourceError}));
    // A context source that answered without readable content still counts as a success.
    EXPECT_EQ(f.stored(source.id).lastStatus, c.sourceError ? "Failed: " + *c.sourceError : "Success");
  }
}

TEST(WebhookExecutorJudging, Status199IsAFailure) {
  // curl takes a 1xx head for an interim one and waits for the final answer, which never comes:
  // whatever it ends as, it is not a success.
  FakePeer peer;
  peer.on("POST", "/odd", Reply::rawBytes("HTTP/1.1 199 Odd\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"));
  // The short idle limit bounds the real time spent waiting for a final answer; the total limit
  // keeps its usual value.
  ExecutorFixture f({platform::seconds(2), WebhookExecutor::kTotalTimeout});
  auto r = f.test(hookTo(peer.url("/odd")));
  EXPECT_FALSE(r.success);
  EXPECT_TRUE(r.error);
}

TEST(WebhookExecutorJudging, IdleAndTotalStallsEndTheExchange) {
  FakePeer peer;
  peer.on("POST", "/idle", Reply::stalled());
  // Bytes keep coming, so only the total limit can end it.
  std::vector<testing::BodyStep> trickle;
  // 200 pieces with 100 ms between them last about 20 seconds, and no gap comes near the
  // ten-second idle limit used for this reply.
  for (int i = 0; i < 200; ++i) {
    trickle.push_back(testing::BodyStep::chunk("."));
    trickle.push_back(testing::BodyStep::pause(std::chrono::milliseconds(100)));
  }
  peer.on("POST", "/trickle", Reply::chunks(200, trickle, "text/plain"));
  {
    // The idle limit passes in real time, while the total limit waits on the fixture's clock.
    // Nothing advances that clock here, so the time-out seen below is the idle one.
    ExecutorFixture idleOnly({platform::seconds(0.3), platform::seconds(60)});
    auto idle = idleOnly.test(hookTo(peer.url("/idle")));
    EXPECT_FALSE(idle.success);
    EXPECT_EQ(idle.error, "The request timed out.");
    EXPECT_FALSE(idle.statusCode);
  }

  ExecutorFixture f({platform::seconds(10), platform::seconds(5)});
  // Taken before the second send, so that an ending of the earlier stalled reply is not mistaken
  // for this one.
  const auto abandoned = peer.abandonedReplies();
  auto total = f.loop.start(f.executor->testWebhook(hookTo(peer.url("/trickle"))));
  // Counts the request to the stalled path as well, so two means that the trickling one has
  // arrived.
  ASSERT_TRUE(peer.waitForRequests(2));
  // The clock may move only once the time-out is asleep on it. Advancing earlier would set the
  // deadline five seconds after the new time, which nothing would then reach.
  ASSERT_TRUE(eventually([&] { return f.home.clock.pendingSleepers() == 1; }));
  f.home.clock.advance(platform::seconds(5));
  auto r = total.get();
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.error, "The request timed out.");
  // The peer answers 200, but a time-out discards what had arrived, so no status is reported.
  EXPECT_FALSE(r.statusCode);
  // Shows that the time-out ends the transfer itself and not only the wait for it: the peer
  // notices that its reply was given up.
  EXPECT_TRUE(peer.waitForAbandonedReplies(abandoned + 1));
}

TEST(WebhookExecutorBatch, ResultsAndStatusesComeInCompletionOrderAtTheBatchsEnd) {
  FakePeer a, b, c;
  // Live bodies let the test decide when each answer ends, and so in which order the three
  // children finish.
  auto bodyA = std::make_shared<testing::LiveBody>();
  auto bodyB = std::make_shared<testing::LiveBody>();
  auto bodyC = std::make_shared<testing::LiveBody>();
  a.on("POST", "/", Reply::live(bodyA, 200, "text/plain"));
  b.on("POST", "/", Reply::live(bodyB, 500, "text/plain"));
  c.on("POST", "/", Reply::live(bodyC, 201, "text/plain"));
  ExecutorFixture f;
  auto ha = hookTo(a.url("/"), WebhookType::outputDestination, "A");
  auto hb = hookTo(b.url("/"), WebhookType::outputDestination, "B");
  auto hc = hookTo(c.url("/"), WebhookType::outputDestination, "C");
  auto mode = f.modeWith({ha, hb, hc});

  // Which webhooks gained a status, change by change.
  std::vector<std::string> recorded;
  // The handler receives the full list at each change, so a name is noted only the first time its
  // webhook shows a status. That gives the order in which the statuses were written.
  platform::ScopedConnection watch = f.settings->webhooks.didChange().connect([&](const std::vector<Webhook>& list) {
    for (const auto& w : list)
      if (w.lastStatus && std::find(recorded.begin(), recorded.end(), w.name) == recorded.end()) recorded.push_back(w.name);
  });

  const auto start = f.home.clock.now();
  auto batch = f.loop.start(f.executor->executeOutputDestinations(mode, "in", "out", std::nullopt));
  ASSERT_TRUE(a.waitForRequests(1) && b.waitForRequests(1) && c.waitForRequests(1));  // all at once
  // Each running exchange has one total time-out asleep on the clock, so three sleepers mean that
  // all three are in flight.
  ASSERT_TRUE(eventually([&] { return f.home.clock.pendingSleepers() == 3; }));
  f.executor.reset();  // the batch keeps its executor alive

  bodyC->send("c");
  bodyC->finish();
  // A sleeper that disappears means that exchange is over. Waiting for it before releasing the
  // next body fixes the completion order, which would otherwise depend on network timing.
  ASSERT_TRUE(eventually([&] { return f.home.clock.pendingSleepers() == 2; }));
  // The two steps add up to ten seconds, well within the 60-second total limit, so moving the
  // clock does not time out the exchanges still open.
  f.home.clock.advance(std::chrono::seconds(5));
  bodyB->send("b");
  bodyB->finish();
  ASSERT_TRUE(eventually([&] { return f.home.clock.pendingSleepers() == 1; }));
  f.home.clock.advance(std::chrono::seconds(5));
  EXPECT_TRUE(recorded.empty());  // nothing is recorded before the last one ends
  bodyA->send("a");
  bodyA->finish();
  auto results = batch.get();

  ASSERT_EQ(results.size(), 3u);
  // The order is C, B, A, the reverse of the order in the mode.
  EXPECT_EQ(results[0].webhookId, hc.id);
  EXPECT_EQ(results[1].webhookId, hb.id);
  EXPECT_EQ(results[2].webhookId, ha.id);
  EXPECT_EQ(results[0].statusCode, 201);
  EXPECT_EQ(results[1].error, "HTTP 500");
  EXPECT_EQ(results[1].responseBody, "b");
  f.loop.run([] { return 0; });  // the watch ran on the loop
  EXPECT_EQ(recorded, (std::vector<std::string>{"C", "B", "A"}));
  // All three carry the batch's end, 5 + 5 seconds after the start, even though C had finished
  // before the clock first moved.
  const auto end = start + std::chrono::seconds(10);
  EXPECT_EQ(f.stored(hc.id).lastStatus, "Success");
  EXPECT_EQ(f.stored(hb.id).lastStatus, "Failed: HTTP 500");
  EXPECT_EQ(f.stored(ha.id).lastStatus, "Success");
  for (const auto& id : {ha.id, hb.id, hc.id}) EXPECT_EQ(f.stored(id).lastTriggered, end);
}

// Goes through the reasons a listed webhook is passed over, then checks what happens when one is
// deleted while its request is open.
TEST(WebhookExecutorBatch, OnlyEnabledWebhooksOfTheKindAreSentAndADeletedOneGetsNoStatus) {
  FakePeer peer;
  auto held = std::make_shared<testing::LiveBody>();
  peer.on("POST", "/held", Reply::live(held, 200, "text/plain"));
  peer.on("POST", "/ok", Reply::text(200, "ok"));
  ExecutorFixture f;
  auto disabled = hookTo(peer.url("/ok"));
  disabled.isEnabled = false;
  auto trigger = hookTo(peer.url("/ok"), WebhookType::automationTrigger);
  auto source = hookTo(peer.url("/ok"), WebhookType::contextSource);
  auto mode = f.modeWith({disabled, trigger, source});
  mode.enabledWebhookIds.push_back(platform::UUID::random());  // no longer stored

  // Nothing qualifies: one hook is switched off, two are of another kind and the last id has no
  // stored webhook.
  EXPECT_TRUE(f.deliver(mode).empty());
  PowerMode none;
  EXPECT_TRUE(f.fetch(none).empty());
  // An empty result alone would not prove that nothing was sent; the peer's count does.
  EXPECT_EQ(peer.requestCount(), 0u);
  EXPECT_FALSE(f.stored(disabled.id).lastTriggered);

  // A trigger chosen as an output action: a transient mode that holds only it.
  PowerMode transient;
  transient.name = "Mail";
  transient.enabledWebhookIds = {trigger.id};
  auto fired = f.loop.start(f.executor->executeAutomationTriggers(transient, "", "text", std::nullopt)).get();
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_TRUE(fired[0].success);
  EXPECT_EQ(f.stored(trigger.id).lastStatus, "Success");

  // The disabled one's test send goes and records nothing.
  EXPECT_TRUE(f.test(disabled).success);
  EXPECT_FALSE(f.stored(disabled.id).lastStatus);

  auto gone = hookTo(peer.url("/held"));
  auto goneMode = f.modeWith({gone});
  auto batch = f.loop.start(f.executor->executeOutputDestinations(goneMode, "in", "out", std::nullopt));
  // The trigger and the disabled hook's test send were the first two requests, so the third is the
  // held one.
  ASSERT_TRUE(peer.waitForRequests(3));
  // The deletion runs on the loop, where the executor uses the settings too, and while the reply
  // is still held, so it falls between reading the webhooks and recording their outcomes.
  f.loop.run([&] {
    f.settings->deleteWebhook(gone.id);
    return 0;
  });
  // Ends the answer without sending a byte: a 200 with an empty body is still a success.
  held->finish();
  auto results = batch.get();
  ASSERT_EQ(results.size(), 1u);  // still a result
  EXPECT_TRUE(results[0].success);
  // Recording an outcome for the deleted id must not put the webhook back into the store.
  for (const auto& w : f.settings->webhooks.get()) EXPECT_NE(w.id, gone.id);
}

TEST(WebhookExecutorBatch, TenSlowWebhooksRunTogether) {
  FakePeer peer;
  peer.on("POST", "/slow", Reply::text(200, "ok").afterDelay(std::chrono::milliseconds(300)));
  ExecutorFixture f;
  std::vector<Webhook> hooks;
  for (int i = 0; i < 10; ++i) hooks.push_back(hookTo(peer.url("/slow")));
  auto mode = f.modeWith(hooks);
  // The peer's delay passes in real time, so a real clock measures it and not the fixture's. Ten
  // delays of 300 ms make the 3 seconds that the batch has to beat.
  auto started = std::chrono::steady_clock::now();
  auto results = f.deliver(mode);
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(results.size(), 10u);
  for (const auto& r : results) EXPECT_TRUE(r.success);
  EXPECT_LT(took, std::chrono::seconds(3));  // one after another would take 3 s
}

// Two peers stand for two origins. The first redirects once to the other and once to a path of its
// own; only the second redirect may be followed.
TEST(WebhookExecutorMends, RedirectsStayOnTheirOrigin) {
  FakePeer first, second;
  second.on("POST", "/stolen", Reply::text(200, "got it"));
  first.on("POST", "/elsewhere", Reply::empty(302).withHeader("Location", second.url("/stolen")));
  // A 307 keeps the method and the body, so the follow-up is again a POST and finds the reply
  // registered for `/here`.
  first.on("POST", "/moved", Reply::empty(307).withHeader("Location", "/here"));
  first.on("POST", "/here", Reply::text(200, "followed"));
  ExecutorFixture f;
  auto away = hookTo(first.url("/elsewhere"));
  away.authType = WebhookAuthType::bearerToken;
  away.authToken = "secret";
  auto r = f.test(away);
  EXPECT_FALSE(r.success);
  // The redirect that was not followed is itself the final answer, so its own status is judged
  // and, lying outside 2xx, fails.
  EXPECT_EQ(r.statusCode, 302);
  EXPECT_EQ(r.error, "HTTP 302");
  // No request at all reached the other origin, so the bearer token did not either.
  EXPECT_EQ(second.requestCount(), 0u);

  auto same = f.test(hookTo(first.url("/moved")));
  EXPECT_TRUE(same.success);
  EXPECT_EQ(same.responseBody, "followed");
}

TEST(WebhookExecutorMends, OtherSchemesAreRefusedBeforeAnyRequest) {
  ExecutorFixture f;
  // The upper-case entry checks that the scheme is compared without regard to case.
  for (std::string url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "FILE:///etc/passwd"}) {
    SCOPED_TRACE(url);
    auto source = hookTo(url, WebhookType::contextSource);
    auto fetched = f.fetch(f.modeWith({source}));
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_FALSE(fetched[0].content);
    EXPECT_EQ(fetched[0].error, "Invalid response");
    // The batch and the test send reach the scheme check through different judges, so both are
    // expected to pass its error on unchanged.
    auto tested = f.test(source);
    EXPECT_EQ(tested.error, "Invalid response");
    EXPECT_FALSE(tested.responseBody);
  }
}

TEST(WebhookExecutorMends, BodiesAreReadUpToTheCap) {
  FakePeer peer;
  // Five times the cap. Being plain ASCII, the text stays valid UTF-8 wherever it is cut, so the
  // delivery below can still show it.
  const std::string big(5 * 1024 * 1024, 'x');
  peer.on("GET", "/big", Reply::text(200, big));
  peer.on("POST", "/big", Reply::text(200, big));
  ExecutorFixture f;
  auto source = hookTo(peer.url("/big"), WebhookType::contextSource);
  auto fetched = f.fetch(f.modeWith({source}));
  ASSERT_EQ(fetched.size(), 1u);
  // One oversized answer has two outcomes: the source gives an error and no partial text, while
  // the delivery succeeds and keeps exactly the first 1,048,576 bytes.
  EXPECT_FALSE(fetched[0].content);
  EXPECT_EQ(fetched[0].error, "Response too large");

  auto delivered = f.deliver(f.modeWith({hookTo(peer.url("/big"))}));
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_TRUE(delivered[0].success);
  ASSERT_TRUE(delivered[0].responseBody);
  EXPECT_EQ(delivered[0].responseBody->size(), WebhookExecutor::kMaximumBodyBytes);
}

TEST(WebhookExecutorMends, AHeaderThatCouldSplitTheRequestIsNeverSent) {
  FakePeer peer;
  peer.on("POST", "/out", Reply::text(200, "ok"));
  ExecutorFixture f;
  auto token = hookTo(peer.url("/out"));
  token.authType = WebhookAuthType::bearerToken;
  // One hook has the line break in the header's value, the other in its name, and the second uses
  // a bare line feed in place of the pair. Both parts of the header must be refused.
  token.authToken = "abc\r\nX-Injected: 1";
  auto name = hookTo(peer.url("/out"));
  name.authType = WebhookAuthType::apiKeyHeader;
  name.authToken = "k";
  name.authHeader = "X-Key\nHost";
  auto results = f.deliver(f.modeWith({token, name}));
  // A refused header still produces a result, so the batch ends with one record for each webhook.
  ASSERT_EQ(results.size(), 2u);
  for (const auto& r : results) {
    EXPECT_FALSE(r.success);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->find("abc"), std::string::npos);  // the token is not repeated
    EXPECT_FALSE(r.statusCode);
  }
  // The refusal comes while the request is being built, before anything goes to the peer.
  EXPECT_EQ(peer.requestCount(), 0u);
  EXPECT_TRUE(f.stored(token.id).lastStatus->starts_with("Failed: "));
}

TEST(WebhookExecutorMends, ASecretURLPathReachesNoLogLineOrStatus) {
  FakePeer peer;
  const std::string secret = "T0PS3CR3T9xyz";
  // The three hooks fail in three ways: an HTTP error, a connection reset and a connection that
  // cannot be opened. Each takes its message from a different place, so each is checked for the
  // path.
  peer.on("POST", "/hooks/catch/" + secret, Reply::text(500, "no"));
  peer.on("GET", "/hooks/catch/" + secret, Reply::resetConnection());
  ExecutorFixture f;
  auto out = hookTo(peer.url("/hooks/catch/" + secret));
  auto src = hookTo(peer.url("/hooks/catch/" + secret), WebhookType::contextSource);
  auto gone = hookTo("http://127.0.0.1:9/hooks/catch/" + secret);  // nothing listens
  auto mode = f.modeWith({out, src, gone});
  auto delivered = f.deliver(mode);
  auto fetched = f.fetch(mode);
  // The one mode lists all three hooks, and each call picks its own kind: two output destinations,
  // then one context source.
  ASSERT_EQ(delivered.size(), 2u);
  ASSERT_EQ(fetched.size(), 1u);
  // Both deliveries fail, so each has an error to look into.
  for (const auto& r : delivered) EXPECT_EQ(r.error->find(secret), std::string::npos);
  EXPECT_EQ(fetched[0].error->find(secret), std::string::npos);
  // After the two batches every stored webhook has a status, so the recorded texts are covered as
  // well as the returned ones.
  for (const auto& w : f.settings->webhooks.get()) {
    ASSERT_TRUE(w.lastStatus);
    EXPECT_EQ(w.lastStatus->find(secret), std::string::npos) << *w.lastStatus;
  }
  for (const auto& line : f.home.log.lines()) EXPECT_EQ(line.message.find(secret), std::string::npos) << line.message;
  // Looks at the log on disk in addition to the lines held in memory. The walk covers the whole
  // temporary home because the log may lie in a folder below it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(f.home.home.paths().home())) {
    // Other files are passed over: stored webhooks hold the URL itself, so finding the path there
    // would say nothing about logging.
    if (entry.path().filename() != sharedLogFileName) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find(secret), std::string::npos);
  }
}

}  // namespace
}  // namespace orvale
