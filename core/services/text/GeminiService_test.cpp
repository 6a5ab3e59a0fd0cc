/*
 * Runs the Gemini formatter against a scripted peer and checks the address it builds, the request
 * it sends and how a reply becomes text or an error. The plain test calls accessors and sends
 * nothing. The fixture tests register a reply for the generate-content path, run the coroutine to
 * its end and then look at the result or the recorded request. When a fixture test finishes, the
 * key must not have appeared on the console.
 */
#include "core/services/text/GeminiService.h"

#include "core/Constants.h"
#include "core/services/text/TextServiceTestSupport.h"

namespace orvale {
namespace {

using testing::Json;
using testing::Reply;

constexpr const char* kGeminiKey = "AIza-secret";
// The model name holds nothing that percent-encoding changes, so it appears here as it was given.
const std::string kGeminiPath = "/v1beta/models/gemini-2.0-flash:generateContent";

// One candidate with two parts. The expected "Hi there." shows that parts are joined in order with
// nothing added, since the space belongs to the first part.
const std::string kReply = R"({"candidates":[{"content":{"parts":[{"text":"Hi "},{"text":"there."}],"role":"model"},
  "finishReason":"STOP","index":0}],"usageMetadata":{"promptTokenCount":4,"candidatesTokenCount":2}})";

struct GeminiTest : testing::TextServiceFixture {
  // client and peer belong to the base fixture, which is built first and destroyed last, so the
  // reference the service keeps stays valid.
  GeminiService service{kGeminiKey, "gemini-2.0-flash", client, peer.baseURL()};
  // Runs after the error cases as well, so a key logged on a failure path is caught.
  void TearDown() override { expectConsoleFreeOf(kGeminiKey); }
};

TEST(GeminiServiceBasics, AlwaysBuildsAndKeepsTheModelInOnePathSegment) {
  GeminiService service("k", "gemini-2.0-flash");
  EXPECT_EQ(service.endpoint(), std::string(Constants::API::gemini) + "/gemini-2.0-flash:generateContent");
  EXPECT_EQ(service.providerId(), AIProvider::google);
  EXPECT_TRUE(service.isConfigured());
  EXPECT_FALSE(GeminiService("", "m").isConfigured());
  // "/" becomes %2F, "?" becomes %3F and "=" becomes %3D, so this model name can neither leave the
  // models path nor start a query.
  EXPECT_EQ(GeminiService("k", "../x?key=1").endpoint(),
            std::string(Constants::API::gemini) + "/..%2Fx%3Fkey%3D1:generateContent");
}

TEST_F(GeminiTest, SendsTheKeyInTheHeaderAndThePromptAsSystemInstruction) {
  peer.on("POST", kGeminiPath, Reply::json(200, kReply));
  // Raw mode alone would return the text unsent; the custom prompt is what forces a request here.
  auto out = testing::runAsync(service.format("hi there", FormattingMode::raw, std::string("Fix punctuation."),
                                              PromptContext::empty()));
  EXPECT_EQ(out, "Hi there.");
  auto request = onlyRequest();
  EXPECT_EQ(request.header("x-goog-api-key"), kGeminiKey);
  EXPECT_EQ(request.query, "");
  EXPECT_EQ(request.target.find(kGeminiKey), std::string::npos);
  // Parsed JSON is compared, so field order and spacing are free but an extra or missing field
  // fails.
  EXPECT_EQ(bodyOf(request), Json::parse(R"({"systemInstruction":{"parts":[{"text":"Fix punctuation."}]},
      "contents":[{"role":"user","parts":[{"text":"hi there"}]}],"generationConfig":{"temperature":0.3}})"));
}

TEST_F(GeminiTest, ErrorsCarryTheProviderMessage) {
  struct Case {
    Reply reply;
    TranscriptionError expected;
  };
  // The first and fifth replies share a status and message; the API_KEY_INVALID reason in the
  // details is what turns the fifth into apiKeyInvalid. An empty 503 body leaves no message. The
  // MAX_TOKENS reply does hold text, yet a cut-off text must be an error and not a result.
  std::vector<Case> cases{
      {Reply::json(400, R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT"}})"),
       TranscriptionError::serverError(400, "API key not valid. Please pass a valid API key.")},
      {Reply::json(403, R"({"error":{"code":403,"message":"Permission denied","status":"PERMISSION_DENIED"}})"),
       TranscriptionError::serverError(403, "Permission denied")},
      {Reply::json(429, R"({"error":{"code":429,"message":"Resource has been exhausted","status":"RESOURCE_EXHAUSTED"}})"),
       TranscriptionError::serverError(429, "Resource has been exhausted")},
      {Reply::text(503, ""), TranscriptionError::serverError(503, std::nullopt)},
      {Reply::json(400, R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key.",
          "status":"INVALID_ARGUMENT","details":[{"@type":"type.googleapis.com/google.rpc.ErrorInfo",
          "reason":"API_KEY_INVALID","domain":"googleapis.com"}]}})"),
       TranscriptionError(TranscriptionError::Kind::apiKeyInvalid)},
      // The finish reason says whether the text is the whole reply.
      {Reply::json(200, R"({"candidates":[{"finishReason":"SAFETY","safetyRatings":[]}]})"),
       TranscriptionError::unexpectedResponse("Google blocked the reply (SAFETY)")},
      {Reply::json(200, R"({"candidates":[{"content":{"parts":[{"text":"Half a sen"}],"role":"model"},
          "finishReason":"MAX_TOKENS"}]})"),
       TranscriptionError::unexpectedResponse("The reply ended before it was complete")},
      {Reply::json(200, R"({"candidates":[{"content":{"parts":[{"text":"quoted"}]},"finishReason":"RECITATION"}]})"),
       TranscriptionError::unexpectedResponse("Google blocked the reply (RECITATION)")},
      {Reply::json(200, R"({"promptFeedback":{"blockReason":"PROHIBITED_CONTENT"}})"),
       TranscriptionError::unexpectedResponse("Google blocked the request (PROHIBITED_CONTENT)")},
      {Reply::json(200, R"({"candidates":[{"finishReason":"OTHER"}]})"),
       TranscriptionError::unexpectedResponse("Failed to parse Google response")},
  };
  for (auto& c : cases) {
    peer.on("POST", kGeminiPath, c.reply);
    // Formal mode needs no custom prompt to send a request, so each case reaches the peer.
    auto error = failure(service.format("words", FormattingMode::formal, std::nullopt, std::nullopt));
    EXPECT_EQ(error, c.expected) << error.what();
  }
}

}  // namespace
}  // namespace orvale
