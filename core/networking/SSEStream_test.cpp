/*
 * Tests the streaming path from an HTTP request to parsed events, and the event and parser classes
 * by themselves. The fixture's tests script replies on a fake peer, then mostly call read, which
 * runs a coroutine that posts a request and collects events until the stream ends, fails or is
 * dropped. The remaining tests feed strings straight to SSEEvent and SSEParser, which makes exact
 * byte counts and piece sizes easy to set.
 */
#include "core/networking/HTTPClient.h"
#include "core/networking/SSEParser.h"

#include "platform/json/JSONCoding.h"
#include "tests/support/FakePeer.h"
#include "tests/support/TestLoop.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace std::chrono_literals;
using platform::json::Json;
using testing::BodyStep;
using testing::FakePeer;
using testing::Reply;

using testing::runAsync;

struct ChatRequest {
  std::string model = "gpt";
  bool stream = true;
  // The key is camel case on purpose: the first stream test expects `max_tokens` in the body the
  // peer receives.
  Json toJSON() const { return Json{{"model", model}, {"stream", stream}, {"maxTokens", 9}}; }
};

// What a consumer saw: the events' data, and how the stream ended.
struct Outcome {
  std::vector<std::string> data;
  std::optional<TranscriptionError> transcriptionError;
  std::optional<URLError> urlError;
  bool otherError = false;
  bool failed() const { return transcriptionError || urlError || otherError; }
};

// Each test gets a fresh peer, session and client, so replies and request counts do not carry over
// between tests.
struct SSEFixture : ::testing::Test {
  FakePeer peer;
  URLSession session;
  HTTPClient client{session, platform::Clock::system(), [](const std::string&) {}};

  // Runs one request to its end and reports the result as data, so that a test can check the
  // events that came before a failure as well as the failure itself.
  Outcome read(const std::string& path, double timeout = 5, bool stopAtAnthropicDone = false) {
    return runAsync([&]() -> asio::awaitable<Outcome> {
      Outcome out;
      const HTTPHeaders headers{{"Authorization", "Bearer k"}};
      const std::string url = peer.url(path);
      const ChatRequest request;
      auto stream = co_await client.streamPost(url, request, headers, timeout);
      // Only the calls to next are inside the try block. A failure thrown by streamPost itself
      // would leave read as an exception and not show up in Outcome.
      try {
        while (auto e = co_await stream.next()) {
          out.data.push_back(e->data);
          // Leaving the loop early destroys the stream when the coroutine returns, while the reply
          // may still be open.
          if (stopAtAnthropicDone && e->isAnthropicDone()) break;
        }
      } catch (const TranscriptionError& e) {
        out.transcriptionError = e;
      } catch (const URLError& e) {
        out.urlError = e;
      } catch (...) {
        out.otherError = true;
      }
      co_return out;
    }());
  }
};

TEST_F(SSEFixture, ChatStyleStreamEndsAtDoneAndSendsTheRequestAsJSON) {
  peer.on("POST", "/v1/chat/completions",
          Reply::sse({BodyStep::chunk("data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n\n"),
                      BodyStep::chunk("data: [DONE]\n"), BodyStep::chunk("data: after-done\n")}));
  auto out = read("/v1/chat/completions");
  EXPECT_FALSE(out.failed());
  // An assertion that ends the test here, since the next line indexes data[0].
  ASSERT_EQ(out.data.size(), 1u);
  EXPECT_EQ(SSEEvent(out.data[0]).openAIContent(), "Hi");
  auto r = peer.requests().at(0);
  EXPECT_EQ(r.header("Accept"), "text/event-stream");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  // Both sides are parsed before comparing, so key order and spacing in the body do not matter.
  EXPECT_EQ(Json::parse(r.body), Json::parse(R"({"model":"gpt","stream":true,"max_tokens":9})"));
}

