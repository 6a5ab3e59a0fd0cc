/*
 * Drives the formatting service against a scripted HTTP peer and checks both what it sends and
 * what it makes of the replies. The fixture points the service at the peer, and two helpers build
 * the JSON that the peer answers with, one for streamed events and one for whole replies. Tests
 * register a reply for the chat path, run the coroutine to its end, then inspect the result or the
 * recorded request. Whole calls, streams, refusals, broken bodies and cancellation are covered.
 */
#include "core/services/text/OpenAIFormattingService.h"

#include "core/Constants.h"
#include "core/services/text/TextServiceTestSupport.h"
#include "tests/support/ProviderPeers.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using testing::BodyStep;
using testing::Json;
using testing::LiveBody;
using testing::Reply;

// A recognisable value, so that a search of console output or error text finds it if it leaks.
constexpr const char* kFormattingKey = "sk-test-secret";

// One server-sent event: the "data: " prefix, the JSON and the blank line that ends the event.
// With `finish` false the finish reason is null, which streamStep reads as more to come; with true
// it is the string "stop", which completes the text.
std::string chunk(const std::string& content, bool finish = false) {
  Json c{{"id", "c1"}, {"object", "chat.completion.chunk"},
         {"choices", Json::array({Json{{"index", 0}, {"delta", Json{{"content", content}}},
                                       {"finish_reason", finish ? Json("stop") : Json(nullptr)}}})}};
  return "data: " + c.dump() + "\n\n";
}

// A whole reply without a "usage" member, so a test that wants token counts has to add them
// itself.
std::string completion(const std::string& content) {
  return Json{{"id", "x"},
              {"object", "chat.completion"},
              {"choices", Json::array({Json{{"index", 0},
                                            {"message", Json{{"role", "assistant"}, {"content", content}}},
                                            {"finish_reason", "stop"}}})}}
      .dump();
}

// The service takes the peer's base URL in place of the default, so its requests go to the peer
// with the same path appended.
struct OpenAIFormattingTest : testing::TextServiceFixture {
  OpenAIFormattingService service{kFormattingKey, "gpt-4o-mini", client, peer.baseURL()};
  // Runs after each test of this fixture, so the failing and streaming cases also check that the
  // key was not printed.
  void TearDown() override { expectConsoleFreeOf(kFormattingKey); }
};

// Only construction is tested, so no peer is needed: a wrong provider or an empty key gives null,
// and a valid configuration gives a service with its formatting model.
TEST(OpenAIFormattingServiceMake, RefusesOtherProvidersAndEmptyKeys) {
  EXPECT_EQ(OpenAIFormattingService::make(AIProviderConfig::make(AIProvider::anthropic, "k")), nullptr);
  EXPECT_EQ(OpenAIFormattingService::make(AIProviderConfig::make(AIProvider::openAI, "")), nullptr);
  auto config = AIProviderConfig::make(AIProvider::openAI, "k");
  config.formattingModel = "gpt-4.1";
  auto service = OpenAIFormattingService::make(config);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->model(), "gpt-4.1");
  EXPECT_EQ(service->providerId(), AIProvider::openAI);
  EXPECT_TRUE(service->isConfigured());
  EXPECT_TRUE(service->supportsStreaming());
  // Ties the default base address plus the path to the constant kept elsewhere; changing one
  // without the other fails here.
  EXPECT_EQ(service->endpoint(), Constants::API::openAIChat);
}

// The custom prompt takes the place of the email mode's prompt, and the empty context adds nothing
// around it. The exact comparison of "messages" also rules out a third message.
TEST_F(OpenAIFormattingTest, CustomPromptIsTheSystemPromptAndTheTextTheOnlyUserMessage) {
  peer.on("POST", "/v1/chat/completions", Reply::json(200, completion("Dear team, hello.")));
  auto out = testing::runAsync(service.format("hello team", FormattingMode::email, std::string("Be brief."),
                                              PromptContext::empty()));
  EXPECT_EQ(out, "Dear team, hello.");
  auto request = onlyRequest();
  EXPECT_EQ(request.header("Authorization"), "Bearer " + std::string(kFormattingKey));
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  auto body = bodyOf(request);
  EXPECT_EQ(body["model"], "gpt-4o-mini");
  // A whole request leaves the key out altogether; it is not sent as false.
  EXPECT_FALSE(body.contains("stream"));
  EXPECT_EQ(body["messages"], Json::parse(R"([{"role":"system","content":"Be brief."},
                                               {"role":"user","content":"hello team"}])"));
}

