/*
 * Checks the ElevenLabs service against a scripted peer: the form it uploads, the errors it draws
 * from replies, and the input it refuses unsent. The peer parses each upload into named parts,
 * which the tests read back from the recorded requests. Replies are set per route with peer.on and
 * have to be in place before the call that needs them.
 */
#include "core/services/speech/ElevenLabsTranscriptionService.h"

#include "core/Constants.h"
#include "core/services/speech/SpeechServiceTestSupport.h"

namespace orvale {
namespace {

using testing::Reply;
using Kind = TranscriptionError::Kind;

constexpr const char* kElevenLabsKey = "xi-secret-key";
constexpr const char* kElevenLabsPath = "/v1/speech-to-text";

// The base fixture supplies client and peer before service is initialised from them. The model
// name given here, "scribe_v1", is the one expected back in the "model_id" part.
struct ElevenLabsTest : testing::SpeechServiceFixture {
  ElevenLabsTranscriptionService service{kElevenLabsKey, "scribe_v1", client, peer.baseURL()};
  void TearDown() override { expectConsoleFreeOf(kElevenLabsKey); }
};

// An empty key or another provider's configuration gives null. Without a model in the
// configuration, make uses the catalogue's default for this provider.
TEST(ElevenLabsTranscriptionServiceMake, RefusalsAndModel) {
  EXPECT_EQ(ElevenLabsTranscriptionService::make(AIProviderConfig::make(AIProvider::elevenLabs, "")), nullptr);
  EXPECT_EQ(ElevenLabsTranscriptionService::make(AIProviderConfig::make(AIProvider::openAI, "k")), nullptr);
  auto config = AIProviderConfig::make(AIProvider::elevenLabs, "k");
  config.transcriptionModel = std::nullopt;
  auto service = ElevenLabsTranscriptionService::make(config);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->model(), defaultSTTModel(AIProvider::elevenLabs));
  EXPECT_EQ(service->endpoint(), Constants::API::elevenLabs);
  EXPECT_EQ(service->providerId(), AIProvider::elevenLabs);
}

TEST_F(ElevenLabsTest, SendsTheFileAndModelAsAFormWithTheKeyHeader) {
  // The entries of "words" have a "text" of their own; only the top-level one may be returned.
  peer.on("POST", kElevenLabsPath,
          Reply::json(200, R"({"language_code":"deu","language_probability":0.98,"text":"Guten Tag.",
                               "words":[{"text":"Guten","start":0.0,"end":0.4,"type":"word"}]})"));
  EXPECT_EQ(testing::runAsync(service.transcribe(audio, Language::german, std::string("hint"))), "Guten Tag.");
  auto request = onlyRequest();
  EXPECT_EQ(request.header("xi-api-key"), kElevenLabsKey);
  EXPECT_EQ(request.header("Authorization"), std::nullopt);
  ASSERT_FALSE(request.multipartError) << *request.multipartError;
  // An ASSERT, because the lines below dereference these parts and a missing one is null.
  ASSERT_TRUE(request.part("file") && request.part("model_id") && request.part("language_code"));
  EXPECT_EQ(request.part("file")->body, audioBytes());
  EXPECT_EQ(request.part("file")->filename, "speech.wav");
  EXPECT_EQ(request.part("model_id")->body, "scribe_v1");
  EXPECT_EQ(request.part("language_code")->body, "deu");
  // Exactly the file, the model and the language: the hint must not turn up as a fourth part.
  EXPECT_EQ(request.parts.size(), 3u);

  testing::runAsync(service.transcribe(audio));
  EXPECT_EQ(peer.requests().back().part("language_code"), nullptr);
}

TEST_F(ElevenLabsTest, FailuresAndUnusableAnswers) {
  struct Case {
    Reply reply;
    TranscriptionError expected;
  };
  // The message is found both in an object, {"detail":{"message":...}}, and in a plain string,
  // {"detail":"..."}. The 429 has no Retry-After header, and the expected wait is then 60. A text
  // of two spaces counts as empty.
  std::vector<Case> cases{
      {Reply::json(401, R"({"detail":{"status":"invalid_api_key","message":"Invalid API key"}})"),
       TranscriptionError(Kind::apiKeyInvalid)},
      {Reply::json(429, R"({"detail":{"status":"too_many_concurrent_requests","message":"Too many requests"}})"),
       TranscriptionError::rateLimited(60)},
      {Reply::json(400, R"({"detail":{"status":"invalid_content","message":"The uploaded file is not audio."}})"),
       TranscriptionError::serverError(400, "The uploaded file is not audio.")},
      {Reply::json(500, R"({"detail":"Internal server error"})"),
       TranscriptionError::serverError(500, "Internal server error")},
      {Reply::text(200, "oops"), TranscriptionError::unexpectedResponse("Failed to parse ElevenLabs response")},
      {Reply::json(200, R"({"language_code":"eng","text":"  "})"), TranscriptionError(Kind::emptyResponse)},
      {Reply::resetConnection(), TranscriptionError(Kind::networkUnavailable)},
  };
  for (auto& c : cases) {
    peer.on("POST", kElevenLabsPath, c.reply);
    auto error = failure(service.transcribe(audio));
    EXPECT_EQ(error, c.expected) << error.what();
  }
  // Kept last because the shortened timeout stays on service.
  peer.on("POST", kElevenLabsPath, Reply::stalled());
  service.setTimeout(0.2);
  EXPECT_EQ(failure(service.transcribe(audio)), TranscriptionError(Kind::networkTimeout));
}

TEST_F(ElevenLabsTest, UnusableFilesAndFileNamesAreRefusedBeforeAnyRequest) {
  for (auto& c : badFiles()) EXPECT_EQ(failure(service.transcribe(c.file)), c.expected) << c.file;
  // The CR LF cuts this name in two, and its second half would read as a header line of the file's
  // part.
  auto odd = writeTone("a\r\nX-Injected: 1.wav");
  EXPECT_EQ(failure(service.transcribe(odd)).kind(), Kind::networkError);
  // One count covers the bad files and the odd name together, so neither may have reached the
  // peer.
  EXPECT_EQ(peer.requestCount(), 0u);
}

TEST_F(ElevenLabsTest, ValidateAPIKeyReadsTheUser) {
  // Only the header decides the answer, so the result depends on the key passed to validateAPIKey
  // and not on the fixture's own.
  peer.on("GET", "/v1/user", [](const testing::RecordedRequest& r) {
    return r.header("xi-api-key") == "good" ? Reply::json(200, R"({"subscription":{}})")
                                            : Reply::json(401, R"({"detail":{"message":"Invalid API key"}})");
  });
  EXPECT_TRUE(testing::runAsync(service.validateAPIKey("good")));
  EXPECT_FALSE(testing::runAsync(service.validateAPIKey("bad")));
  // The same key that was accepted above now gives false: a failed connection is reported as a key
  // that did not validate.
  peer.on("GET", "/v1/user", Reply::resetConnection());
  EXPECT_FALSE(testing::runAsync(service.validateAPIKey("good")));
}

}  // namespace
}  // namespace orvale