TEST_F(SSEFixture, EventsSplitAcrossReadsArriveIntact) {
  // "é" (C3 A9), "日" (E6 97 A5) and an emoji (F0 9F 98 80) cut between reads, CR LF line
  // ends, a "data:" line without a blank, other SSE lines, and a last line without LF.
  peer.on("POST", "/s",
          Reply::sse({BodyStep::chunk("event: delta\r\ndata: caf\xC3"), BodyStep::pause(20ms),
                      BodyStep::chunk("\xA9 \xE6\x97"), BodyStep::chunk("\xA5 \xF0\x9F"), BodyStep::pause(10ms),
                      BodyStep::chunk("\x98\x80\r"), BodyStep::chunk("\n: comment\n\ndata:[DONE]\n"),
                      BodyStep::chunk("data: {\"type\": \"message_stop\"}\r\n"), BodyStep::chunk("data: dropped")}));
  auto out = read("/s");
  EXPECT_FALSE(out.failed());
  // `data:[DONE]` lacks the blank of the six-character prefix, so it is ignored and does not end
  // the stream. The `message_stop` payload comes through as an ordinary event, because the parser
  // itself reacts only to `[DONE]`. The last piece has no LF and gives nothing.
  EXPECT_EQ(out.data, (std::vector<std::string>{"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80", "{\"type\": \"message_stop\"}"}));
}

TEST_F(SSEFixture, MessagesStyleConsumerStopsAtMessageStop) {
  peer.on("POST", "/v1/messages",
          Reply::sse({BodyStep::chunk("event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"delta\":"
                                      "{\"type\":\"text_delta\",\"text\":\"Hel\"}}\n\n"),
                      BodyStep::chunk("data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"lo\"}}\n\n"),
                      BodyStep::chunk("event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n"),
                      BodyStep::stallForever()}));
  // The peer never finishes this reply, so the consumer has to stop by itself at `message_stop`;
  // reading on would run into the time-out and make failed() true.
  auto out = read("/v1/messages", 5, true);
  EXPECT_FALSE(out.failed());
  std::string text;
  // The `message_stop` event is in the list too, but anthropicContent gives nothing for it, so
  // only "Hel" and "lo" are joined.
  for (auto& d : out.data)
    if (auto t = SSEEvent(d).anthropicContent()) text += *t;
  EXPECT_EQ(text, "Hello");
  EXPECT_TRUE(SSEEvent(out.data.back()).isAnthropicDone());
  // Dropping the stream stopped the transfer the peer was still holding open.
  EXPECT_TRUE(peer.waitForAbandonedReplies(1));
}

