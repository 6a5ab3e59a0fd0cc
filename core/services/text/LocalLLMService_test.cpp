/*
 * Checks the local-server formatter for both protocols, Ollama's own chat and the chat-completion
 * API, against a scripted peer. Most tests register one or more replies, call format or
 * formatStreaming, and compare the text, pieces, error or recorded requests. readAll drains a
 * stream and returns its pieces together with an error if there was one. The drop test differs: it
 * keeps a live reply open and lets go of the stream early.
 */
#include "core/services/text/LocalLLMService.h"

#include "core/services/text/TextServiceTestSupport.h"
#include "tests/support/ProviderPeers.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using testing::BodyStep;
using testing::Json;
using testing::LiveBody;
using testing::Reply;

// Fixes the model and timeout for the tests; streaming is on unless a test turns it off.
LocalProviderConfig config(LocalProviderType type, std::string baseURL, std::optional<std::string> token = {},
                           bool streaming = true) {
  return LocalProviderConfig::make(type, std::move(baseURL), std::move(token), std::string("llama3.2"), streaming, 10);
}

std::string ollamaLine(const std::string& content, bool done = false) {
  // dump() writes one line and escapes line feeds inside the content, so the one added at the end
  // is the only separator the reader sees.
  return Json{{"model", "llama3.2"}, {"message", {{"role", "assistant"}, {"content", content}}}, {"done", done}}.dump() +
         "\n";
}

struct LocalLLMTest : testing::TextServiceFixture {
  // The extra slash is deliberate: if it were not trimmed, the path would be "//api/chat" and the
  // replies registered for "/api/chat" would not match.
  LocalLLMService ollama{config(LocalProviderType::ollama, peer.baseURL() + "/"), session};
};

TEST(LocalLLMServiceBasics, EndpointModelAndStreamingFollowTheConfiguration) {
  // An empty address and no model make both fall back to the defaults of the server kind.
  LocalLLMService ollama(LocalProviderConfig::make(LocalProviderType::ollama, "", std::nullopt, std::nullopt, false, 10));
  EXPECT_EQ(ollama.endpoint(), std::string(defaultURL(LocalProviderType::ollama)) + "/api/chat");
  EXPECT_EQ(ollama.model(), defaultModel(LocalProviderType::ollama));
  EXPECT_FALSE(ollama.supportsStreaming());
  EXPECT_EQ(ollama.providerId(), AIProvider::local);
  // Two trailing slashes must both go, and a configured model must win over the default.
  LocalLLMService lm(config(LocalProviderType::lmStudio, "http://10.0.0.2:1234//"));
  EXPECT_EQ(lm.endpoint(), "http://10.0.0.2:1234/v1/chat/completions");
  EXPECT_EQ(lm.model(), "llama3.2");
  EXPECT_TRUE(lm.supportsStreaming());
}

TEST_F(LocalLLMTest, OllamaNativeChatWholeAndStreamed) {
  // The replies are used in order, so the whole-reply call must come before the streaming one.
  peer.on("POST", "/api/chat",
          testing::inOrder({Reply::json(200, R"({"model":"llama3.2","created_at":"2024-01-01T00:00:00Z",
                              "message":{"role":"assistant","content":"Hello."},"done":true,"done_reason":"stop"})"),
                            Reply::chunks(200,
                                          {BodyStep::chunk(ollamaLine("Hel")),
                                           // a line split across two reads
                                           BodyStep::chunk(ollamaLine("lo").substr(0, 10)),
                                           BodyStep::chunk(ollamaLine("lo").substr(10)),
                                           BodyStep::chunk(ollamaLine("", true))},
                                          "application/x-ndjson")}));
  EXPECT_EQ(testing::runAsync(ollama.format("hello", FormattingMode::raw, std::string("Punctuate."), std::nullopt)),
            "Hello.");
  auto out = readAll(ollama.formatStreaming("hello", FormattingMode::raw, std::string("Punctuate."), std::nullopt));
  EXPECT_FALSE(out.error) << out.error->what();
  // The second line arrives cut after 10 bytes and must give one piece, "lo", once its other half
  // is there. The last line has empty content and adds no third piece.
  EXPECT_EQ(out.pieces, (std::vector<std::string>{"Hel", "lo"}));

  auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Without a token the header is absent, not sent with an empty value.
  EXPECT_FALSE(requests[0].header("Authorization"));
  EXPECT_EQ(bodyOf(requests[0]), Json::parse(R"({"model":"llama3.2","stream":false,"messages":[
      {"role":"system","content":"Punctuate."},{"role":"user","content":"hello"}]})"));
  EXPECT_EQ(bodyOf(requests[1])["stream"], true);
}

