/*
 * Checks the Google service against scripted peers: the JSON it sends, the splitting of long
 * recordings, and the errors it draws from replies. Most tests give a route one fixed reply, while
 * the long recording uses a fake recognizer that measures the audio it receives and answers by
 * piece number. Project ids are tested twice, directly as strings and through a service built with
 * a bad one. Request counts and recorded bodies show what did or did not leave the service.
 */
#include "core/services/speech/GoogleSTTService.h"

#include "core/Constants.h"
#include "core/services/speech/SpeechServiceTestSupport.h"
#include "tests/support/ProviderPeers.h"
#include "platform/Bytes.h"
#include "platform/store/Containers.h"

#include <fstream>

namespace orvale {
namespace {

using testing::Json;
using testing::Reply;
using Kind = TranscriptionError::Kind;

constexpr const char* kGoogleKey = "AIza-google-secret";
// Spells out the full path for the fixture's project id, so the two have to change together. The
// "_" is where a recognizer's name would stand.
constexpr const char* kGooglePath = "/v2/projects/my-project-42/locations/global/recognizers/_:recognize";

// Built with the model "default", so requests from this service are expected to name "chirp_3".
// The constructor is used directly, which skips the checks in make.
struct GoogleSTTTest : testing::SpeechServiceFixture {
  GoogleSTTService service{kGoogleKey, "my-project-42", "default", client, peer.baseURL()};
  void TearDown() override { expectConsoleFreeOf(kGoogleKey); }
};

TEST(GoogleSTTServiceMake, NeedsKeyAndProject) {
  auto config = [](AIProvider p, std::string key, std::optional<std::string> project) {
    auto c = AIProviderConfig::make(p, std::move(key));
    c.googleProjectId = std::move(project);
    return c;
  };
  struct Case {
    AIProviderConfig config;
    bool builds;
  };
  // Each refused row differs from the accepted first one in a single value, so a failure points to
  // the check that let it through.
  std::vector<Case> cases{
      {config(AIProvider::google, "k", "proj"), true},
      {config(AIProvider::google, "k", std::nullopt), false},
      {config(AIProvider::google, "k", ""), false},
      {config(AIProvider::google, "", "proj"), false},
      {config(AIProvider::openAI, "k", "proj"), false},
  };
  for (auto& c : cases) EXPECT_EQ(GoogleSTTService::make(c.config) != nullptr, c.builds);

  auto made = config(AIProvider::google, "k", "proj");
  made.transcriptionModel = std::nullopt;
  auto service = GoogleSTTService::make(made);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->model(), defaultSTTModel(AIProvider::google));
  // Ties the header's base URL and path to the constant kept in Constants; changing just one of
  // them fails here.
  EXPECT_EQ(service->projectsEndpoint(), Constants::API::googleSTT);
  EXPECT_EQ(service->providerId(), AIProvider::google);
  EXPECT_EQ(service->projectId(), "proj");
}

TEST(GoogleSTTServiceProjectIds, OnlyPlainIdsReachThePath) {
  for (std::string id : {"my-project-42", "example.com:team-speech", "123456"})
    EXPECT_TRUE(GoogleSTTService::isPlainProjectId(id)) << id;
  // Each id breaks the rule in its own way: "p%2F" has a character outside the set, "-p" a bad
  // first character, and "a..b" uses allowed characters but doubles the dot.
  for (std::string id : {"", "../other", "a/b", "p?key=1", "p#x", "My-Project", "-p", "p%2F", "p q", "a..b"})
    EXPECT_FALSE(GoogleSTTService::isPlainProjectId(id)) << id;
}

TEST_F(GoogleSTTTest, SendsTheAudioInlineToTheProjectsRecognizer) {
  // The second transcript starts with a space, so the expected text also proves that pieces are
  // trimmed before they are joined.
  peer.on("POST", kGooglePath, Reply::json(200, R"({
      "results":[
        {"alternatives":[{"transcript":"Hello there.","confidence":0.93}],"resultEndOffset":"1.2s","languageCode":"en-us"},
        {"alternatives":[{"transcript":" How are you?","confidence":0.9}],"resultEndOffset":"2.0s","languageCode":"en-us"}],
      "metadata":{"totalBilledDuration":"3s"}})"));
  EXPECT_EQ(testing::runAsync(service.transcribe(audio, Language::portuguese, std::string("hint"))),
            "Hello there. How are you?");
  auto request = onlyRequest();
  EXPECT_EQ(request.header("X-Goog-Api-Key"), kGoogleKey);
  EXPECT_EQ(request.query, "");
  auto body = bodyOf(request);
  // The whole "config" object is compared, so an added or missing field fails as well. Portuguese
  // is sent as the locale "pt-BR", and the hint leaves no trace.
  EXPECT_EQ(body["config"], Json::parse(R"({"autoDecodingConfig":{},"languageCodes":["pt-BR"],"model":"chirp_3",
                                            "features":{"enableAutomaticPunctuation":true}})"));
  // Decoding the content and comparing it with the file shows that the audio arrives unchanged.
  auto decoded = platform::base64Decode(body["content"].get<std::string>());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), audioBytes());

  // No language: the fallback locale; a named model, a stored retired one too, is sent as it is.
  GoogleSTTService named{kGoogleKey, "my-project-42", "latest_short", client, peer.baseURL()};
  // The first request has already been inspected, so back() is now the one from this second
  // service.
  testing::runAsync(named.transcribe(audio));
  auto config = bodyOf(peer.requests().back())["config"];
  EXPECT_EQ(config["languageCodes"], Json::array({"en-US"}));
  EXPECT_EQ(config["model"], "latest_short");
}