TEST_F(OpenAIFormattingTest, TheLastCallsTokensAreTheOnesItsReplyCounted) {
  EXPECT_EQ(service.lastUsage(), std::nullopt) << "before any call";
  Json counted = Json::parse(completion("Dear team, hello."));
  // The total is 42 + 7 = 49, but TokenUsage is compared on the prompt and completion counts
  // alone.
  counted["usage"] = Json{{"prompt_tokens", 42}, {"completion_tokens", 7}, {"total_tokens", 49}};
  peer.on("POST", "/v1/chat/completions", Reply::json(200, counted.dump()));
  testing::runAsync(service.format("hello team", FormattingMode::email, std::string("Be brief."), PromptContext::empty()));
  EXPECT_EQ(service.lastUsage(), (TokenUsage{42, 7}));
  // A reply that says nothing leaves no count from the call before.
  peer.on("POST", "/v1/chat/completions", Reply::json(200, completion("Hi.")));
  // The first call left 42 and 7 behind. This reply has no "usage", so they must be gone
  // afterwards, not carried over.
  testing::runAsync(service.format("hi", FormattingMode::email, std::string("Be brief."), PromptContext::empty()));
  EXPECT_EQ(service.lastUsage(), std::nullopt);
}

// The peer's handler refuses a reasoning model that is sent a temperature, so getting "Ok." back
// is already part of the check. The body is then inspected as well, to show that the other models
// do get 0.3.
TEST_F(OpenAIFormattingTest, ReasoningModelsGetNoTemperatureOthersAFixedLowOne) {
  peer.on("POST", "/v1/chat/completions", testing::providers::openAIChatCompletions(Reply::json(200, completion("Ok."))));
  // An empty `temperature` means the key must be missing from the body, not null.
  struct Case {
    std::string model;
    std::optional<double> temperature;
  };
  for (const auto& c : {Case{"gpt-4o-mini", 0.3}, Case{"gpt-4o", 0.3}, Case{"gpt-4.1", 0.3},
                        Case{"gpt-6.1-terra", std::nullopt}, Case{"gpt-6.1-sol", std::nullopt},
                        Case{"gpt-5-mini-2025-08-07", std::nullopt}, Case{"o4-mini", std::nullopt}}) {
    SCOPED_TRACE(c.model);
    // The model is fixed at construction, so each case needs its own service; they share the
    // client and the peer.
    OpenAIFormattingService chat{kFormattingKey, c.model, client, peer.baseURL()};
    EXPECT_EQ(testing::runAsync(chat.format("ok", FormattingMode::formal, std::nullopt, std::nullopt)), "Ok.");
    // The peer keeps the requests of the earlier cases too, so the last one belongs to this model.
    auto body = bodyOf(peer.requests().back());
    if (c.temperature)
      EXPECT_EQ(body["temperature"], *c.temperature);
    else
      EXPECT_FALSE(body.contains("temperature"));
  }
  // What the service answers the old request, a reasoning model with the fixed temperature.
  testing::RecordedRequest old;
  // Handed straight to the handler without HTTP. It shows that the peer really does refuse such a
  // body, without which the loop above would prove less.
  old.body = Json{{"model", "gpt-6.1-terra"}, {"temperature", 0.3}, {"messages", Json::array()}}.dump();
  auto refusal = testing::providers::openAIChatCompletions(Reply::json(200, completion("Ok.")))(old);
  EXPECT_EQ(refusal.status, 400);
  EXPECT_NE(refusal.body.find("unsupported_value"), std::string::npos);
}

// One filled field is enough for the context to count as content. The mode's prompt is then passed
// through buildSystemPrompt, while the user message stays the bare text.
TEST_F(OpenAIFormattingTest, ContextWithContentWrapsTheModePrompt) {
  peer.on("POST", "/v1/chat/completions", Reply::json(200, completion("ok")));
  PromptContext context;
  context.globalMemory = "I am a nurse.";
  testing::runAsync(service.format("text", FormattingMode::formal, std::nullopt, context));
  auto body = bodyOf(onlyRequest());
  EXPECT_EQ(body["messages"][0]["content"], context.buildSystemPrompt(prompt(FormattingMode::formal)));
  EXPECT_EQ(body["messages"][1]["content"], "text");
}

// The trailing space shows that the text comes back exactly as given, not trimmed. An empty
// context and an absent one are both tried, and the request count of zero covers the whole and the
// streamed call.
TEST_F(OpenAIFormattingTest, RawWithoutPromptOrContextContentSendsNothing) {
  EXPECT_EQ(testing::runAsync(service.format("as said ", FormattingMode::raw, std::nullopt, PromptContext::empty())),
            "as said ");
  auto streamed = readAll(service.formatStreaming("as said ", FormattingMode::raw, std::nullopt, std::nullopt));
  EXPECT_EQ(streamed.joined(), "as said ");
  EXPECT_EQ(peer.requestCount(), 0u);
}

