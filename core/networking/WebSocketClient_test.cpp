/*
 * Exercises the WebSocket client end to end against a local scripted peer: message order, closing,
 * refused and stalled upgrades, resets, and input refused before connecting. A test scripts the
 * peer for a path, opens the client on the test loop and compares what the peer recorded with what
 * the owner's events logged. Those events run on the loop while assertions run on the test thread,
 * so the log is locked and results are awaited before they are read. The open time-out follows a
 * manual clock, which moves when a test advances it.
 */
#include "core/networking/WebSocketClient.h"

#include "platform/Mutex.h"
#include "tests/support/FakePeer.h"
#include "tests/support/TestLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


namespace orvale {
namespace {

testing::WebSocketScript opening(std::vector<testing::WebSocketAction> actions) {
  testing::WebSocketScript script;
  script.onOpen = std::move(actions);
  return script;
}

using namespace std::chrono_literals;
using testing::FakePeer;
using testing::WebSocketAction;
using testing::WebSocketFrame;
using testing::WebSocketScript;
using testing::eventually;
using WebSocketKind = WebSocketError::Kind;

// Everything the client handed to its owner, in order, readable from the test thread.
struct Received {
  // Mutable so that the const readers can lock it.
  mutable platform::Mutex mutex;
  std::vector<std::string> log ORVALE_GUARDED_BY(mutex);

  // Flattens each event to one prefixed line, so a single list comparison checks kind, content and
  // order together. The drop message is discarded, which keeps the tests independent of its
  // wording.
  WebSocketClient::Events events() {
    return {
        [this](std::string t) { add("text:" + t); },
        [this](platform::Bytes b) { add("binary:" + std::string(b.begin(), b.end())); },
        [this](int code, std::string reason) { add("close:" + std::to_string(code) + ":" + reason); },
        [this](std::string) { add("drop"); },
    };
  }
  void add(std::string line) {
    platform::MutexLock lock(mutex);
    log.push_back(std::move(line));
  }
  // Returns a copy, so matchers work on a stable snapshot without holding the lock.
  std::vector<std::string> lines() const {
    platform::MutexLock lock(mutex);
    return log;
  }
  // Succeeds on n or more lines; the tests that need an exact count compare the whole log
  // afterwards.
  bool waitForCount(std::size_t n) const {
    return eventually([&] { return lines().size() >= n; });
  }
};

struct WebSocketClientTest : ::testing::Test {
  // The clock outlives the loop: coroutines still on the loop at the end may touch it.
  platform::ManualClock clock;
  testing::TestLoop loop;
  FakePeer peer;
  Received received;
  // Built from `loop` and `clock`, so it must stay declared after both: members are initialised in
  // declaration order.
  std::shared_ptr<WebSocketClient> client = WebSocketClient::make(loop.executor(), clock);

  // Blocks the test thread until the upgrade ends; `get` rethrows a WebSocketError from the
  // coroutine here.
  void open(const std::string& path, WebSocketClient::Headers headers = {}) {
    loop.start(client->open(peer.webSocketURL(path), std::move(headers), received.events())).get();
  }

  WebSocketError openFailure(const std::string& url, WebSocketClient::Headers headers = {}) {
    try {
      open(url, std::move(headers));
    } catch (const WebSocketError& e) {
      return e;
    }
    // Records a failure without leaving the function, so a placeholder error still has to be
    // returned.
    ADD_FAILURE() << "open did not fail";
    return WebSocketError(WebSocketKind::invalidRequest, "");
  }

