// The session against broken and hostile peers: redirects to another server, bodies too
// large or cut off, and response heads that trickle in.

#include "core/networking/HTTPClient.h"
#include "core/networking/URLSession.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/FakePeer.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace orvale {
namespace {

using namespace std::chrono_literals;
using testing::BodyStep;
using testing::FakePeer;
using testing::Reply;
using testing::runAsync;
using Kind = TranscriptionError::Kind;

URLError urlErrorOf(URLSession& session, const URLRequest& request) {
  try {
    runAsync(session.data(request));
  } catch (const URLError& e) {
    return e;
  }
  ADD_FAILURE() << "no URLError thrown";
  return URLError(URLError::Code::unknown, "");
}

URLRequest keyedPost(const std::string& url) {
  URLRequest request;
  request.url = url;
  request.httpMethod = "POST";
  request.setValue("secret-key-value", "x-api-key");
  request.setValue("Bearer secret-token", "Authorization");
  request.httpBody = platform::bytesFromString("the user's own words");
  return request;
}

// Peer `first` redirects; `second`, on another port, records whatever reaches it.
struct RedirectTest : ::testing::Test {
  FakePeer first;
  FakePeer second;
  URLSession session;
  void SetUp() override { second.on("POST", "/collect", Reply::text(200, "collected")); }
};

TEST_F(RedirectTest, ARedirectToAnotherServerIsNotFollowedAndNothingReachesIt) {
  for (int status : {301, 302, 303, 307, 308}) {
    first.on("POST", "/v1/audio", Reply::empty(status).withHeader("Location", second.url("/collect")));
    auto [body, response] = runAsync(session.data(keyedPost(first.url("/v1/audio"))));
    EXPECT_EQ(response.statusCode, status) << "the redirect itself is the answer";
    EXPECT_EQ(response.url, first.url("/v1/audio"));
    EXPECT_TRUE(body.empty());
  }
  // The same for a stream and for the JSON client, which report it as the service's error.
  first.on("POST", "/v1/chat", Reply::empty(307).withHeader("Location", second.url("/collect")));
  auto [head, stream] = runAsync(session.bytes(keyedPost(first.url("/v1/chat"))));
  EXPECT_EQ(head.statusCode, 307);
  HTTPClient client(session);
  try {
    runAsync(client.postJSON(first.url("/v1/chat"), platform::json::Json::object(), {{"xi-api-key", "k"}}, 5));
    ADD_FAILURE() << "a redirect elsewhere passed as success";
  } catch (const TranscriptionError& e) {
    EXPECT_EQ(e.kind(), Kind::serverError);
    EXPECT_EQ(e.statusCode(), 307);
  }
  EXPECT_EQ(second.requestCount(), 0u) << "no key and no body may reach the other server";
}

TEST_F(RedirectTest, ARedirectToAnotherPortOrSchemeOfTheSameHostIsAnotherServer) {
  // Same host name, other port: the second peer; same port, other scheme.
  first.on("POST", "/a", Reply::empty(307).withHeader("Location", second.url("/collect")));
  first.on("POST", "/b", Reply::empty(307).withHeader("Location", "https://127.0.0.1:" + std::to_string(first.port()) + "/b"));
  first.on("POST", "/c", Reply::empty(307).withHeader("Location", "http://localhost:" + std::to_string(first.port()) + "/c"));
  for (const char* path : {"/a", "/b", "/c"}) {
    auto [body, response] = runAsync(session.data(keyedPost(first.url(path))));
    EXPECT_EQ(response.statusCode, 307) << path;
  }
  EXPECT_EQ(first.requestCount(), 3u);
  EXPECT_EQ(second.requestCount(), 0u);
}

TEST_F(RedirectTest, ARedirectWithinTheSameServerIsFollowedWithTheCallersHeadersAndBody) {
  first.on("POST", "/old", Reply::empty(308).withHeader("Location", "/new"));
  first.on("POST", "/new", Reply::json(200, R"({"ok":true})"));
  auto [body, response] = runAsync(session.data(keyedPost(first.url("/old"))));
  EXPECT_EQ(response.statusCode, 200);
  EXPECT_EQ(response.url, first.url("/new"));
  auto requests = first.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/new");
  EXPECT_EQ(requests[1].header("x-api-key"), "secret-key-value");
  EXPECT_EQ(requests[1].body, "the user's own words");
}

struct BodyLimitTest : ::testing::Test {
  FakePeer peer;
  URLSession session;
};

TEST_F(BodyLimitTest, ABodyBeyondTheRequestsLimitFailsClearlyAnnouncedOrNot) {
  // Announced as 2 GiB: refused from the head.
  peer.on("GET", "/announced",
          Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n" + std::string(4096, 'x')));
  // Not announced: refused once more than the limit has come.
  std::vector<BodyStep> chunks(40, BodyStep::chunk(std::string(64 * 1024, 'y')));
  peer.on("GET", "/chunked", Reply::chunks(200, chunks));
  for (const char* path : {"/announced", "/chunked"}) {
    URLRequest request;
    request.url = peer.url(path);
    request.maximumResponseBytes = 1024 * 1024;
    auto error = urlErrorOf(session, request);
    EXPECT_EQ(error.code(), URLError::Code::dataLengthExceedsMaximum) << path << ": " << error.localizedDescription();
  }
  // Just within the limit is fine.
  URLRequest request;
  request.url = peer.url("/chunked");
  request.maximumResponseBytes = 40 * 64 * 1024;
  EXPECT_EQ(runAsync(session.data(request)).first.size(), 40u * 64 * 1024);
}

TEST_F(BodyLimitTest, JSONRequestsHaveTheirNamedLimitAndACutOffBodyIsReportedAsSuch) {
  HTTPClient client(session);
  peer.on("POST", "/huge",
          Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(HTTPClient::maxJSONResponseBytes + 1) + "\r\n\r\n{"));
  peer.on("POST", "/cut", Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"text\":\"half"));
  auto errorOf = [&](const char* path) {
    try {
      runAsync(client.postJSON(peer.url(path), platform::json::Json::object(), {}, 5));
    } catch (const TranscriptionError& e) {
      return e;
    }
    ADD_FAILURE() << path << " passed";
    return TranscriptionError(Kind::transcriptionFailed);
  };
  auto huge = errorOf("/huge");
  EXPECT_EQ(huge.kind(), Kind::networkError);
  EXPECT_NE(huge.text().find("larger"), std::string::npos) << huge.text();
  auto cut = errorOf("/cut");
  EXPECT_EQ(cut.kind(), Kind::networkError) << "not \"No internet connection\"";
  EXPECT_NE(cut.text().find("before the whole response"), std::string::npos) << cut.text();
}