// A streamed reply is counted as the server counted it: Ollama's last line, an
// OpenAI-compatible server's usage chunk (asked for with stream_options).
TEST_F(LocalLLMTest, AStreamedReplyRecordsTheServersOwnCounts) {
  namespace peers = testing::providers;
  struct Case {
    LocalProviderType type;
    std::string path;
    testing::Handler answer;
    TokenUsage counted;
  };
  // The counts differ between the two servers and between input and output, so swapped or mixed-up
  // values would show.
  const std::vector<Case> cases{
      {LocalProviderType::ollama, "/api/chat", peers::ollamaChatStream({"Hel", "lo."}, 321, 12), {321, 12}},
      {LocalProviderType::openAICompatible, "/v1/chat/completions", peers::openAIChatStream({"Hel", "lo."}, 654, 21), {654, 21}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    peer.on("POST", c.path, c.answer);
    LocalLLMService service(config(c.type, peer.baseURL()), session);
    auto out = readAll(service.formatStreaming("hello", FormattingMode::raw, std::string("Punctuate."), std::nullopt));
    ASSERT_FALSE(out.error) << out.error->what();
    EXPECT_EQ(out.joined(), "Hello.");
    // Read after readAll has drained the stream, because the counts are recorded when the reply
    // ends.
    EXPECT_EQ(service.lastUsage(), c.counted);
    // The whole request: the same counts, and nothing a server refuses.
    EXPECT_EQ(testing::runAsync(service.format("hello", FormattingMode::raw, std::string("Punctuate."), std::nullopt)), "Hello.");
    // format clears the usage before it sends, so these counts must come from the second reply and
    // are not left over from the stream.
    EXPECT_EQ(service.lastUsage(), c.counted);
  }
}

TEST_F(LocalLLMTest, OllamaFailures) {
  struct Case {
    Reply reply;
    TranscriptionError expected;
  };
  // The first case fails on its status before a line is read. The other three answer 200 and fail
  // inside the body: one stops without "done": true, one reports an error after a good piece, and
  // one is not JSON. Ollama gives its error as a plain string, and that string must become the
  // message.
  std::vector<Case> cases{
      {Reply::json(404, R"({"error":"model \"llama3.2\" not found, try pulling it first"})"),
       TranscriptionError::serverError(404, "model \"llama3.2\" not found, try pulling it first")},
      {Reply::chunks(200, {BodyStep::chunk(ollamaLine("Hel"))}),
       TranscriptionError::unexpectedResponse("The reply ended before it was complete")},
      {Reply::chunks(200, {BodyStep::chunk(ollamaLine("Hel")), BodyStep::chunk("{\"error\":\"out of memory\"}\n")}),
       TranscriptionError::unexpectedResponse("out of memory")},
      {Reply::chunks(200, {BodyStep::chunk("<html>\n")}),
       TranscriptionError::unexpectedResponse("Malformed stream event from local server")},
  };
  for (auto& c : cases) {
    peer.on("POST", "/api/chat", c.reply);
    auto out = readAll(ollama.formatStreaming("x", FormattingMode::email, std::nullopt, std::nullopt));
    // Stops the test when there is no error, since the next line dereferences it.
    ASSERT_TRUE(out.error);
    EXPECT_EQ(*out.error, c.expected) << out.error->what();
  }
  peer.on("POST", "/api/chat", Reply::json(500, R"({"error":"boom"})"));
  // The whole-reply path must read the same plain-string error form.
  EXPECT_EQ(failure(ollama.format("x", FormattingMode::email, std::nullopt, std::nullopt)),
            TranscriptionError::serverError(500, "boom"));
}