  // Takes a complete URL rather than a path on `peer`, for addresses where that peer is not
  // listening.
  WebSocketError openURLFailure(const std::string& url, WebSocketClient::Headers headers = {}) {
    try {
      loop.start(client->open(url, std::move(headers), received.events())).get();
    } catch (const WebSocketError& e) {
      return e;
    }
    ADD_FAILURE() << "open did not fail";
    return WebSocketError(WebSocketKind::invalidRequest, "");
  }
};

TEST_F(WebSocketClientTest, SendsHeadersAndMessagesInOrderAndDeliversReplies) {
  WebSocketScript script;
  // Answers in the same frame kind it received, so the replies show both the kind and the order of
  // what was sent.
  script.onFrame = [](const WebSocketFrame& f) {
    return std::vector{f.binary ? WebSocketAction::sendBinary("echo " + f.payload)
                                : WebSocketAction::sendText("echo " + f.payload)};
  };
  peer.onWebSocket("/v1/live", script);
  open("/v1/live?rate=16000&lang=en", {{"Authorization", "Token secret"}, {"X-Extra", "1"}});
  EXPECT_TRUE(client->isOpen());

  client->sendText("one");
  client->sendBinary(platform::Bytes{0x00, 0x01, 0xff});
  client->sendText("three");
  ASSERT_TRUE(received.waitForCount(3));

  // The explicit length keeps the zero byte, which would otherwise end the literal: 7 for
  // "binary:", 5 for "echo " and 3 payload bytes make 15.
  EXPECT_THAT(received.lines(), ::testing::ElementsAre("text:echo one", std::string("binary:echo \0\x01\xff", 15),
                                                       "text:echo three"));
  auto sessions = peer.webSocketSessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_THAT(sessions[0].frames,
              ::testing::ElementsAre(WebSocketFrame{false, "one"}, WebSocketFrame{true, std::string("\0\x01\xff", 3)},
                                     WebSocketFrame{false, "three"}));
  auto& upgrade = sessions[0].upgradeRequest;
  EXPECT_EQ(upgrade.path, "/v1/live");
  EXPECT_EQ(upgrade.queryItem("rate"), "16000");
  EXPECT_EQ(upgrade.header("Authorization"), "Token secret");
  EXPECT_EQ(upgrade.header("X-Extra"), "1");
  EXPECT_EQ(upgrade.header("Host"), "127.0.0.1:" + std::to_string(peer.port()));
}

TEST_F(WebSocketClientTest, ThePeersCloseReachesTheOwnerWithItsCodeAndReason) {
  peer.onWebSocket("/ws", opening({WebSocketAction::sendText("last"), WebSocketAction::closeWith(4001, "session over")}));
  open("/ws");
  ASSERT_TRUE(received.waitForCount(2));
  EXPECT_THAT(received.lines(), ::testing::ElementsAre("text:last", "close:4001:session over"));
  // Polled, so the test does not depend on whether the flag changes before or after the close
  // event is delivered.
  EXPECT_TRUE(eventually([&] { return !client->isOpen(); }));
}

TEST_F(WebSocketClientTest, CloseSendsTheGivenCodeAfterTheQueuedMessages) {
  peer.onWebSocket("/ws", {});
  open("/ws");
  client->sendText("{\"type\":\"CloseStream\"}");
  client->close(1001, "going away");
  client->sendText("after close");  // dropped: nothing follows a close
  // Waits for the session to end before reading its frames; a message wrongly sent after the close
  // would then be among them.
  ASSERT_TRUE(peer.waitForWebSockets([](auto& s) { return s.size() == 1 && s[0].ended; }));
  auto session = peer.webSocketSessions()[0];
  EXPECT_THAT(session.frames, ::testing::ElementsAre(WebSocketFrame{false, "{\"type\":\"CloseStream\"}"}));
  EXPECT_EQ(session.clientCloseCode, 1001);
  EXPECT_EQ(session.clientCloseReason, "going away");
  ASSERT_TRUE(received.waitForCount(1));
  // Checks the code this side sent and leaves the reason open.
  EXPECT_THAT(received.lines()[0], ::testing::StartsWith("close:1001:"));
  EXPECT_FALSE(client->isOpen());
}

TEST_F(WebSocketClientTest, ARefusedUpgradeCarriesItsStatusAndBody) {
  WebSocketScript script;
  script.rejectWithStatus = 401;
  script.rejectBody = R"({"err_code":"INVALID_AUTH","err_msg":"Invalid credentials."})";
  peer.onWebSocket("/ws", script);
  auto error = openFailure("/ws");
  EXPECT_EQ(error.kind(), WebSocketKind::upgradeRejected);
  EXPECT_EQ(error.statusCode(), 401);
  EXPECT_EQ(error.body(), *script.rejectBody);
  EXPECT_FALSE(client->isOpen());
}

TEST_F(WebSocketClientTest, AStalledUpgradeTimesOutOnTheClientsClock) {
  WebSocketScript script;
  script.stallUpgrade = true;
  peer.onWebSocket("/ws", script);
  // Started directly rather than through the fixture's `open`, which would block while the clock
  // still has to be moved.
  auto future = loop.start(client->open(peer.webSocketURL("/ws"), {}, received.events(), platform::seconds(10)));
  ASSERT_TRUE(peer.waitForRequests(1));
  // The time-out must already be sleeping on the clock before it advances; otherwise its 10
  // seconds could start counting from the later time and never run out.
  ASSERT_TRUE(eventually([&] { return clock.pendingSleepers() == 1; }));
  clock.advance(platform::seconds(9));
  // At 9 of 10 seconds the open must still be pending; the 50ms is real time, giving the loop a
  // chance to finish wrongly. One more second reaches the limit.
  EXPECT_EQ(future.wait_for(50ms), std::future_status::timeout);
  clock.advance(platform::seconds(1));
  try {
    future.get();
    ADD_FAILURE() << "open did not fail";
  } catch (const WebSocketError& e) {
    EXPECT_EQ(e.kind(), WebSocketKind::timedOut);
  }
  // Timing out must also give up the connection, which the peer notices as a reply nobody waits
  // for.
  EXPECT_TRUE(peer.waitForAbandonedReplies(1));
}

TEST_F(WebSocketClientTest, APeerResetIsADropNotAClose) {
  // The pause lets the client read the text first, since a TCP reset can discard data that has not
  // been read yet.
  peer.onWebSocket("/ws", opening({WebSocketAction::sendText("hi"), WebSocketAction::pause(50ms), WebSocketAction::resetConnection()}));
  open("/ws");
  ASSERT_TRUE(received.waitForCount(2));
  EXPECT_THAT(received.lines(), ::testing::ElementsAre("text:hi", "drop"));
  EXPECT_FALSE(client->isOpen());
}

TEST_F(WebSocketClientTest, RefusesBadURLsAndHeadersBeforeConnecting) {
  struct Case {
    std::string url;
    WebSocketClient::Headers headers;
  };
  // Points at the live peer, so a bad request that did get through would show up in its request
  // count.
  std::string base = "ws://127.0.0.1:" + std::to_string(peer.port());
  // In order: wrong scheme, missing host, a space in the path, a line break in the URL, a line
  // break in a header value, a space in a header name, and a lone line feed in a value.
  std::vector<Case> cases = {
      {"http://127.0.0.1/ws", {}},
      {"ws://", {}},
      {base + "/ws path", {}},
      {base + "/ws\r\nX-Injected: 1", {}},
      {base + "/ws", {{"Authorization", "Token a\r\nX-Injected: 1"}}},
      {base + "/ws", {{"Bad Name", "v"}}},
      {base + "/ws", {{"X-Key", std::string("a\nb")}}},
  };
  for (auto& c : cases) {
    // A client is opened once, so each case needs its own.
    auto fresh = WebSocketClient::make(loop.executor(), clock);
    try {
      loop.start(fresh->open(c.url, c.headers, received.events())).get();
      ADD_FAILURE() << c.url << " was accepted";
    } catch (const WebSocketError& e) {
      EXPECT_EQ(e.kind(), WebSocketKind::invalidRequest) << c.url;
    }
  }
  EXPECT_EQ(peer.requestCount(), 0u);
}

TEST_F(WebSocketClientTest, ConnectionFailuresAreReportedAsSuch) {
  // Nothing listens on the port once a peer is gone; a TLS handshake with a plain peer fails.
  unsigned short port;
  {
    // Scoped so that the peer is destroyed before the connection attempt, leaving a port number
    // that was just in use.
    FakePeer gone;
    port = gone.port();
  }
  EXPECT_EQ(openURLFailure("ws://127.0.0.1:" + std::to_string(port) + "/ws").kind(), WebSocketKind::connectionFailed);
  peer.onWebSocket("/ws", {});
  // The fixture's client was used up by the attempt above.
  auto tlsClient = WebSocketClient::make(loop.executor(), clock);
  try {
    loop.start(tlsClient->open("wss://127.0.0.1:" + std::to_string(peer.port()) + "/ws", {}, received.events()))
        .get();
    ADD_FAILURE() << "TLS to a plain peer was accepted";
  } catch (const WebSocketError& e) {
    EXPECT_EQ(e.kind(), WebSocketKind::connectionFailed);
    // Tells a failed handshake apart from a refused TCP connection, which has the same kind.
    EXPECT_THAT(e.message(), ::testing::HasSubstr("TLS"));
  }
}

}  // namespace
}  // namespace orvale