// Covers a refused status, a lost connection, a stall, an unusable header and an endless line. The
// cases share one peer, each with its own path or, for the header, a request count taken just
// before.
TEST_F(SSEFixture, FailuresEndTheStreamAsDescribed) {
  peer.on("POST", "/unauthorized", Reply::json(401, R"({"error":"bad key"})"));
  auto out = read("/unauthorized");
  EXPECT_TRUE(out.data.empty());
  // The message is fixed text; the "bad key" from the reply body does not appear in it.
  EXPECT_EQ(out.transcriptionError, TranscriptionError::serverError(401, "Streaming request failed"));

  // A dropped connection mid-stream: the events so far, then the transport error unchanged.
  peer.on("POST", "/dropped", Reply::sse({BodyStep::chunk("data: one\n\n"), BodyStep::pause(200ms),
                                          BodyStep::resetConnection()}));
  out = read("/dropped");
  // The event received before the reset must still be delivered; the error comes only from a later
  // call to next.
  EXPECT_EQ(out.data, std::vector<std::string>{"one"});
  ASSERT_TRUE(out.urlError);
  EXPECT_EQ(out.urlError->code(), URLError::Code::networkConnectionLost);

  // A peer that stops sending: the idle time-out ends the stream.
  peer.on("POST", "/stalled", Reply::sse({BodyStep::chunk("data: one\n\n"), BodyStep::stallForever()}));
  auto started = std::chrono::steady_clock::now();
  out = read("/stalled", 0.3);
  // The bound lies well above the 0.3 time-out to leave room for a slow machine, yet below read's
  // default of 5, so falling back to that default would be noticed.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_EQ(out.data, std::vector<std::string>{"one"});
  ASSERT_TRUE(out.urlError);
  EXPECT_EQ(out.urlError->code(), URLError::Code::timedOut);

  // A caller header with a line break: the stream ends at once and nothing is sent.
  auto before = peer.requestCount();
  // Written out instead of calling read, which sends a fixed set of headers.
  auto refused = runAsync([&]() -> asio::awaitable<bool> {
    const HTTPHeaders headers{{"X-Key", "a\r\nb"}};
    const std::string url = peer.url("/s");
    const ChatRequest request;
    auto s = co_await client.streamPost(url, request, headers, 5);
    bool refusedWithError = false;
    try {
      // The refusal is expected from the first next, not from streamPost, which stands outside the
      // try block.
      co_await s.next();
    } catch (const TranscriptionError& e) {
      refusedWithError = e.kind() == TranscriptionError::Kind::networkError;
    }
    co_return refusedWithError;
  }());
  EXPECT_TRUE(refused);
  // An unchanged count shows that the request was refused before it reached the peer.
  EXPECT_EQ(peer.requestCount(), before);

  // A line that never ends: the events before it, then the stream fails at the line limit.
  std::vector<BodyStep> endless{BodyStep::chunk("data: one\n\ndata: ")};
  // The loop runs for 0 to 16 MiB inclusive, giving 17 pieces of 1 MiB without an LF. With the six
  // bytes of "data: " the line passes the 16 MiB limit by the end of the 16th piece.
  for (std::size_t sent = 0; sent <= SSEParser::maxLineBytes; sent += 1024 * 1024)
    endless.push_back(BodyStep::chunk(std::string(1024 * 1024, 'x')));
  peer.on("POST", "/endless", Reply::sse(endless));
  out = read("/endless");
  EXPECT_EQ(out.data, std::vector<std::string>{"one"});
  ASSERT_TRUE(out.urlError);
  // The parser's lineTooLong surfaces to the consumer as this transport error.
  EXPECT_EQ(out.urlError->code(), URLError::Code::dataLengthExceedsMaximum);
}

TEST_F(SSEFixture, CancellingTheStreamStopsTheTransfer) {
  auto live = std::make_shared<testing::LiveBody>();
  peer.on("POST", "/live", Reply::live(live));
  // Sent before the client connects, so the first next has an event to return.
  live->send("data: first\n\n");
  auto got = runAsync([&]() -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> seen;
    const HTTPHeaders headers;
    const std::string url = peer.url("/live");
    const ChatRequest request;
    // The time-out of 30 is far longer than the 5 s wait below, so a close seen within that wait
    // is not the work of the time-out.
    auto stream = co_await client.streamPost(url, request, headers, 30);
    if (auto e = co_await stream.next()) seen.push_back(e->data);
    stream.cancel();
    if (auto e = co_await stream.next()) seen.push_back(e->data);  // nothing after cancel
    co_return seen;
  }());
  EXPECT_EQ(got, std::vector<std::string>{"first"});
  // The live body is never finished by the test, so the close has to come from the client's side.
  EXPECT_TRUE(live->waitForClientClose(5s));
}