// Refusals with a JSON error keep their status and message. The HTML 502 has no message to take,
// so only the status remains. Status 200 with empty "choices" or a body that is not JSON ends in
// the same parse failure, which names the provider.
TEST_F(OpenAIFormattingTest, ErrorsCarryTheProviderMessageAndNeverTheRequest) {
  struct Case {
    Reply reply;
    TranscriptionError expected;
  };
  std::vector<Case> cases{
      {Reply::json(401, R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","code":"invalid_api_key"}})"),
       TranscriptionError::serverError(401, "Incorrect API key provided.")},
      {Reply::json(429, R"({"error":{"message":"Rate limit reached","type":"requests","code":null}})"),
       TranscriptionError::serverError(429, "Rate limit reached")},
      {Reply::html(502, "<html>Bad gateway</html>"), TranscriptionError::serverError(502, std::nullopt)},
      {Reply::json(200, R"({"choices":[]})"), TranscriptionError::unexpectedResponse("Failed to parse OpenAI response")},
      {Reply::text(200, "not json"), TranscriptionError::unexpectedResponse("Failed to parse OpenAI response")},
  };
  for (auto& c : cases) {
    // Registering the path again replaces the reply of the previous case.
    peer.on("POST", "/v1/chat/completions", c.reply);
    auto error = failure(service.format("private words", FormattingMode::email, std::nullopt, std::nullopt));
    EXPECT_EQ(error, c.expected) << error.what();
    // The description is the text checked for leaks: it must hold neither the key nor the words
    // that were to be formatted.
    const std::string shown = *error.errorDescription();
    EXPECT_EQ(shown.find(kFormattingKey), std::string::npos);
    EXPECT_EQ(shown.find("private words"), std::string::npos);
  }
}

// The line starting with a colon is a comment in the event-stream format and yields no piece. The
// finishing chunk has empty content and adds none either, so five body steps give just "Hel" and
// "lo".
TEST_F(OpenAIFormattingTest, StreamsDeltasUntilTheFinishReason) {
  peer.on("POST", "/v1/chat/completions",
          Reply::sse({BodyStep::chunk(": keep-alive\n\n"), BodyStep::chunk(chunk("Hel")),
                      BodyStep::chunk(chunk("lo")), BodyStep::chunk(chunk("", true)),
                      BodyStep::chunk("data: [DONE]\n\n")}));
  auto out = readAll(service.formatStreaming("hi", FormattingMode::casual, std::nullopt, std::nullopt));
  EXPECT_FALSE(out.error) << out.error->what();
  EXPECT_EQ(out.pieces, (std::vector<std::string>{"Hel", "lo"}));
  auto request = onlyRequest();
  EXPECT_EQ(request.header("Accept"), "text/event-stream");
  auto body = bodyOf(request);
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["messages"][0]["content"], prompt(FormattingMode::casual));
}

// A stream that breaks must end in an error, yet the pieces that came before it are still
// delivered.
TEST_F(OpenAIFormattingTest, BrokenStreamsFail) {
  // `joined` has three meanings: text that must have arrived, an empty string when nothing may
  // have arrived, as with the 401, and no value when the amount is left unchecked.
  struct Case {
    Reply reply;
    TranscriptionError::Kind kind;
    std::optional<std::string> joined;  // nothing: what arrived before a reset may be lost
  };
  std::vector<Case> cases{
      // The body ends with neither a finish reason nor [DONE].
      {Reply::sse({BodyStep::chunk(chunk("Hel"))}), TranscriptionError::Kind::unexpectedResponse, "Hel"},
      {Reply::sse({BodyStep::chunk(chunk("Hel")), BodyStep::chunk("data: {not json\n\n")}),
       TranscriptionError::Kind::unexpectedResponse, "Hel"},
      {Reply::sse({BodyStep::chunk(chunk("Hel")), BodyStep::resetConnection()}),
       TranscriptionError::Kind::networkUnavailable, std::nullopt},
      {Reply::json(401, R"({"error":{"message":"Incorrect API key provided."}})"),
       TranscriptionError::Kind::serverError, ""},
  };
  for (auto& c : cases) {
    peer.on("POST", "/v1/chat/completions", c.reply);
    auto out = readAll(service.formatStreaming("hi", FormattingMode::email, std::nullopt, std::nullopt));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind(), c.kind) << out.error->what();
    if (c.joined) {
      EXPECT_EQ(out.joined(), *c.joined);
    }
  }
}

// The body is held open by the test, so the reply cannot end by itself; a close seen by the peer
// comes from the client letting go.
TEST_F(OpenAIFormattingTest, DroppingTheStreamCancelsTheRequest) {
  // Shared, because the registered reply and this test both use the body.
  auto live = std::make_shared<LiveBody>();
  peer.on("POST", "/v1/chat/completions", Reply::live(live));
  live->send(chunk("first"));
  // The closure is a temporary and its captures are references. They stay valid because runAsync
  // finishes the coroutine before this full expression ends.
  auto first = testing::runAsync([&]() -> asio::awaitable<std::string> {
    auto stream = co_await service.formatStreaming("hi", FormattingMode::email, std::nullopt, std::nullopt);
    auto piece = co_await stream.next();
    co_return piece.value_or("");
  }());  // the stream is dropped here
  EXPECT_EQ(first, "first");
  // Waits up to five seconds, since the close reaches the peer some time after the stream is
  // destroyed.
  EXPECT_TRUE(live->waitForClientClose(5s));
}

}  // namespace
}  // namespace orvale
