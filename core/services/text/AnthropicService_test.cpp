#include "core/services/text/AnthropicService.h"

#include "core/Constants.h"
#include "core/services/text/TextServiceTestSupport.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using testing::BodyStep;
using testing::Json;
using testing::LiveBody;
using testing::Reply;

constexpr const char* kAnthropicKey = "sk-ant-secret";

std::string event(const std::string& type, const std::string& data) {
  return "event: " + type + "\ndata: " + data + "\n\n";
}
std::string delta(const std::string& text) {
  return event("content_block_delta",
               Json{{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", text}}}}
                   .dump());
}
const std::string kStart = event("message_start", R"({"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant","content":[],"model":"claude","usage":{"input_tokens":5,"output_tokens":1}}})");
const std::string kBlockStart = event("content_block_start", R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
const std::string kPing = event("ping", R"({"type": "ping"})");
const std::string kBlockStop = event("content_block_stop", R"({"type":"content_block_stop","index":0})");
const std::string kMessageDelta = event("message_delta", R"({"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},"usage":{"output_tokens":4}})");
const std::string kStop = event("message_stop", R"({"type":"message_stop"})");

const std::string kMessage = R"({"id":"msg_1","type":"message","role":"assistant","model":"claude-3-5-haiku",
  "content":[{"type":"text","text":"Hello, "},{"type":"text","text":"world."}],
  "stop_reason":"end_turn","usage":{"input_tokens":10,"output_tokens":3}})";

struct AnthropicTest : testing::TextServiceFixture {
  AnthropicService service{kAnthropicKey, "claude-3-5-haiku", client, peer.baseURL()};
  void TearDown() override { expectConsoleFreeOf(kAnthropicKey); }
};

TEST(AnthropicServiceBasics, AlwaysBuildsAndReportsItsKeyAndModel) {
  AnthropicService withKey("k", "claude-x");
  EXPECT_TRUE(withKey.isConfigured());
  EXPECT_EQ(withKey.model(), "claude-x");
  EXPECT_EQ(withKey.providerId(), AIProvider::anthropic);
  EXPECT_EQ(withKey.endpoint(), Constants::API::anthropic);
  EXPECT_TRUE(withKey.supportsStreaming());
  EXPECT_FALSE(AnthropicService("", "claude-x").isConfigured());
}

TEST_F(AnthropicTest, RawModeWithACustomPromptStillSendsTheInstruction) {
  peer.on("POST", "/v1/messages", Reply::json(200, kMessage));
  auto out = testing::runAsync(service.format("make it a list", FormattingMode::raw, std::string("Rewrite as bullets."),
                                              std::nullopt));
  EXPECT_EQ(out, "Hello, world.");
  auto request = onlyRequest();
  EXPECT_EQ(request.header("x-api-key"), kAnthropicKey);
  EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
  EXPECT_FALSE(request.header("Authorization"));
  auto body = bodyOf(request);
  EXPECT_EQ(body, Json::parse(R"({"model":"claude-3-5-haiku","max_tokens":4096,"system":"Rewrite as bullets.",
                                  "messages":[{"role":"user","content":"make it a list"}]})"));
}

TEST_F(AnthropicTest, RawWithoutPromptReturnsTheTextWithoutARequest) {
  PromptContext memoryless;
  memoryless.globalMemory = "  ";  // blank: no content
  EXPECT_EQ(testing::runAsync(service.format("kept", FormattingMode::raw, std::nullopt, memoryless)), "kept");
  EXPECT_EQ(peer.requestCount(), 0u);
}

