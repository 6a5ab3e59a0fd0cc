/*
 * Drives HTTPClient through a real URLSession against a local FakePeer, and checks both what the
 * peer received and what the caller got back. Each test registers replies by method and path, runs
 * a client call to completion with runAsync, then inspects the recorded requests, console lines
 * and clock pauses. The two cancellation tests run their own io_context instead, because they must
 * emit a signal while the call is suspended. Key conversion is tested directly as well.
 */
#include "core/networking/HTTPClient.h"

#include "core/networking/KeyConversion.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/FakePeer.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace orvale {
namespace {

using namespace std::chrono_literals;
using platform::json::Json;
using testing::BodyStep;
using testing::FakePeer;
using testing::Reply;
using Kind = TranscriptionError::Kind;

using testing::runAsync;

// Sleeps only a moment of real time and records what was asked for.
class FastClock final : public platform::Clock {
public:
  WallTime now() const override { return std::chrono::system_clock::now(); }
  MonotonicTime monotonicNow() const override { return std::chrono::steady_clock::now(); }
  // Records the requested duration but waits 1 ms on a real timer, so the caller still suspends
  // and resumes as it would in a true pause.
  asio::awaitable<void> sleepFor(Duration d) override {
    pauses.push_back(d);
    asio::steady_timer t(co_await asio::this_coro::executor);
    t.expires_after(1ms);
    co_await t.async_wait(asio::use_awaitable);
  }
  // One entry per pause, in order. Tests that make several calls clear it between them.
  std::vector<Duration> pauses;
};

struct Fixture : ::testing::Test {
  FakePeer peer;
  URLSession session;
  FastClock clock;
  std::vector<std::string> console;
  // Declared after the session, clock and console it refers to, so it is built after them and
  // destroyed before them.
  HTTPClient client{session, clock, [this](const std::string& l) { console.push_back(l); }};
  orvale::testing::TempHome home;

