/*
 * Exercises the transcription service against a scripted HTTP peer that records what it receives.
 * A test first registers a reply for a method and path, then runs the coroutine to its end and
 * compares the result, the error or the recorded request. The service, the peer and the audio file
 * come from the fixture, while the test of make() needs no peer. Replies must be registered before
 * the call they are meant for.
 */
#include "core/services/speech/OpenAITranscriptionService.h"

#include "core/Constants.h"
#include "core/services/speech/SpeechServiceTestSupport.h"

namespace orvale {
namespace {

using testing::Json;
using testing::Reply;
using Kind = TranscriptionError::Kind;

constexpr const char* kOpenAIKey = "sk-openai-secret";
constexpr const char* kOpenAIPath = "/v1/audio/transcriptions";

// The service gets the peer's base URL in place of its default one, so its uploads arrive where
// the test can inspect them.
struct OpenAITranscriptionTest : testing::SpeechServiceFixture {
  OpenAITranscriptionService service{kOpenAIKey, "gpt-4o-transcribe", client, peer.baseURL()};
  // Runs after each test of this fixture, so the failure paths are also checked for printing the
  // key.
  void TearDown() override { expectConsoleFreeOf(kOpenAIKey); }
};

// make() signals refusal with a null pointer: an empty key is refused, and so is a configuration
// for another provider even when it has a key.
TEST(OpenAITranscriptionServiceMake, RefusalsAndModel) {
  struct Case {
    AIProviderConfig config;
    bool builds;
  };
  std::vector<Case> cases{
      {AIProviderConfig::make(AIProvider::openAI, "k"), true},
      {AIProviderConfig::make(AIProvider::openAI, ""), false},
      {AIProviderConfig::make(AIProvider::deepgram, "k"), false},
      {AIProviderConfig::make(AIProvider::local, "k"), false},
  };
  for (auto& c : cases) EXPECT_EQ(OpenAITranscriptionService::make(c.config) != nullptr, c.builds);

  auto config = AIProviderConfig::make(AIProvider::openAI, "k");
  // Without a model in the configuration the provider's default must be used; the explicit
  // "whisper-1" further down must be taken as given.
  config.transcriptionModel = std::nullopt;
  auto service = OpenAITranscriptionService::make(config);
  // Must stop the test here, as the lines below dereference the pointer.
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->model(), defaultSTTModel(AIProvider::openAI));
  EXPECT_EQ(service->endpoint(), Constants::API::openAIWhisper);
  EXPECT_EQ(service->providerId(), AIProvider::openAI);
  EXPECT_TRUE(service->isConfigured());
  config.transcriptionModel = "whisper-1";
  EXPECT_EQ(OpenAITranscriptionService::make(config)->model(), "whisper-1");
}

TEST_F(OpenAITranscriptionTest, UploadsTheFileWithModelLanguageAndPrompt) {
  peer.on("POST", kOpenAIPath, Reply::json(200, R"({"text":"Hello there, how are you?"})"));
  EXPECT_EQ(testing::runAsync(service.transcribe(audio, Language::egyptianArabic, std::string("Orvale, Tethra"))),
            "Hello there, how are you?");
  auto request = onlyRequest();
  EXPECT_EQ(request.header("Authorization"), "Bearer " + std::string(kOpenAIKey));
  // The streamed dereference is evaluated only when the assertion fails, which is when
  // multipartError has a value.
  ASSERT_FALSE(request.multipartError) << *request.multipartError;
  const auto* file = request.part("file");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->filename, "speech.wav");
  EXPECT_EQ(file->contentType, "audio/wav");
  EXPECT_EQ(file->body, audioBytes());
  // Asserted together because the comparisons below dereference each of these parts.
  ASSERT_TRUE(request.part("model") && request.part("response_format") && request.part("language") &&
              request.part("prompt"));
  EXPECT_EQ(request.part("model")->body, "gpt-4o-transcribe");
  EXPECT_EQ(request.part("response_format")->body, "json");
  // The dialect is reduced to the plain language code: Egyptian Arabic goes out as "ar".
  EXPECT_EQ(request.part("language")->body, "ar");
  EXPECT_EQ(request.part("prompt")->body, "Orvale, Tethra");

  // Without a language or a hint neither part is sent; an empty hint counts as none.
  testing::runAsync(service.transcribe(audio, std::nullopt, std::string()));
  // The peer has recorded two requests by now, so the latest one is examined.
  auto bare = peer.requests().back();
  EXPECT_EQ(bare.part("language"), nullptr);
  EXPECT_EQ(bare.part("prompt"), nullptr);
  // The three are file, model and response_format.
  EXPECT_EQ(bare.parts.size(), 3u);
}