TEST_F(AnthropicTest, ErrorsCarryTheProviderMessage) {
  struct Case {
    Reply reply;
    TranscriptionError expected;
  };
  std::vector<Case> cases{
      {Reply::json(401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"),
       TranscriptionError::serverError(401, "invalid x-api-key")},
      {Reply::json(429, R"({"type":"error","error":{"type":"rate_limit_error","message":"Number of requests has exceeded your rate limit"}})"),
       TranscriptionError::serverError(429, "Number of requests has exceeded your rate limit")},
      {Reply::json(529, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"),
       TranscriptionError::serverError(529, "Overloaded")},
      {Reply::json(200, R"({"content":[]})"), TranscriptionError::unexpectedResponse("Failed to parse Anthropic response")},
  };
  for (auto& c : cases) {
    peer.on("POST", "/v1/messages", c.reply);
    auto error = failure(service.format("secret text", FormattingMode::email, std::nullopt, std::nullopt));
    EXPECT_EQ(error, c.expected) << error.what();
    EXPECT_EQ(std::string(error.what()).find("secret text"), std::string::npos);
  }
}

TEST_F(AnthropicTest, StreamsTextDeltasOfTheTypedEvents) {
  peer.on("POST", "/v1/messages",
          Reply::sse({BodyStep::chunk(kStart), BodyStep::chunk(kBlockStart), BodyStep::chunk(kPing),
                      BodyStep::chunk(delta("Dear")), BodyStep::chunk(delta(" Sam,")), BodyStep::chunk(kBlockStop),
                      BodyStep::chunk(kMessageDelta), BodyStep::chunk(kStop)}));
  auto out = readAll(service.formatStreaming("dear sam", FormattingMode::email, std::nullopt, std::nullopt));
  EXPECT_FALSE(out.error) << out.error->what();
  EXPECT_EQ(out.pieces, (std::vector<std::string>{"Dear", " Sam,"}));
  auto body = bodyOf(onlyRequest());
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["system"], prompt(FormattingMode::email));
}

TEST_F(AnthropicTest, BrokenStreamsFail) {
  struct Case {
    Reply reply;
    std::optional<TranscriptionError> expected;  // nothing: only the kind is checked
    TranscriptionError::Kind kind;
  };
  std::vector<Case> cases{
      {Reply::sse({BodyStep::chunk(kStart), BodyStep::chunk(delta("Dear"))}),
       TranscriptionError::unexpectedResponse("The reply ended before it was complete"),
       TranscriptionError::Kind::unexpectedResponse},
      {Reply::sse({BodyStep::chunk(kStart), BodyStep::chunk(delta("Dear")),
                   BodyStep::chunk(event("error", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"))}),
       TranscriptionError::unexpectedResponse("Overloaded"), TranscriptionError::Kind::unexpectedResponse},
      {Reply::sse({BodyStep::chunk("data: [1,2\n\n")}),
       TranscriptionError::unexpectedResponse("Malformed stream event from Anthropic"),
       TranscriptionError::Kind::unexpectedResponse},
      // Refused before the first event: the provider's own message reaches the user.
      {Reply::json(403, R"({"type":"error","error":{"type":"permission_error","message":"no access"}})"),
       TranscriptionError::serverError(403, "no access"), TranscriptionError::Kind::serverError},
      {Reply::html(502, "<html>Bad gateway</html>"), TranscriptionError::serverError(502, "Streaming request failed"),
       TranscriptionError::Kind::serverError},
  };
  for (auto& c : cases) {
    peer.on("POST", "/v1/messages", c.reply);
    auto out = readAll(service.formatStreaming("dear sam", FormattingMode::email, std::nullopt, std::nullopt));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind(), c.kind) << out.error->what();
    if (c.expected) {
      EXPECT_EQ(*out.error, *c.expected) << out.error->what();
    } else {
      EXPECT_EQ(out.error->statusCode(), 403);
    }
  }
}

TEST_F(AnthropicTest, DroppingTheStreamCancelsTheRequest) {
  auto live = std::make_shared<LiveBody>();
  peer.on("POST", "/v1/messages", Reply::live(live));
  live->send(kStart + delta("one"));
  auto first = testing::runAsync([&]() -> asio::awaitable<std::string> {
    auto stream = co_await service.formatStreaming("x", FormattingMode::email, std::nullopt, std::nullopt);
    co_return (co_await stream.next()).value_or("");
  }());
  EXPECT_EQ(first, "one");
  EXPECT_TRUE(live->waitForClientClose(5s));
}

}  // namespace
}  // namespace orvale