TEST_F(LocalLLMTest, OllamaStreamDroppedByTheConsumerCancelsTheRequest) {
  auto live = std::make_shared<LiveBody>();
  peer.on("POST", "/api/chat", Reply::live(live, 200, "application/x-ndjson"));
  // One line is sent and the body is left open, so the request is still running when the consumer
  // stops.
  live->send(ollamaLine("one"));
  // The lambda is a temporary that lives to the end of this statement. That is enough, because
  // runAsync returns the coroutine's result and so has finished with its captures.
  auto first = testing::runAsync([&]() -> asio::awaitable<std::string> {
    // The stream is a local of this coroutine, so finishing after one piece destroys it; that is
    // the drop being tested.
    auto stream = co_await ollama.formatStreaming("x", FormattingMode::email, std::nullopt, std::nullopt);
    co_return (co_await stream.next()).value_or("");
  }());
  EXPECT_EQ(first, "one");
  // The close reaches the peer some time after the drop, so the test waits for it, up to five
  // seconds.
  EXPECT_TRUE(live->waitForClientClose(5s));
}

TEST_F(LocalLLMTest, OpenAICompatibleServerWithABearerToken) {
  LocalLLMService server(config(LocalProviderType::openAICompatible, peer.baseURL(), std::string("tok-secret")),
                         session);
  // Three replies for three calls in this order: a whole reply, an event stream closed by [DONE],
  // and a refusal.
  peer.on("POST", "/v1/chat/completions",
          testing::inOrder(
              {Reply::json(200, R"({"choices":[{"index":0,"message":{"role":"assistant","content":"Done."}}]})"),
               Reply::sse({BodyStep::chunk(R"(data: {"choices":[{"index":0,"delta":{"content":"Do"}}]})" "\n\n"),
                           BodyStep::chunk(R"(data: {"choices":[{"index":0,"delta":{"content":"ne."},"finish_reason":"stop"}]})" "\n\n"),
                           BodyStep::chunk("data: [DONE]\n\n")}),
               Reply::json(401, R"({"error":{"message":"bad token"}})")}));
  EXPECT_EQ(testing::runAsync(server.format("done", FormattingMode::formal, std::nullopt, std::nullopt)), "Done.");
  EXPECT_EQ(readAll(server.formatStreaming("done", FormattingMode::formal, std::nullopt, std::nullopt)).joined(),
            "Done.");
  // Here the message sits inside an error object, unlike Ollama's plain string, and must still be
  // found.
  EXPECT_EQ(failure(server.format("done", FormattingMode::formal, std::nullopt, std::nullopt)),
            TranscriptionError::serverError(401, "bad token"));
  auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Covers the streamed and the refused request too, so the token is shown to travel on both
  // paths.
  for (auto& r : requests) EXPECT_EQ(r.header("Authorization"), "Bearer tok-secret");
  auto body = bodyOf(requests[0]);
  EXPECT_EQ(body["model"], "llama3.2");
  // With no custom prompt, the system message is the mode's built-in prompt.
  EXPECT_EQ(body["messages"][0]["content"], prompt(FormattingMode::formal));
  EXPECT_EQ(bodyOf(requests[1])["stream"], true);
}

TEST_F(LocalLLMTest, StreamingSwitchedOffAnswersInOnePiece) {
  // The last argument turns streaming off while the server kind stays Ollama.
  LocalLLMService server(config(LocalProviderType::ollama, peer.baseURL(), std::nullopt, false), session);
  peer.on("POST", "/api/chat", Reply::json(200, R"({"message":{"role":"assistant","content":"Whole."},"done":true})"));
  auto out = readAll(server.formatStreaming("x", FormattingMode::email, std::nullopt, std::nullopt));
  EXPECT_EQ(out.pieces, (std::vector<std::string>{"Whole."}));
  // The request itself must ask for a whole reply; joining streamed pieces afterwards would not
  // pass.
  EXPECT_EQ(bodyOf(onlyRequest())["stream"], false);
}

}  // namespace
}  // namespace orvale
