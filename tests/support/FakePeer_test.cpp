/*
 * Exercises the fake peer over real loopback sockets and checks both what it sends and what it
 * records. The HTTP cases write hand-made request bytes and compare the raw answer, so headers and
 * chunk framing stay visible. The WebSocket cases connect a blocking Beast client whose reads and
 * writes must follow the same order as the script running on the peer's thread. Routes are set
 * before the client connects, and session records are read only after waiting for the session to
 * end.
 */
#include "tests/support/FakePeer.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>

namespace orvale::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Sends raw bytes and reads until the peer closes.
std::string roundTrip(const FakePeer& peer, const std::string& request) {
  // Requests passed in carry "Connection: close", because the read below returns only when the
  // connection ends; a kept-alive connection would leave the test blocked.
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), peer.port()));
  asio::write(socket, asio::buffer(request));
  std::string out;
  boost::system::error_code ec;
  // End of file is the expected way out, so the error lands in ec instead of being thrown.
  asio::read(socket, asio::dynamic_buffer(out), ec);
  return out;
}

TEST(FakePeerTest, RecordsRequestAndParsesMultipartWithEscapedQuotes) {
  FakePeer peer;
  peer.on("POST", "/upload", Reply::json(201, R"({"ok":true})"));
  // The filename contains backslash-escaped quotes; a parser that stopped at the first inner quote
  // would return only the text before "q".
  std::string body =
      "--B\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nwhisper-1\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a \\\"q\\\".wav\"\r\n"
      "Content-Type: audio/wav\r\n\r\nRIFF\r\n--B--\r\n";
  std::string request = "POST /upload?x=1&y=a%20b HTTP/1.1\r\nHost: h\r\nConnection: close\r\n"
                        "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string answer = roundTrip(peer, request);
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix check.
  EXPECT_EQ(answer.rfind("HTTP/1.1 201 Created\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("{\"ok\":true}"), std::string::npos);

  auto recorded = peer.requests();
  ASSERT_EQ(recorded.size(), 1u);
  auto& r = recorded[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/upload");
  EXPECT_EQ(r.queryItem("y"), "a b");
  // The name was sent as "Content-Type", so the lower-case lookup also covers case-insensitive
  // matching.
  EXPECT_EQ(r.header("content-type"), "multipart/form-data; boundary=B");
  // The streamed message is evaluated only on failure, when the optional does hold a value.
  EXPECT_FALSE(r.multipartError) << *r.multipartError;
  ASSERT_EQ(r.parts.size(), 2u);
  EXPECT_EQ(r.parts[0].name, "model");
  EXPECT_EQ(r.parts[0].body, "whisper-1");
  EXPECT_EQ(r.parts[1].filename, "a \"q\".wav");
  EXPECT_EQ(r.parts[1].contentType, "audio/wav");
  EXPECT_EQ(r.parts[1].body, "RIFF");
}

TEST(FakePeerTest, MalformedMultipartIsReportedNotHidden) {
  // The three bodies fail for different reasons: no closing line, a part without
  // Content-Disposition, and a closing "--B--" without its final CRLF.
  EXPECT_THROW(parseMultipart("--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n", "B"), std::runtime_error);
  EXPECT_THROW(parseMultipart("--B\r\nX: y\r\n\r\nv\r\n--B--\r\n", "B"), std::runtime_error);
  EXPECT_THROW(parseMultipart("--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--B--", "B"), std::runtime_error);
}

TEST(FakePeerTest, ChunkedRepliesCarryTheScriptedChunksAndUnroutedGets404) {
  FakePeer peer;
  peer.on("GET", "/s", Reply::sse({BodyStep::chunk("data: a\r\n"), BodyStep::pause(5ms), BodyStep::chunk("\xC3")}));
  std::string answer = roundTrip(peer, "GET /s HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  EXPECT_NE(answer.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  // "data: a" is 7 bytes and its CRLF makes 9, hence the size line. The pause adds no chunk, and
  // the lone byte 0xC3, half of a UTF-8 character, must travel unchanged in a chunk of its own.
  EXPECT_NE(answer.find("\r\n9\r\ndata: a\r\n\r\n1\r\n\xC3\r\n0\r\n\r\n"), std::string::npos) << answer;
  EXPECT_EQ(roundTrip(peer, "GET /none HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n").rfind("HTTP/1.1 404", 0), 0u);
}

TEST(FakePeerTest, WebSocketRecordsFramesAndRunsItsScript) {
  FakePeer peer;
  WebSocketScript script;
  // The wait counts frames in total, so the binary reply and the close are held back until the
  // client has sent both "hi" and its binary frame.
  script.onOpen = {WebSocketAction::sendText("hello"), WebSocketAction::waitForFrames(2),
                   WebSocketAction::sendBinary(std::string("\x01\x02", 2)), WebSocketAction::closeWith(4001, "bye")};
  script.onFrame = [](const WebSocketFrame& f) {
    std::vector<WebSocketAction> out;
    // Binary frames get no echo, so the next message after the client's second frame can only be
    // the scripted binary one.
    if (!f.binary) out.push_back(WebSocketAction::sendText("echo:" + f.payload));
    return out;
  };
  peer.onWebSocket("/ws", script);

  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), peer.port()));
  // The decorator edits the upgrade request, so it has to be installed before the handshake.
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& req) { req.set("Authorization", "Token abc"); }));
  ws.handshake("127.0.0.1", "/ws?model=nova");
  beast::flat_buffer buf;
  ws.read(buf);
  EXPECT_EQ(beast::buffers_to_string(buf.data()), "hello");
  // Each read appends to the buffer; without this, the next comparison would see "helloecho:hi".
  buf.consume(buf.size());
  ws.text(true);
  ws.write(asio::buffer(std::string("hi")));
  ws.read(buf);
  EXPECT_EQ(beast::buffers_to_string(buf.data()), "echo:hi");
  buf.consume(buf.size());
  ws.binary(true);
  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  ws.write(asio::buffer(std::string("\x00\x01", 2)));
  ws.read(buf);
  EXPECT_FALSE(ws.got_text());
  EXPECT_EQ(beast::buffers_to_string(buf.data()), std::string("\x01\x02", 2));
  buf.consume(buf.size());
  boost::system::error_code ec;
  // The peer's close frame surfaces as an error from the read, and only then does reason() hold
  // its code.
  ws.read(buf, ec);
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(ws.reason().code, 4001);

  // The client can see the close before the peer's thread has marked the session as ended, so the
  // record is awaited. The size test comes first to guard s[0].
  ASSERT_TRUE(peer.waitForWebSockets([](auto& s) { return s.size() == 1 && s[0].ended; }));
  auto session = peer.webSocketSessions()[0];
  EXPECT_EQ(session.upgradeRequest.path, "/ws");
  EXPECT_EQ(session.upgradeRequest.queryItem("model"), "nova");
  EXPECT_EQ(session.upgradeRequest.header("authorization"), "Token abc");
  ASSERT_EQ(session.frames.size(), 2u);
  EXPECT_EQ(session.frames[0], (WebSocketFrame{false, "hi"}));
  EXPECT_EQ(session.frames[1], (WebSocketFrame{true, std::string("\x00\x01", 2)}));
}

TEST(FakePeerTest, WebSocketRecordsTheClientsCloseCode) {
  FakePeer peer;
  // With an empty script the peer just keeps reading, which leaves the closing to the client.
  peer.onWebSocket("/ws", WebSocketScript{});
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), peer.port()));
  ws.handshake("127.0.0.1", "/ws");
  ws.close(websocket::close_reason(websocket::close_code::normal, "done"));
  ASSERT_TRUE(peer.waitForWebSockets([](auto& s) { return s.size() == 1 && s[0].ended; }));
  auto session = peer.webSocketSessions()[0];
  EXPECT_EQ(session.clientCloseCode, 1000);
  EXPECT_EQ(session.clientCloseReason, "done");
}

}  // namespace
}  // namespace orvale::testing