TEST(SSEEventTest, ContentReadersAndEndMarkers) {
  EXPECT_EQ(SSEEvent(R"({"choices":[{"delta":{"content":"x"}}]})").openAIContent(), "x");
  // An empty string is still content and differs from nullopt.
  EXPECT_EQ(SSEEvent(R"({"choices":[{"delta":{"content":""}}]})").openAIContent(), "");
  // In order: no content key, no choices, a null content, a second choice that is not an object,
  // and two texts that are not JSON objects.
  for (const char* none : {R"({"choices":[{"delta":{"role":"assistant"}}]})", R"({"choices":[]})",
                           R"({"choices":[{"delta":{"content":null}}]})", R"({"choices":[{"delta":{"content":"x"}}, 3]})",
                           "not json", "[DONE]"})
    EXPECT_FALSE(SSEEvent(none).openAIContent()) << none;
  EXPECT_EQ(SSEEvent(R"({"type":"content_block_delta","delta":{"text":"t"}})").anthropicContent(), "t");
  // In order: another event type, a delta without text, no delta at all, and broken JSON.
  for (const char* none : {R"({"type":"message_delta","delta":{"text":"t"}})", R"({"type":"content_block_delta","delta":{}})",
                           R"({"type":"message_stop"})", "{"})
    EXPECT_FALSE(SSEEvent(none).anthropicContent()) << none;
  EXPECT_TRUE(SSEEvent(R"({"type":"message_stop"})").isAnthropicDone());
  EXPECT_TRUE(SSEEvent(R"({"type": "message_stop"})").isAnthropicDone());
  // Pins the plain text search: two blanks after the colon match neither accepted spelling.
  EXPECT_FALSE(SSEEvent(R"({"type":  "message_stop"})").isAnthropicDone());
  EXPECT_TRUE(SSEEvent("[DONE]").isOpenAIDone());
  // The marker must be the whole payload, so one trailing blank is enough to miss it.
  EXPECT_FALSE(SSEEvent("[DONE] ").isOpenAIDone());
}

TEST(SSEParserTest, InvalidUTF8IsReplacedNotDropped) {
  SSEParser p;
  // The literal is split after \xFF because `b` is a hex digit and would otherwise be read as part
  // of the escape.
  auto out = p.append("data: a\xFF" "b\n");
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].data, "a\xEF\xBF\xBD" "b");
  // The prefix takes one of the two leading blanks; the other belongs to the payload.
  out = p.append("data:  two blanks \n");
  EXPECT_EQ(out.events.at(0).data, " two blanks ");  // untrimmed
}

TEST(SSEParserTest, LinesAcrossManyPiecesAreWholeUpToTheLineLimit) {
  // A line of exactly the limit, in pieces that split its CR LF, is one event.
  SSEParser p;
  // Six prefix bytes, the payload and the CR add up to exactly maxLineBytes; the LF is not
  // counted.
  const std::string payload(SSEParser::maxLineBytes - 7, 'x');  // "data: " and CR
  std::string body = "data: first\r\ndata: " + payload + "\r\ndata: last\n";
  std::vector<SSEEvent> events;
  for (std::size_t at = 0; at < body.size(); at += 16 * 1024 + 1) {
    // substr shortens the last piece to what is left of the body.
    auto out = p.append(std::string_view(body).substr(at, 16 * 1024 + 1));
    EXPECT_FALSE(out.lineTooLong);
    for (auto& e : out.events) events.push_back(std::move(e));
  }
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].data, "first");
  EXPECT_EQ(events[1].data.size(), payload.size());
  EXPECT_EQ(events[2].data, "last");

  // One byte more, whether it arrives in one piece or in many: the parsing ends there.
  for (std::size_t piece : {SSEParser::maxLineBytes + 1, std::size_t{65536}}) {
    SSEParser q;
    // The short first line is 8 bytes. With the larger piece size, the first call therefore
    // buffers maxLineBytes - 7 of the `y` bytes, which still fits, and the 8 bytes of the second
    // call take the line one over the limit.
    const std::string tooLong = "data: a\n" + std::string(SSEParser::maxLineBytes + 1, 'y');
    bool failed = false;
    std::size_t seen = 0;
    // Stops at the first failure, because lineTooLong is set only in the Output of the call that
    // hits the limit.
    for (std::size_t at = 0; at < tooLong.size() && !failed; at += piece) {
      auto out = q.append(std::string_view(tooLong).substr(at, piece));
      seen += out.events.size();
      failed = out.lineTooLong;
    }
    EXPECT_TRUE(failed) << piece;
    // The complete line before the overlong one still gives its event.
    EXPECT_EQ(seen, 1u);
    EXPECT_TRUE(q.isDone());
    // The line is well formed, so only the finished state can keep it from giving an event.
    EXPECT_TRUE(q.append("data: later\n").events.empty());
  }
}

}  // namespace
}  // namespace orvale