TEST_F(OpenAITranscriptionTest, RepeatedTranscriptComesBackOnceAndEmptyOneIsAnError) {
  const std::string sentence = "Please send the report to the whole team today.";
  // The sentence is sent twice with a blank between, and one copy must remain.
  peer.on("POST", kOpenAIPath, Reply::json(200, Json{{"text", sentence + " " + sentence}}.dump()));
  EXPECT_EQ(testing::runAsync(service.transcribe(audio)), sentence);

  // Both replies are well-formed JSON with a "text" string, so they pass the parsing checks and
  // fail only for lack of text.
  for (std::string empty : {"", "  \n "}) {
    peer.on("POST", kOpenAIPath, Reply::json(200, Json{{"text", empty}}.dump()));
    EXPECT_EQ(failure(service.transcribe(audio)), TranscriptionError(Kind::emptyResponse));
  }
}

TEST_F(OpenAITranscriptionTest, FailuresAreReportedWithTheProviderMessage) {
  struct Case {
    Reply reply;
    TranscriptionError expected;
  };
  // Error statuses must keep the provider's message where the expected error has room for it. The
  // HTML reply has no such message, hence nullopt. The two 200 replies fail for different reasons,
  // one not being JSON and the other lacking "text", yet give the same error. The 429 body names
  // no waiting time, and 60 is expected.
  std::vector<Case> cases{
      {Reply::json(401, R"({"error":{"message":"Incorrect API key provided: sk-op***","type":"invalid_request_error"}})"),
       TranscriptionError(Kind::apiKeyInvalid)},
      {Reply::json(429, R"({"error":{"message":"Rate limit reached"}})"),
       TranscriptionError::rateLimited(60)},
      {Reply::json(500, R"({"error":{"message":"The server had an error while processing your request."}})"),
       TranscriptionError::serverError(500, "The server had an error while processing your request.")},
      {Reply::json(400, R"({"error":{"message":"Invalid file format."}})"),
       TranscriptionError::serverError(400, "Invalid file format.")},
      {Reply::html(502, "<html>Bad gateway</html>"), TranscriptionError::serverError(502, std::nullopt)},
      {Reply::text(200, "Hello, not JSON"), TranscriptionError::unexpectedResponse("Failed to parse OpenAI response")},
      {Reply::json(200, R"({"transcript":"elsewhere"})"),
       TranscriptionError::unexpectedResponse("Failed to parse OpenAI response")},
      {Reply::resetConnection(), TranscriptionError(Kind::networkUnavailable)},
  };
  for (auto& c : cases) {
    // Registered anew in each pass, so every case is answered with its own reply.
    peer.on("POST", kOpenAIPath, c.reply);
    auto error = failure(service.transcribe(audio));
    EXPECT_EQ(error, c.expected) << error.what();
  }
}

TEST_F(OpenAITranscriptionTest, StalledUploadTimesOutAfterItsRetries) {
  peer.on("POST", kOpenAIPath, Reply::stalled());
  // The time-out applies to each attempt, so a small value keeps the whole run of retries short.
  service.setTimeout(0.2);
  EXPECT_EQ(failure(service.transcribe(audio)), TranscriptionError(Kind::networkTimeout));
  // One first attempt and two retries make three requests.
  EXPECT_EQ(peer.requestCount(), 1u + OpenAITranscriptionService::kUploadRetries);
}

TEST_F(OpenAITranscriptionTest, UnusableFilesAreRefusedBeforeAnyRequest) {
  for (auto& c : badFiles()) EXPECT_EQ(failure(service.transcribe(c.file)), c.expected) << c.file;
  // A count of zero shows that the file check comes before the upload.
  EXPECT_EQ(peer.requestCount(), 0u);
}

TEST_F(OpenAITranscriptionTest, ValidateAPIKeyListsModelsWithTheGivenKey) {
  // The reply depends on the header received, which proves that the key passed in is used and not
  // the one the service was built with.
  peer.on("GET", "/v1/models", [](const testing::RecordedRequest& r) {
    return r.header("Authorization") == "Bearer good-key" ? Reply::json(200, R"({"object":"list","data":[]})")
                                                          : Reply::json(401, R"({"error":{"message":"bad key"}})");
  });
  EXPECT_TRUE(testing::runAsync(service.validateAPIKey("good-key")));
  EXPECT_FALSE(testing::runAsync(service.validateAPIKey("bad-key")));
  // A line break cannot be part of a header value, so such a key must come back as false and not
  // as an exception.
  EXPECT_FALSE(testing::runAsync(service.validateAPIKey("line\r\nbreak")));
  // A lost connection also gives false, even for the key accepted above, so false alone does not
  // prove that a key is wrong.
  peer.on("GET", "/v1/models", Reply::resetConnection());
  EXPECT_FALSE(testing::runAsync(service.validateAPIKey("good-key")));
}

}  // namespace
}  // namespace orvale