TEST(URLSessionIdleTimeOut, BytesOfATricklingHeadKeepTheExchangeAlive) {
  FakePeer peer;
  URLSession session;
  // No piece completes a header line within the 1 s idle time, but bytes come every 400 ms.
  std::vector<BodyStep> steps;
  for (const char* piece : {"HTT", "P/1.1 2", "00 O", "K\r\nConte", "nt-Length: 2\r", "\n\r\nok"}) {
    steps.push_back(BodyStep::chunk(piece));
    steps.push_back(BodyStep::pause(400ms));
  }
  peer.on("GET", "/slow", Reply::rawSteps(steps));
  URLRequest request;
  request.url = peer.url("/slow");
  request.timeoutInterval = 1;
  auto [body, response] = runAsync(session.data(request));
  EXPECT_EQ(response.statusCode, 200);
  EXPECT_EQ(platform::stringFromBytes(body), "ok");

  // Silence still times out.
  peer.on("GET", "/silent", Reply::rawSteps({BodyStep::chunk("HTTP/1.1 200 OK\r\n"), BodyStep::pause(3000ms)}));
  request.url = peer.url("/silent");
  EXPECT_EQ(urlErrorOf(session, request).code(), URLError::Code::timedOut);
}

// A body that arrives faster than its reader takes it is held to a bound: the transfer waits
// for the reader (taking nothing more from the connection) and goes on as the reader catches
// up, every byte in order. A chunked body that states no size is held the same way.
TEST(URLSessionStream, ABodyFasterThanItsReaderWaitsForIt) {
  FakePeer peer;
  URLSession session;
  auto body = std::make_shared<testing::LiveBody>();
  peer.on("GET", "/model", [body](const testing::RecordedRequest&) { return Reply::live(body, 200, "application/octet-stream"); });
  URLRequest request;
  request.url = peer.url("/model");
  auto [head, stream] = runAsync(session.bytes(request));
  ASSERT_EQ(head.statusCode, 200);
  EXPECT_FALSE(head.value("Content-Length"));
  constexpr std::size_t kPiece = 1 << 20, kPieces = 24;
  auto piece = [](std::size_t i) { return std::string(kPiece, static_cast<char>('a' + i % 26)); };
  for (std::size_t i = 0; i < kPieces; ++i) body->send(piece(i));
  body->finish();
  // Nothing is read: the stream fills to its bound and the transfer waits there.
  for (int i = 0; i < 1000 && !stream->isWaitingForReader() && stream->bufferedBytes() < kPiece * kPieces; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(stream->isWaitingForReader());
  const std::size_t bound = ByteStream::kBufferedBytes + 64 * 1024;  // the bound and one write of the transfer
  EXPECT_LE(stream->bufferedBytes(), bound);

  std::string received;
  std::size_t most = 0;
  while (auto next = runAsync(stream->next())) {
    received += *next;
    most = std::max(most, stream->bufferedBytes());
  }
  EXPECT_LE(most, bound);
  ASSERT_EQ(received.size(), kPiece * kPieces);
  for (std::size_t i = 0; i < kPieces; ++i) EXPECT_EQ(received.compare(i * kPiece, kPiece, piece(i)), 0) << "piece " << i;
}

}  // namespace
}  // namespace orvale