TEST_F(GoogleSTTTest, AThreeMinuteRecordingGoesInPiecesUnderAMinuteJoinedInOrder) {
  // Three minutes of tone at 16 kHz.
  std::vector<std::int16_t> samples(16000 * 180);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(6000 * std::sin(2 * 3.14159265358979 * 330 * double(i) / 16000));
  auto longFile = home.path() / "dictation.wav";
  platform::writeWAVFile(longFile, samples, 16000);

  std::vector<double> seconds;
  // The fake counts pieces from 0, so index 0 answers "part 1.". The lambda holds seconds by
  // reference, which has to stay alive for as long as requests can arrive.
  peer.on("POST", kGooglePath, testing::providers::googleRecognize(kGoogleKey, [&seconds](int index, double length) {
            seconds.push_back(length);
            return "part " + std::to_string(index + 1) + ".";
          }));
  EXPECT_EQ(testing::runAsync(service.transcribe(longFile, Language::english, std::nullopt)),
            "part 1. part 2. part 3. part 4.");
  // An ASSERT on the count, so that the sums below are made over exactly four pieces.
  ASSERT_EQ(seconds.size(), 4u);
  double total = 0;
  for (double s : seconds) {
    EXPECT_LT(s, testing::providers::kGoogleSyncLimitSeconds);
    total += s;
  }
  // The lengths must add up to the original: 0.01 s is 160 samples at 16 kHz, so a larger gap or
  // overlap between pieces fails.
  EXPECT_NEAR(total, 180, 0.01);
  for (const auto& r : peer.requests()) EXPECT_EQ(bodyOf(r)["config"]["languageCodes"], Json::array({"en-US"}));
  // The pieces were temporary files, gone once the call ended.
  const auto temporary = platform::ContainerPaths::shared().temporary();
  std::size_t pieces = 0;
  // directory_iterator throws on a missing directory, and the temporary one need not exist, hence
  // the test first.
  if (std::filesystem::exists(temporary))
    for (const auto& entry : std::filesystem::directory_iterator(temporary))
      pieces += entry.path().filename().string().starts_with("chunk_");
  EXPECT_EQ(pieces, 0u);

  // The service refuses inline audio over a minute: the fake holds it to that.
  testing::RecordedRequest whole;
  std::ifstream in(longFile, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  whole.headers = {{"X-Goog-Api-Key", kGoogleKey}};
  whole.body = Json{{"content", platform::base64Encode(platform::bytesFromString(bytes))}}.dump();
  // Sends the full 180 seconds straight to the fake. Without this 400, the fake would accept
  // unsplit audio and the test above would prove less.
  EXPECT_EQ(testing::providers::googleRecognize(kGoogleKey, [](int, double) { return std::string("x"); })(whole).status, 400);
}

TEST_F(GoogleSTTTest, FailuresAndUnusableAnswers) {
  struct Case {
    Reply reply;
    TranscriptionError expected;
  };
  // A 400 can mean two things here: the reply for an unknown key becomes apiKeyInvalid, while one
  // about the config stays a serverError with its message. The status alone does not decide.
  // "results" of the wrong type is unparsable, but missing or wordless results count as silence.
  std::vector<Case> cases{
      {Reply::json(403, R"({"error":{"code":403,"message":"Permission denied","status":"PERMISSION_DENIED"}})"),
       TranscriptionError(Kind::apiKeyInvalid)},
      // The service's answer to an unknown key is a 400 that names the reason.
      {testing::providers::googleInvalidKey(), TranscriptionError(Kind::apiKeyInvalid)},
      {Reply::json(400, R"({"error":{"code":400,"message":"Invalid recognition 'config'.","status":"INVALID_ARGUMENT"}})"),
       TranscriptionError::serverError(400, "Invalid recognition 'config'.")},
      {Reply::json(429, R"({"error":{"code":429,"message":"Quota exceeded","status":"RESOURCE_EXHAUSTED"}})")
           .withHeader("Retry-After", "30"),
       TranscriptionError::rateLimited(30)},
      {Reply::json(503, R"({"error":{"code":503,"message":"The service is currently unavailable.","status":"UNAVAILABLE"}})"),
       TranscriptionError::serverError(503, "The service is currently unavailable.")},
      {Reply::text(200, "<html>"), TranscriptionError::unexpectedResponse("Failed to parse Google Speech-to-Text response")},
      {Reply::json(200, R"({"results":"nope"})"),
       TranscriptionError::unexpectedResponse("Failed to parse Google Speech-to-Text response")},
      // Silence: no results at all, or results without words.
      {Reply::json(200, R"({"metadata":{"totalBilledDuration":"1s"}})"), TranscriptionError(Kind::emptyResponse)},
      {Reply::json(200, R"({"results":[{"alternatives":[]},{"resultEndOffset":"1s"}]})"),
       TranscriptionError(Kind::emptyResponse)},
      {Reply::resetConnection(), TranscriptionError(Kind::networkUnavailable)},
  };
  for (auto& c : cases) {
    // The route is scripted anew for each row, so the latest reply has to win over the previous
    // one.
    peer.on("POST", kGooglePath, c.reply);
    auto error = failure(service.transcribe(audio));
    EXPECT_EQ(error, c.expected) << error.what();
  }
  // Must follow the loop, since the 0.2 second timeout is not reset afterwards.
  peer.on("POST", kGooglePath, Reply::stalled());
  service.setTimeout(0.2);
  EXPECT_EQ(failure(service.transcribe(audio)), TranscriptionError(Kind::networkTimeout));
}

TEST_F(GoogleSTTTest, AProjectIdThatIsNotPlainOrAnUnusableFileSendsNothing) {
  // Put into the path unchecked, this id would turn "/v2/projects/../../v1/other" into
  // "/v1/other". The constructor accepts it, and the refusal comes with the call.
  GoogleSTTService escaping{kGoogleKey, "../../v1/other", "default", client, peer.baseURL()};
  EXPECT_EQ(failure(escaping.transcribe(audio)),
            TranscriptionError::transcriptionFailed("The Google Cloud project ID is not valid"));
  // The key is not empty, so checkAPIKey throws over the project id, and the bool form reports
  // that as false.
  EXPECT_FALSE(testing::runAsync(escaping.validateAPIKey(kGoogleKey)));
  for (auto& c : badFiles()) EXPECT_EQ(failure(service.transcribe(c.file)), c.expected) << c.file;
  EXPECT_EQ(peer.requestCount(), 0u);
}

TEST_F(GoogleSTTTest, ValidateAPIKeyListsTheProjectsRecognizers) {
  // The route is given without its query; "pageSize" is checked separately below. The bad key is
  // answered with 400 rather than 401, and that too must end in false.
  peer.on("GET", "/v2/projects/my-project-42/locations/global/recognizers", [](const testing::RecordedRequest& r) {
    return r.header("X-Goog-Api-Key") == "good" ? Reply::json(200, R"({"recognizers":[]})")
                                                : Reply::json(400, R"({"error":{"message":"API key not valid."}})");
  });
  EXPECT_TRUE(testing::runAsync(service.validateAPIKey("good")));
  EXPECT_EQ(peer.requests().back().queryItem("pageSize"), "1");
  EXPECT_FALSE(testing::runAsync(service.validateAPIKey("bad")));
}

}  // namespace
}  // namespace orvale
