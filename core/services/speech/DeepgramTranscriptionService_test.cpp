/*
 * Runs the Deepgram service against a scripted peer and checks both what it sends and what it
 * makes of the replies. A test sets a route's answer with peer.on, drives the coroutine to its end
 * through runAsync or failure, then looks at the recorded requests. The fixture's service is
 * pointed at peer.baseURL(), so its calls stay with the peer. The make test stands apart: it only
 * builds services and reads their settings.
 */
#include "core/services/speech/DeepgramTranscriptionService.h"

#include "core/Constants.h"
#include "core/services/speech/SpeechServiceTestSupport.h"
#include "tests/support/ProviderPeers.h"

namespace orvale {
namespace {

using testing::Reply;
using Kind = TranscriptionError::Kind;

constexpr const char* kDeepgramKey = "dg-secret-key";
constexpr const char* kPath = "/v1/listen";

// A pre-recorded answer of the documented shape.
std::string answer(const std::string& transcript) {
  // Only the transcript varies. The service reads nothing else from this object, so the remaining
  // values are filler.
  return testing::Json{
      {"metadata", {{"request_id", "r-1"}, {"duration", 0.25}, {"channels", 1}}},
      {"results",
       {{"channels",
         testing::Json::array({{{"alternatives",
                                 testing::Json::array({{{"transcript", transcript},
                                                        {"confidence", 0.98},
                                                        {"words", testing::Json::array()}}})}}})}}}}
      .dump();
}

// The base fixture is constructed first, which is why service can be initialised from its client
// and peer. TearDown looks for the key in the console output after each test, so a log line that
// prints it fails whichever test caused it.
struct DeepgramTest : testing::SpeechServiceFixture {
  DeepgramTranscriptionService service{kDeepgramKey, "nova-2", client, peer.baseURL()};
  void TearDown() override { expectConsoleFreeOf(kDeepgramKey); }
};

// make answers null, not an exception, for an empty key and for another provider's configuration.
// With no model set it falls back to the catalogue's default; a set name such as "enhanced" passes
// through unchanged.
TEST(DeepgramTranscriptionServiceMake, RefusalsAndModel) {
  EXPECT_EQ(DeepgramTranscriptionService::make(AIProviderConfig::make(AIProvider::deepgram, "")), nullptr);
  EXPECT_EQ(DeepgramTranscriptionService::make(AIProviderConfig::make(AIProvider::assemblyAI, "k")), nullptr);
  auto config = AIProviderConfig::make(AIProvider::deepgram, "k");
  config.transcriptionModel = std::nullopt;
  auto service = DeepgramTranscriptionService::make(config);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->model(), defaultSTTModel(AIProvider::deepgram));
  EXPECT_EQ(service->endpoint(), Constants::API::deepgram);
  EXPECT_EQ(service->providerId(), AIProvider::deepgram);
  config.transcriptionModel = "enhanced";
  EXPECT_EQ(DeepgramTranscriptionService::make(config)->model(), "enhanced");
}

TEST_F(DeepgramTest, SendsTheRawAudioWithModelAndLanguageInTheQuery) {
  peer.on("POST", kPath, Reply::json(200, answer("Hello there.")));
  EXPECT_EQ(testing::runAsync(service.transcribe(audio, Language::german, std::string("ignored hint"))), "Hello there.");
  // Taken before the second transcribe below, which records another request.
  auto request = onlyRequest();
  EXPECT_EQ(request.header("Authorization"), "Token " + std::string(kDeepgramKey));
  EXPECT_EQ(request.header("Content-Type"), "audio/wav");
  EXPECT_EQ(request.body, audioBytes());
  using Items = std::vector<std::pair<std::string, std::string>>;
  // Comparing the whole list, not single items, also shows that the hint adds nothing to the
  // query.
  EXPECT_EQ(request.queryItems(), (Items{{"model", "nova-2"}, {"smart_format", "true"}, {"language", "de"}}));

  // No language: the service detects it.
  testing::runAsync(service.transcribe(audio));
  EXPECT_EQ(peer.requests().back().queryItems(),
            (Items{{"model", "nova-2"}, {"smart_format", "true"}, {"detect_language", "true"}}));
}

TEST_F(DeepgramTest, SendsTheDocumentedCodeAndRefusesALanguageTheModelLacksBeforeSending) {
  peer.on("POST", kPath, testing::providers::deepgramListen(Reply::json(200, answer("Marhaba."))));
  // The retired request: the enumeration's own value, which the service does not know.
  EXPECT_EQ(testing::providers::deepgramListen(Reply::json(200, answer("x")))([] {
              testing::RecordedRequest r;
              r.target = r.path = kPath;
              r.query = "model=nova-3&language=arz";
              return r;
            }()).status,
            400);

  // The fixture's service runs nova-2, so a second one is built for nova-3 on the same client and
  // peer.
  DeepgramTranscriptionService nova3{kDeepgramKey, "nova-3", client, peer.baseURL()};
  // A code the fake rejects would come back as an exception from runAsync; the trace then names
  // the language.
  for (auto language : platform::allCases<Language>()) {
    SCOPED_TRACE(std::string(platform::rawValue(language)));
    EXPECT_EQ(testing::runAsync(nova3.transcribe(audio, language, std::nullopt)), "Marhaba.");
  }
  // This holds while the last value allCases yields is the language coded "pl". Adding a language
  // after it changes the expected code.
  EXPECT_EQ(peer.requests().back().queryItem("language"), "pl");
  testing::runAsync(nova3.transcribe(audio, Language::egyptianArabic, std::nullopt));
  EXPECT_EQ(peer.requests().back().queryItem("language"), "ar");

  // Nova-2 has no Arabic: refused with the usual error, nothing sent.
  auto before = peer.requestCount();
  // The error carries "ar", the code the model lacks, and not the enumeration's own "arz".
  EXPECT_EQ(failure(service.transcribe(audio, Language::egyptianArabic, std::nullopt)),
            TranscriptionError::languageNotSupported("ar"));
  EXPECT_EQ(peer.requestCount(), before);
}

TEST_F(DeepgramTest, FailuresAndUnusableAnswers) {
  struct Case {
    Reply reply;
    TranscriptionError expected;
  };
  // The rows cover HTTP statuses that map to an error, 200 answers whose body is unusable, and a
  // dropped connection. The 12 in rateLimited comes from the Retry-After header, and the server
  // errors carry "err_msg" rather than "err_code".
  std::vector<Case> cases{
      {Reply::json(401, R"({"err_code":"INVALID_AUTH","err_msg":"Invalid credentials.","request_id":"r"})"),
       TranscriptionError(Kind::apiKeyInvalid)},
      {Reply::json(429, R"({"err_code":"TOO_MANY_REQUESTS","err_msg":"Too many requests"})").withHeader("Retry-After", "12"),
       TranscriptionError::rateLimited(12)},
      {Reply::json(400, R"({"err_code":"Bad Request","err_msg":"Bad Request: failed to process audio: corrupt or unsupported data"})"),
       TranscriptionError::serverError(400, "Bad Request: failed to process audio: corrupt or unsupported data")},
      {Reply::json(500, R"({"err_code":"INTERNAL_SERVER_ERROR","err_msg":"Something went wrong"})"),
       TranscriptionError::serverError(500, "Something went wrong")},
      {Reply::text(200, "{not json"), TranscriptionError::unexpectedResponse("Failed to parse Deepgram response")},
      {Reply::json(200, R"({"results":{"channels":[]}})"),
       TranscriptionError::unexpectedResponse("Failed to parse Deepgram response")},
      {Reply::json(200, answer("")), TranscriptionError(Kind::emptyResponse)},
      {Reply::resetConnection(), TranscriptionError(Kind::networkUnavailable)},
  };
  // Each pass scripts the same route again, so the loop relies on the newest reply replacing the
  // one before.
  for (auto& c : cases) {
    peer.on("POST", kPath, c.reply);
    auto error = failure(service.transcribe(audio));
    EXPECT_EQ(error, c.expected) << error.what();
  }
  // The stalled reply comes last because the 0.2 second limit stays set on service for the rest of
  // the test.
  peer.on("POST", kPath, Reply::stalled());
  service.setTimeout(0.2);
  EXPECT_EQ(failure(service.transcribe(audio)), TranscriptionError(Kind::networkTimeout));
}

TEST_F(DeepgramTest, UnusableFilesAreRefusedBeforeAnyRequest) {
  for (auto& c : badFiles()) EXPECT_EQ(failure(service.transcribe(c.file)), c.expected) << c.file;
  // Counted after the loop, so a single request for any of the files fails the test.
  EXPECT_EQ(peer.requestCount(), 0u);
}

TEST_F(DeepgramTest, ValidateAPIKeyListsProjects) {
  // The peer judges by the header alone: the key under test is the argument of validateAPIKey, not
  // the one service was built with.
  peer.on("GET", "/v1/projects", [](const testing::RecordedRequest& r) {
    return r.header("Authorization") == "Token good" ? Reply::json(200, R"({"projects":[]})")
                                                     : Reply::json(401, R"({"err_msg":"Invalid credentials."})");
  });
  EXPECT_TRUE(testing::runAsync(service.validateAPIKey("good")));
  EXPECT_FALSE(testing::runAsync(service.validateAPIKey("bad")));
  EXPECT_FALSE(testing::runAsync(service.validateAPIKey("")));
  // A dropped connection gives false as well, so the bool form cannot tell a refused key from a
  // service that was not reached.
  peer.on("GET", "/v1/projects", Reply::resetConnection());
  EXPECT_FALSE(testing::runAsync(service.validateAPIKey("good")));
}

}  // namespace
}  // namespace orvale