  std::filesystem::path writeFile(const std::string& name, const std::string& bytes) {
    auto p = home.path() / name;
    // Binary mode keeps line-end bytes as given. The temporary stream closes at the end of the
    // statement, so the file is complete when the path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
};

// Runs the callable and returns the TranscriptionError it throws. Other exception types pass
// through and fail the test; when nothing is thrown, a failure is recorded and a stand-by error
// returned so the test can go on.
template <class F>
TranscriptionError transcriptionErrorOf(F&& f) {
  try {
    f();
  } catch (const TranscriptionError& e) {
    return e;
  }
  ADD_FAILURE() << "no TranscriptionError thrown";
  return TranscriptionError(Kind::transcriptionFailed);
}

// A record as the cloud services' request and response records are written.
struct TranslateRecord {
  std::string targetLang;
  int maxTokens = 0;
  Json toJSON() const { return Json{{"targetLang", targetLang}, {"maxTokens", maxTokens}}; }
  // Both keys are required, so an answer that lacks one throws DecodingError; keys it does not
  // know are ignored.
  static TranslateRecord fromJSON(const Json& j) {
    platform::json::ObjectReader r(j);
    return {r.required<std::string>("targetLang"), r.required<int>("maxTokens")};
  }
};

TEST(KeyConversionTest, ConvertsKeysBothWaysWithTheirQuirks) {
  using KeyConversion::convertFromSnakeCase;
  using KeyConversion::convertToSnakeCase;
  // A run of capitals counts as one word: baseURL gives base_url, while in URLValue the last
  // capital starts the next word. Underscores already there are kept, at the ends too.
  const std::vector<std::pair<std::string, std::string>> toSnake = {
      {"maxTokens", "max_tokens"},   {"targetLang", "target_lang"}, {"generationConfig", "generation_config"},
      {"baseURL", "base_url"},       {"URLValue", "url_value"},     {"model", "model"},
      {"already_snake", "already_snake"}, {"_leadingKey_", "_leading_key_"}, {"", ""}};
  for (auto& [in, out] : toSnake) EXPECT_EQ(convertToSnakeCase(in), out) << in;
  // Underscores at either end survive and inner ones vanish, even doubled: a__b gives aB. A key
  // without underscores is left alone, so translatedText keeps its capital, while FOO_BAR is
  // lowered to fooBar.
  const std::vector<std::pair<std::string, std::string>> fromSnake = {
      {"max_tokens", "maxTokens"},   {"translatedText", "translatedText"}, {"target_lang", "targetLang"},
      {"_private_key_", "_privateKey_"}, {"a__b", "aB"},                  {"FOO_BAR", "fooBar"},
      {"__", "__"},                   {"single_", "single_"}};
  for (auto& [in, out] : fromSnake) EXPECT_EQ(convertFromSnakeCase(in), out) << in;
  // Conversion reaches objects nested inside arrays. Comparing parsed values leaves spacing out of
  // it.
  EXPECT_EQ(KeyConversion::toSnakeCaseKeys(Json::parse(R"({"outerKey":[{"innerKey":1}]})")),
            Json::parse(R"({"outer_key":[{"inner_key":1}]})"));
}

TEST_F(Fixture, PostSendsSnakeCaseJSONAndDecodesCamelCase) {
  peer.on("POST", "/v2/translate", Reply::json(200, R"({"target_lang":"DE","max_tokens":7,"extra":true})"));
  // The temporaries passed by reference live until the end of the full expression, and runAsync
  // finishes the call within it. The lower-case content-type checks that header names are matched
  // without regard to case.
  auto result = runAsync(client.post<TranslateRecord>(peer.url("/v2/translate"), TranslateRecord{"de", 5},
                                                      {{"Authorization", "Bearer k"}, {"content-type", "text/x"}}, 5));
  EXPECT_EQ(result.targetLang, "DE");
  EXPECT_EQ(result.maxTokens, 7);
  auto r = peer.requests().at(0);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(Json::parse(r.body), Json::parse(R"({"target_lang":"de","max_tokens":5})"));
  EXPECT_EQ(r.header("Content-Type"), "text/x");  // the caller's header replaces the client's
  EXPECT_EQ(r.header("Authorization"), "Bearer k");

  // A record that expects the key with an underscore never receives it so.
  peer.on("POST", "/raw", Reply::json(200, R"({"translatedText":"x","target_lang":"y"})"));
  auto j = runAsync(client.postJSON(peer.url("/raw"), Json::object(), {}, 5));
  EXPECT_EQ(j, Json::parse(R"({"translatedText":"x","targetLang":"y"})"));
}

TEST_F(Fixture, PostMapsStatusAndBodiesToErrors) {
  struct Case {
    Reply reply;
    TranscriptionError expected;
  };
  // An error body is carried verbatim, JSON or HTML. Bytes that are not UTF-8 become "Unknown
  // error", but an empty body stays an empty string.
  std::vector<Case> cases = {
      {Reply::json(400, R"({"error":{"message":"bad"}})"), TranscriptionError::serverError(400, R"({"error":{"message":"bad"}})")},
      {Reply::html(502, "<html>Bad Gateway</html>"), TranscriptionError::serverError(502, "<html>Bad Gateway</html>")},
      {Reply::text(500, "\xff\xfe broken"), TranscriptionError::serverError(500, "Unknown error")},
      {Reply::empty(401), TranscriptionError::serverError(401, std::string())},
  };
  for (auto& c : cases) {
    // Registering the same path again replaces its reply, so each case sees its own.
    peer.on("POST", "/x", c.reply);
    auto e = transcriptionErrorOf([&] { runAsync(client.postJSON(peer.url("/x"), Json::object(), {}, 5)); });
    EXPECT_EQ(e, c.expected) << e.what();
  }
  // After a 2xx status the transport has done its part, so a body that cannot be parsed surfaces
  // as DecodingError and not as TranscriptionError.
  peer.on("POST", "/x", Reply::empty(200));
  EXPECT_THROW(runAsync(client.postJSON(peer.url("/x"), Json::object(), {}, 5)), platform::json::DecodingError);
  // Valid JSON this time, but without maxTokens: the record's own decoding fails.
  peer.on("POST", "/x", Reply::json(200, R"({"targetLang":"de"})"));
  EXPECT_THROW(runAsync(client.post<TranslateRecord>(peer.url("/x"), TranslateRecord{}, {}, 5)),
               platform::json::DecodingError);
}

TEST_F(Fixture, TransportFailuresAreTranslated) {
  peer.on("POST", "/reset", Reply::resetConnection());
  peer.on("POST", "/stall", Reply::stalled());
  // The timeout is a parameter so that only the stalled case needs a short one.
  auto post = [&](const std::string& url, double timeout = 5) {
    return transcriptionErrorOf([&] { runAsync(client.postJSON(url, Json::object(), {}, timeout)); });
  };
  EXPECT_EQ(post(peer.url("/reset")).kind(), Kind::networkUnavailable);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(post(peer.url("/stall"), 0.3).kind(), Kind::networkTimeout);
  // The limit lies well above the 0.3 s timeout and below the default of 5 s, so it shows that the
  // given value was used.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

  unsigned short closedPort;
  {
    // The peer is destroyed at the end of this block, which leaves a port number that nothing
    // listens on.
    FakePeer gone;
    closedPort = gone.port();
  }
  EXPECT_EQ(post("http://127.0.0.1:" + std::to_string(closedPort) + "/x"),
            TranscriptionError::networkError("Could not connect to the server."));
  // The ftp address points at the live peer, so an unchanged count shows the scheme was refused
  // without contacting it.
  auto before = peer.requestCount();
  EXPECT_EQ(post("ftp://127.0.0.1:" + std::to_string(peer.port()) + "/x"),
            TranscriptionError::networkError("unsupported URL"));
  EXPECT_EQ(peer.requestCount(), before);
}

TEST_F(Fixture, DataReturnsAnyStatusAndRedirectsStayBoundedAndOnHTTP) {
  peer.on("GET", "/missing", Reply::text(404, "nope").withHeader("X-Trace", "7"));
  URLRequest request;
  request.url = peer.url("/missing?q=1");
  request.setValue("yes", "X-Test");
  // data() returns a 404 as a normal result; judging the status is left to its caller.
  auto [body, response] = runAsync(client.data(request));
  EXPECT_EQ(platform::stringFromBytes(body), "nope");
  EXPECT_EQ(response.statusCode, 404);
  EXPECT_EQ(response.value("x-trace"), "7");
  EXPECT_EQ(peer.requests().at(0).queryItem("q"), "1");
  EXPECT_EQ(peer.requests().at(0).header("X-Test"), "yes");

  // The reply redirects to its own path, so only the redirect limit can end the request.
  peer.on("GET", "/loop", Reply::empty(302).withHeader("Location", "/loop"));
  request.url = peer.url("/loop");
  EXPECT_EQ(transcriptionErrorOf([&] { runAsync(client.data(request)); }),
            TranscriptionError::networkError("too many HTTP redirects"));
  // The count includes the /missing request above, which leaves at most 11 for the loop.
  EXPECT_LE(peer.requestCount(), 12u);

  // A redirect must not lead out of HTTP to a local file.
  peer.on("GET", "/elsewhere", Reply::empty(301).withHeader("Location", "file:///etc/passwd"));
  request.url = peer.url("/elsewhere");
  EXPECT_EQ(transcriptionErrorOf([&] { runAsync(client.data(request)); }).kind(), Kind::networkError);

  // The redirect is followed, so status and URL are those of the final reply.
  peer.on("GET", "/moved", Reply::empty(307).withHeader("Location", "/missing"));
  request.url = peer.url("/moved");
  auto [movedBody, moved] = runAsync(client.data(request));
  EXPECT_EQ(moved.statusCode, 404);
  EXPECT_EQ(moved.url, peer.url("/missing"));
}

TEST_F(Fixture, HeaderInjectionIsRefusedBeforeSending) {
  peer.on("POST", "/x", Reply::json(200, "{}"));
  // Covers CRLF, NUL and a lone LF. The explicit length 3 keeps the NUL and what follows it in the
  // string.
  for (std::string value : std::vector<std::string>{"a\r\nX-Evil: 1", std::string("a\0b", 3), "a\nb"}) {
    auto e = transcriptionErrorOf(
        [&] { runAsync(client.postJSON(peer.url("/x"), Json::object(), {{"Authorization", value}}, 5)); });
    EXPECT_EQ(e, TranscriptionError::networkError("Invalid request header"));
  }
  // The value is fine here; the space makes the header name invalid.
  auto e = transcriptionErrorOf([&] { runAsync(client.postJSON(peer.url("/x"), Json::object(), {{"Bad Name", "v"}}, 5)); });
  EXPECT_EQ(e, TranscriptionError::networkError("Invalid request header"));
  // Counted over every call above, so none of them reached the peer.
  EXPECT_EQ(peer.requestCount(), 0u);
}

TEST_F(Fixture, CancellingTheCallerCancelsTheTransfer) {
  peer.on("POST", "/stall", Reply::stalled());
  asio::io_context io;
  asio::cancellation_signal signal;
  // The arguments live as long as the operation: it starts only when the loop runs.
  const std::string url = peer.url("/stall");
  const Json body = Json::object();
  const HTTPHeaders headers;
  // co_spawn only queues the coroutine. The bound slot connects the signal to it, and the future
  // carries its result or exception out of the loop.
  auto future = asio::co_spawn(io, client.postJSON(url, body, headers, 30),
                               asio::bind_cancellation_slot(signal.slot(), asio::use_future));
  asio::steady_timer poll(io);
  std::function<void()> check = [&] {
    // The signal waits until the peer has seen the request, so it hits a transfer under way and
    // not one that has yet to start.
    if (peer.requestCount() > 0) {
      signal.emit(asio::cancellation_type::terminal);
      return;
    }
    poll.expires_after(5ms);
    poll.async_wait([&](auto) { check(); });
  };
  check();
  // Returns once the spawned call has ended and no poll is pending, so the future is ready
  // afterwards.
  io.run();
  auto e = transcriptionErrorOf([&] { future.get(); });
  EXPECT_EQ(e.kind(), Kind::cancelled);
  // Besides the error to the caller, the connection must really be dropped, which the peer
  // notices.
  EXPECT_TRUE(peer.waitForAbandonedReplies(1));
}

TEST_F(Fixture, UploadSendsTheMultipartBodyByteForByte) {
  peer.on("POST", "/v1/audio/transcriptions", Reply::text(200, "hello world"));
  // Seven bytes: NUL, 0x01, 0xff and the four letters. The length is given because the string
  // starts with a NUL. The upper-case extension checks that the media type ignores case.
  auto file = writeFile("clip.M4A", std::string("\x00\x01\xffRIFF", 7));
  auto text = runAsync(client.uploadForText(peer.url("/v1/audio/transcriptions"), file, "file",
                                            {{"language", "en"}, {"model", "whisper-1"}},
                                            {{"Authorization", "Bearer sk-test"}}, 300, 10, 60, 2));
  EXPECT_EQ(text, "hello world");
  auto r = peer.requests().at(0);
  auto contentType = r.header("Content-Type").value_or("");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_EQ(contentType.rfind(prefix, 0), 0u);
  std::string boundary = contentType.substr(prefix.size());
  ASSERT_TRUE(platform::UUID::parse(boundary));
  // Parsing and printing the boundary again must give the same text, which holds only if it was in
  // canonical form.
  EXPECT_EQ(boundary, platform::UUID::parse(boundary)->uuidString());  // canonical upper case
  // The fields appear in the map's key order, and the file part comes last.
  std::string expected = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nen\r\n" +
                         "--" + boundary + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nwhisper-1\r\n" +
                         "--" + boundary +
                         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"clip.M4A\"\r\n"
                         "Content-Type: audio/m4a\r\n\r\n" +
                         std::string("\x00\x01\xffRIFF", 7) + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(r.body, expected);
  EXPECT_EQ(r.header("Authorization"), "Bearer sk-test");
  // Exactly two lines for a successful upload; "hello world" accounts for the 11 bytes.
  EXPECT_EQ(console, (std::vector<std::string>{"📤 HTTPClient: Starting upload (" + std::to_string(expected.size()) +
                                                   " bytes)...",
                                               "📥 HTTPClient: Upload complete, received 11 bytes"}));
  for (auto& line : console) EXPECT_EQ(line.find("sk-test"), std::string::npos);
}

TEST_F(Fixture, UploadPartsMediaTypesAndNames) {
  peer.on("POST", "/u", Reply::text(200, ""));
  // Empty field map: only the file part and the closing line; an empty 2xx body is empty text.
  auto file = writeFile("noext", "x");
  // Valid but empty text is a result, not an emptyResponse error.
  EXPECT_EQ(runAsync(client.uploadForText(peer.url("/u"), file, "file", {}, {}, 5, 0, 0, 0)), "");
  auto r = peer.requests().back();
  ASSERT_EQ(r.parts.size(), 1u);
  EXPECT_EQ(r.parts[0].contentType, "application/octet-stream");

  const std::vector<std::pair<std::string, std::string>> types = {
      {"a.mp3", "audio/mpeg"}, {"a.wav", "audio/wav"}, {"a.webm", "audio/webm"}, {"a.mp4", "audio/mp4"},
      {"a.ogg", "audio/ogg"},  {"a.FLAC", "audio/flac"}, {"a.m4a", "audio/m4a"}, {"a.aiff", "application/octet-stream"}};
  for (auto& [name, type] : types) EXPECT_EQ(HTTPClient::mimeType(name), type) << name;

  // Quotation marks in a file name are escaped, and the name arrives intact.
  auto quotedFile = writeFile("my \"best\" take.wav", "x");
  // The quotation marks in the field's value must arrive unescaped: only quoted parameters are
  // escaped, not content.
  runAsync(client.uploadForText(peer.url("/u"), quotedFile, "file", {{"prompt", "say \"hi\""}}, {}, 5, 0, 0, 0));
  r = peer.requests().back();
  ASSERT_FALSE(r.multipartError) << *r.multipartError;
  EXPECT_EQ(r.part("file")->filename, "my \"best\" take.wav");
  // Checks the raw bytes, since the parsed file name above no longer shows the backslashes.
  EXPECT_NE(r.body.find("filename=\"my \\\"best\\\" take.wav\""), std::string::npos);
  EXPECT_EQ(r.part("prompt")->body, "say \"hi\"");

  // CR, LF or NUL in a form field name or file name is refused; nothing is sent.
  auto before = peer.requestCount();
  // Each argument can carry the bad character in turn: the file's name, the file field's name or a
  // text field's name.
  auto refused = [&](const std::filesystem::path& f, const std::string& field, const std::map<std::string, std::string>& fields) {
    return transcriptionErrorOf([&] { runAsync(client.uploadForText(peer.url("/u"), f, field, fields, {}, 5, 0, 0, 0)); });
  };
  EXPECT_EQ(refused(file, "file\r\nX: y", {}).kind(), Kind::networkError);
  EXPECT_EQ(refused(file, "file", {{"a\nb", "v"}}).kind(), Kind::networkError);
  // The file is really created under this name, so the refusal cannot come from a missing file.
  EXPECT_EQ(refused(writeFile("evil\rname.wav", "x"), "file", {}).kind(), Kind::networkError);
  EXPECT_EQ(peer.requestCount(), before);
}

TEST_F(Fixture, UploadRetriesTimeoutsWithPausesThenThrows) {
  peer.on("POST", "/u", Reply::stalled());
  auto file = writeFile("a.wav", "RIFF");
  auto e = transcriptionErrorOf([&] { runAsync(client.uploadForText(peer.url("/u"), file, "file", {}, {}, 0.2, 0, 0, 2)); });
  EXPECT_EQ(e.kind(), Kind::networkTimeout);
  // Two retries after the first attempt make three requests.
  EXPECT_EQ(peer.requestCount(), 3u);
  // Three pauses, not two, because the last failure is also followed by one before it is thrown.
  EXPECT_EQ(clock.pauses, std::vector<platform::Clock::Duration>(3, platform::seconds(0.5)));
  std::vector<std::string> retries;
  for (auto& l : console)
    if (l.rfind("📤 Upload retry", 0) == 0) retries.push_back(l);
  // The first attempt has no retry line, so numbering starts at 1.
  EXPECT_EQ(retries, (std::vector<std::string>{"📤 Upload retry attempt 1/2", "📤 Upload retry attempt 2/2"}));
  EXPECT_THAT(console, ::testing::Contains("❌ HTTPClient: Upload failed with URLError: -1001 - The request timed out."));

  // A timeout and then success: the second attempt's answer is returned.
  peer.on("POST", "/v", orvale::testing::inOrder({Reply::stalled(), Reply::text(200, "ok")}));
  clock.pauses.clear();
  EXPECT_EQ(runAsync(client.uploadForText(peer.url("/v"), file, "file", {}, {}, 0.2, 0, 0, 2)), "ok");
  // Only the timeout is followed by a pause; the success returns at once.
  EXPECT_EQ(clock.pauses.size(), 1u);
  // Every attempt sends the same body.
  auto rs = peer.requests();
  // The last two requests are the two attempts on /v. Equal bodies imply that the boundary is the
  // same as well.
  EXPECT_EQ(rs[rs.size() - 1].body, rs[rs.size() - 2].body);

  // No retries: one attempt and still one pause before the failure is thrown.
  clock.pauses.clear();
  auto before = peer.requestCount();
  EXPECT_EQ(transcriptionErrorOf([&] { runAsync(client.uploadForText(peer.url("/u"), file, "file", {}, {}, 0.2, 0, 0, 0)); })
                .kind(),
            Kind::networkTimeout);
  EXPECT_EQ(peer.requestCount() - before, 1u);
  EXPECT_EQ(clock.pauses.size(), 1u);
}

// Sleeps until cancelled.
class StuckClock final : public platform::Clock {
public:
  WallTime now() const override { return std::chrono::system_clock::now(); }
  MonotonicTime monotonicNow() const override { return std::chrono::steady_clock::now(); }
  // Counts the sleeper before suspending, so a test can tell that the pause has begun. The hour is
  // far longer than a test runs, so in practice only cancellation ends it.
  asio::awaitable<void> sleepFor(Duration) override {
    ++sleepers;
    asio::steady_timer t(co_await asio::this_coro::executor);
    t.expires_after(std::chrono::hours(1));
    co_await t.async_wait(asio::use_awaitable);
  }
  std::atomic<int> sleepers{0};
};

TEST_F(Fixture, CancellingDuringARetryPauseEndsWithCancelled) {
  StuckClock stuck;
  // A client of its own, because the fixture's is bound to the clock whose pauses end by
  // themselves.
  HTTPClient stuckClient(session, stuck, [](const std::string&) {});
  peer.on("POST", "/u", Reply::stalled());
  // Named variables, not temporaries: the coroutine takes them by reference and runs only inside
  // io.run().
  const auto file = writeFile("a.wav", "RIFF");
  const std::string url = peer.url("/u");
  const std::string field = "file";
  const std::map<std::string, std::string> fields;
  const HTTPHeaders headers;
  asio::io_context io;
  asio::cancellation_signal signal;
  auto future = asio::co_spawn(io, stuckClient.uploadForText(url, file, field, fields, headers, 0.2, 0, 0, 2),
                               asio::bind_cancellation_slot(signal.slot(), asio::use_future));
  asio::steady_timer poll(io);
  std::function<void()> check = [&] {
    // Waits for the pause to begin, which happens after the first attempt has timed out at 0.2 s.
    if (stuck.sleepers > 0) {
      signal.emit(asio::cancellation_type::terminal);
      return;
    }
    poll.expires_after(5ms);
    poll.async_wait([&](auto) { check(); });
  };
  check();
  io.run();
  // The result is cancelled and not the earlier timeout: the interrupted pause is swallowed, and
  // the next round finds the cancellation and throws.
  EXPECT_EQ(transcriptionErrorOf([&] { future.get(); }).kind(), Kind::cancelled);
  // That next round stops before it sends anything, so the peer sees the first attempt only.
  EXPECT_EQ(peer.requestCount(), 1u);
}

// A provider that echoes the key it refuses: the error carries the request's credential masked,
// a short one only where it stands as a word, so the rest of the reply stays readable.
TEST_F(Fixture, AnErrorReplyDoesNotCarryTheRequestsCredential) {
  auto file = writeFile("a.wav", "RIFF");
  // The short key k1 is masked as a word while k10 stays; the long key is masked even inside a
  // longer word. In the Token case only what follows the scheme is masked, and the Content-Type
  // value stays.
  struct Case {
    HTTPHeaders headers;
    std::string body, expected;
  } cases[] = {
      {{{"Authorization", "Bearer k1"}}, "Incorrect API key provided: k1. Keys like k10 differ.",
       "Incorrect API key provided: ***. Keys like k10 differ."},
      {{{"x-goog-api-key", "abc"}}, "API key not valid: abc (abcd is another)", "API key not valid: *** (abcd is another)"},
      {{{"xi-api-key", "a-long-enough-key"}}, "bad key xa-long-enough-keyx", "bad key x***x"},
      {{{"Authorization", "Token dg"}, {"Content-Type", "audio/wav"}}, "dg: audio/wav refused", "***: audio/wav refused"},
      {{{"Content-Type", "text"}}, "text is fine", "text is fine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    peer.on("POST", "/x", Reply::text(401, c.body));
    auto e = transcriptionErrorOf([&] { runAsync(client.postJSON(peer.url("/x"), Json::object(), c.headers, 5)); });
    EXPECT_EQ(e, TranscriptionError::serverError(401, c.expected)) << e.what();
    // The same reply through the upload path, which must mask just as the JSON path does.
    peer.on("POST", "/u", Reply::text(401, c.body));
    e = transcriptionErrorOf([&] { runAsync(client.uploadForText(peer.url("/u"), file, "file", {}, c.headers, 5, 0, 0, 0)); });
    EXPECT_EQ(e, TranscriptionError::serverError(401, c.expected)) << e.what();
  }
}

TEST_F(Fixture, UploadFailuresThatAreNotRetried) {
  auto file = writeFile("a.wav", "RIFF");
  struct Case {
    Reply reply;
    TranscriptionError expected;
  };
  // The same invalid bytes give different errors by status: "Unknown error" within a 503,
  // emptyResponse within a 200.
  std::vector<Case> cases = {
      {Reply::text(404, "not here"), TranscriptionError::serverError(404, "not here")},
      {Reply::text(503, "\xc3\x28"), TranscriptionError::serverError(503, "Unknown error")},
      {Reply::text(200, "\xc3\x28"), TranscriptionError(Kind::emptyResponse)},
      {Reply::resetConnection(), TranscriptionError(Kind::networkUnavailable)},
  };
  for (auto& c : cases) {
    peer.on("POST", "/u", c.reply);
    auto before = peer.requestCount();
    clock.pauses.clear();
    // Two retries are allowed on purpose, so a single request shows that the failure's kind ended
    // the call and not a used-up count.
    auto e = transcriptionErrorOf([&] { runAsync(client.uploadForText(peer.url("/u"), file, "file", {}, {}, 5, 0, 0, 2)); });
    EXPECT_EQ(e, c.expected) << e.what();
    // (curl itself may resend once when a reused connection turns out closed.)
    if (c.reply.mode != Reply::Mode::reset) {
      EXPECT_EQ(peer.requestCount() - before, 1u);
    }
    // A retry would have paused first, so the empty list also covers the reset case, whose
    // requests are not counted.
    EXPECT_TRUE(clock.pauses.empty());
  }
  // A file that cannot be read: the file error, nothing sent.
  auto before = peer.requestCount();
  EXPECT_THROW(runAsync(client.uploadForText(peer.url("/u"), home.path() / "missing.wav", "file", {}, {}, 5, 0, 0, 2)),
               std::filesystem::filesystem_error);
  // The file is read before the first attempt, so a missing one leaves the peer's count unchanged.
  EXPECT_EQ(peer.requestCount(), before);
}

}  // namespace
}  // namespace orvale
