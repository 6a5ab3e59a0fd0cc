/*
 * Runs the transcription service against a scripted HTTP peer and a clock moved by hand, so that
 * even 600 polls need no real waiting. A test scripts the endpoints with route, hands a service
 * call to drive or driveFailure, then compares the outcome and the requests the peer recorded. The
 * peer's record and the count of waits grow throughout a test, so cases that share one fixture
 * compare differences, reset the count or look at the last request.
 */
#include "core/services/speech/AssemblyAITranscriptionService.h"

#include "core/Constants.h"
#include "core/services/speech/SpeechServiceTestSupport.h"
#include "tests/support/ProviderPeers.h"

#include <future>

namespace orvale {
namespace {

using namespace std::chrono_literals;
using testing::Json;
using testing::Reply;
using Kind = TranscriptionError::Kind;

constexpr const char* kKey = "aai-secret-key";
constexpr const char* kUploadURL = "https://cdn.assemblyai.com/upload/abc123";

Reply uploaded() { return Reply::json(200, Json{{"upload_url", kUploadURL}}.dump()); }
Reply created() { return Reply::json(200, R"({"id":"job-1","status":"queued"})"); }
Reply job(const std::string& status) { return Reply::json(200, Json{{"id", "job-1"}, {"status", status}}.dump()); }
// The id and status are written after the caller's fields and replace any of the same name, so
// extra needs to hold only what the case is about.
Reply completed(Json extra) {
  extra["id"] = "job-1";
  extra["status"] = "completed";
  return Reply::json(200, extra.dump());
}

struct AssemblyAITest : testing::SpeechServiceFixture {
  // Declared before service: members are initialised in this order, and service keeps a reference
  // to the clock.
  platform::ManualClock clock;
  AssemblyAITranscriptionService service{kKey, "universal-3-5-pro", client, peer.baseURL(), clock};
  // Waits the service made, each checked to be exactly the polling interval.
  int waits = 0;

  void TearDown() override { expectConsoleFreeOf(kKey); }

  // Calling this again within a test replaces the earlier script, which lets one fixture run
  // several sequences in a row.
  void route(Reply upload, Reply create, std::vector<Reply> polls) {
    peer.on("POST", "/v2/upload", std::move(upload));
    // The service's own checks of the job body come before the scripted answer.
    peer.on("POST", "/v2/transcript", testing::providers::assemblyAITranscriptJob(std::move(create)));
    // The last reply is repeated once the list is used up. Tests rely on this: a single reply can
    // answer all 600 polls, or serve several calls.
    peer.on("GET", "/v2/transcript/job-1", testing::inOrder(std::move(polls)));
  }

  // Runs the call, moving the manual clock whenever the service waits.
  template <class T>
  T drive(asio::awaitable<T> op) {
    asio::io_context io;
    auto future = asio::co_spawn(io, std::move(op), asio::use_future);
    // The future is only looked at, never waited on, because this same thread has to run the loop
    // that completes it.
    while (future.wait_for(0s) != std::future_status::ready) {
      // A loop that has run out of work stays stopped, and a later run would return at once
      // without this.
      io.restart();
      io.run_for(1ms);
      // No sleeper means the call is busy with a request, which needs real time and not the manual
      // clock.
      if (clock.pendingSleepers() == 0) continue;
      // The interval is passed in two steps, 2999 ms and then 1 ms. A service that waited for less
      // than 3 seconds would wake in the first step and fail the expectation between them.
      clock.advance(2999ms);
      io.restart();
      // Runs the handlers the first step made ready, so that an early wake shows before the
      // sleepers are counted.
      io.poll();
      EXPECT_EQ(clock.pendingSleepers(), 1u) << "woke before the polling interval";
      clock.advance(1ms);
      ++waits;
    }
    // The session lets go of the loop's work only after the answer was handed over: the
    // loop runs until then, so it is not destroyed under the transfer thread.
    io.restart();
    io.run();
    // Rethrows what the coroutine threw, which is how driveFailure gets to see the error.
    return future.get();
  }
  template <class T>
  TranscriptionError driveFailure(asio::awaitable<T> op) {
    // Only a TranscriptionError is taken as the expected kind of failure; another exception type
    // leaves this function and fails the test.
    try {
      drive(std::move(op));
    } catch (const TranscriptionError& e) {
      return e;
    }
    ADD_FAILURE() << "the call did not fail";
    // Only satisfies the return type; the test has already been marked as failed.
    return TranscriptionError(Kind::cancelled);
  }
  // Returns copies in order of arrival, so back() is the latest matching request. The path is
  // compared whole: the polls of job-1 do not match "/v2/transcript".
  std::vector<testing::RecordedRequest> requestsTo(const std::string& method, const std::string& path) {
    std::vector<testing::RecordedRequest> out;
    for (auto& r : peer.requests())
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }
};

TEST(AssemblyAITranscriptionServiceMake, RefusalsAndDefaults) {
  // Each refusal breaks one condition alone: here the key is empty for the right provider, below
  // the key is present for another provider.
  EXPECT_EQ(AssemblyAITranscriptionService::make(AIProviderConfig::make(AIProvider::assemblyAI, "")), nullptr);
  EXPECT_EQ(AssemblyAITranscriptionService::make(AIProviderConfig::make(AIProvider::deepgram, "k")), nullptr);
  auto config = AIProviderConfig::make(AIProvider::assemblyAI, "k");
  // Without a stored model, make has to take the catalogue's default, which the model check below
  // pins.
  config.transcriptionModel = std::nullopt;
  auto service = AssemblyAITranscriptionService::make(config);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->model(), "universal-3-5-pro");
  // The endpoints are joined from the default base URL and the path constants, and must agree with
  // the addresses listed in Constants.
  EXPECT_EQ(service->uploadEndpoint(), Constants::API::assemblyAIUpload);
  EXPECT_EQ(service->transcriptEndpoint(), Constants::API::assemblyAITranscript);
  EXPECT_EQ(service->providerId(), AIProvider::assemblyAI);
  EXPECT_TRUE(service->supportsDiarization());
  EXPECT_EQ(AssemblyAITranscriptionService::pollingIntervalSeconds, 3u);
  EXPECT_EQ(AssemblyAITranscriptionService::maxPollingAttempts, 600);
  // A stored model the service no longer serves stays the model, sent as it is.
  config.transcriptionModel = "nano";
  EXPECT_EQ(AssemblyAITranscriptionService::make(config)->model(), "nano");

  using Models = std::vector<std::string>;
  // The first two names are current catalogue models and get the fallback behind them. The
  // fallback itself is not repeated, and the last two names are outside the catalogue and stay
  // alone.
  for (const auto& [model, expected] : std::vector<std::pair<std::string, Models>>{
           {"universal-3-5-pro", {"universal-3-5-pro", "universal-2"}},
           {"assemblyai-stt-3-7", {"assemblyai-stt-3-7", "universal-2"}},
           {"universal-2", {"universal-2"}},
           {"best", {"best"}},
           {"nano", {"nano"}}})
    EXPECT_EQ(AssemblyAITranscriptionService::speechModels(model), expected) << model;
}

TEST_F(AssemblyAITest, UploadsCreatesTheJobAndPollsUntilItIsCompleted) {
  route(uploaded(), created(), {job("queued"), job("processing"), completed({{"text", "Bonjour à tous."}})});
  EXPECT_EQ(drive(service.transcribe(audio, Language::french, std::string("Orvale, Tethra"))), "Bonjour à tous.");
  // Three polls leave two gaps between them, and nothing is waited for before the first.
  EXPECT_EQ(waits, 2);

  auto requests = peer.requests();
  // One upload, one job creation and three polls.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].method + " " + requests[0].path, "POST /v2/upload");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(requests[0].body, audioBytes());
  EXPECT_EQ(requests[1].method + " " + requests[1].path, "POST /v2/transcript");
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  // The whole body is compared, so a stray field such as language_detection or speaker_labels
  // would fail here too.
  EXPECT_EQ(bodyOf(requests[1]), Json::parse(R"({"audio_url":"https://cdn.assemblyai.com/upload/abc123",
      "speech_models":["universal-3-5-pro","universal-2"],"language_code":"fr","keyterms_prompt":["Orvale","Tethra"]})"));
  for (std::size_t i = 2; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method + " " + requests[i].path, "GET /v2/transcript/job-1");
    EXPECT_TRUE(requests[i].body.empty());
  }
  // The key alone, with no scheme word, on every request.
  for (auto& r : requests) EXPECT_EQ(r.header("authorization"), kKey);
}

TEST_F(AssemblyAITest, JobBodyFollowsTheOptions) {
  // A hint of 150 terms, w0 to w149, of which the job may carry only w0 to w99.
  std::string manyWords;
  Json first100 = Json::array();
  for (int i = 0; i < 150; ++i) {
    manyWords += "w" + std::to_string(i) + ", ";
    if (i < 100) first100.push_back("w" + std::to_string(i));
  }
  struct Case {
    bool diarize;
    std::optional<Language> language;
    std::optional<std::string> hint;
    std::optional<int> speakers;
    Json expected;  // besides audio_url and speech_models
  };
  // The Arabic case joins a language that is sent without a code to a hint of separators alone:
  // detection is switched on and keyterms_prompt is left out altogether. The German case checks
  // that a phrase keeps its inner blank and its umlaut while the outer blanks and the line break
  // go.
  std::vector<Case> cases{
      {false, std::nullopt, std::nullopt, std::nullopt, Json{{"language_detection", true}}},
      {false, Language::arabic, std::string(" , ;\n"), std::nullopt, Json{{"language_detection", true}}},
      {true, Language::english, std::nullopt, 3,
       Json{{"speaker_labels", true}, {"speakers_expected", 3}, {"language_code", "en"}}},
      {true, Language::polish, std::nullopt, std::nullopt, Json{{"speaker_labels", true}, {"language_code", "pl"}}},
      {false, Language::japanese, manyWords, std::nullopt,
       Json{{"language_code", "ja"}, {"keyterms_prompt", first100}}},
      {false, Language::german, std::string("Kubernetes;\n  Dr. Müller , GmbH"), std::nullopt,
       Json{{"language_code", "de"}, {"keyterms_prompt", {"Kubernetes", "Dr. Müller", "GmbH"}}}},
  };
  // Scripted once for all cases. The text must not be empty, or the plain calls would throw
  // emptyResponse before their body is checked.
  route(uploaded(), created(), {completed({{"text", "ok"}, {"utterances", Json::array()}})});
  for (auto& c : cases) {
    if (c.diarize)
      drive(service.transcribeWithDiarization(audio, c.language, c.hint, c.speakers));
    else
      drive(service.transcribe(audio, c.language, c.hint));
    Json expected = c.expected;
    expected["audio_url"] = kUploadURL;
    expected["speech_models"] = Json::array({"universal-3-5-pro", "universal-2"});
    // Each case adds another creation request to the record, so only the last one belongs to it.
    EXPECT_EQ(bodyOf(requestsTo("POST", "/v2/transcript").back()), expected);
  }
}

TEST_F(AssemblyAITest, TheServiceRefusesTheSingularModelFieldAndRetiredModels) {
  // What the service answers the retired request (the client must never send it).
  testing::RecordedRequest retired;
  retired.body = Json{{"audio_url", kUploadURL}, {"speech_model", "best"}}.dump();
  // Calls the peer's handler directly, with no client involved, to show that the scripted service
  // really refuses the old field. Otherwise the body checks in the other tests could pass for the
  // wrong reason.
  auto refusal = testing::providers::assemblyAITranscriptJob(created())(retired);
  EXPECT_EQ(refusal.status, 400);
  // The message is searched for in raw JSON, where its quotation marks are still escaped; hence
  // the backslashes.
  EXPECT_NE(refusal.body.find("speech_model is deprecated. Use \\\"speech_models\\\" instead."), std::string::npos)
      << refusal.body;

  // A stored model the service no longer serves is sent as it is; its answer reaches the user.
  AssemblyAITranscriptionService stored{kKey, "best", client, peer.baseURL(), clock};
  // The poll reply is never used, because the creation request is refused first.
  route(uploaded(), created(), {job("queued")});
  auto error = driveFailure(stored.transcribe(audio));
  EXPECT_EQ(error.kind(), Kind::serverError);
  EXPECT_NE(std::string(error.what()).find("\"speech_models\" must be a non-empty list"), std::string::npos) << error.what();
  // The peer records a refused request as well, so the model list that was sent can still be read.
  EXPECT_EQ(bodyOf(requestsTo("POST", "/v2/transcript").back())["speech_models"], Json::array({"best"}));
}

TEST_F(AssemblyAITest, SpeakerSegmentsComeFromTheUtterances) {
  route(uploaded(), created(),
        {completed({{"text", "Hi. Hello. Bye."},
                    {"audio_duration", 12.5},
                    {"language_code", "en_us"},
                    {"utterances", Json::parse(R"([
                      {"speaker":"A","text":"Hi.","start":0,"end":900,"confidence":0.91,"words":[]},
                      {"speaker":"B","text":"Hello.","start":1000,"end":2100,"confidence":0.88,"words":[]},
                      {"speaker":"A","text":"Bye.","start":2500,"end":3000,"confidence":0.95,"words":[]}])")}})});
  auto result = drive(service.transcribeWithDiarization(audio, Language::english, std::nullopt, 2));
  EXPECT_EQ(result.text, "Hi. Hello. Bye.");
  EXPECT_EQ(result.duration, 12.5);
  EXPECT_EQ(result.language, "en_us");
  ASSERT_TRUE(result.diarization);
  // Two distinct speakers in three segments. The count is derived from the utterances; the 2
  // passed to the call goes only into the job's body.
  EXPECT_EQ(result.diarization->speakerCount, 2);
  std::vector<SpeakerSegment> expected{{"A", "Hi.", 0, 900, 0.91}, {"B", "Hello.", 1000, 2100, 0.88},
                                       {"A", "Bye.", 2500, 3000, 0.95}};
  EXPECT_EQ(result.diarization->segments, expected);

  // An empty list gives an empty diarization; no list gives none; a plain transcription
  // ignores utterances.
  route(uploaded(), created(), {completed({{"text", ""}, {"utterances", Json::array()}})});
  // An empty text is accepted here, whereas transcribe would throw emptyResponse for the same job.
  auto silent = drive(service.transcribeWithDiarization(audio));
  ASSERT_TRUE(silent.diarization);
  EXPECT_TRUE(silent.diarization->segments.empty());
  EXPECT_EQ(silent.diarization->speakerCount, 0);
  // The answer had no audio_duration, so the duration keeps its initial zero.
  EXPECT_EQ(silent.duration, 0);
  route(uploaded(), created(), {completed({{"text", "x"}})});
  EXPECT_FALSE(drive(service.transcribeWithDiarization(audio)).diarization);

  // An utterance without its confidence makes the answer unusable.
  route(uploaded(), created(),
        {completed({{"text", "x"}, {"utterances", Json::parse(R"([{"speaker":"A","text":"x","start":0,"end":1}])")}})});
  EXPECT_EQ(driveFailure(service.transcribeWithDiarization(audio)),
            TranscriptionError::unexpectedResponse("Failed to parse AssemblyAI response"));
}

TEST_F(AssemblyAITest, FailedJobsAndTheTimeOut) {
  route(uploaded(), created(), {job("processing"), Reply::json(200, R"({"id":"job-1","status":"error",
        "error":"Audio file could not be decoded"})")});
  EXPECT_EQ(driveFailure(service.transcribe(audio)),
            TranscriptionError::transcriptionFailed("Audio file could not be decoded"));

  // This reply has the status but no message of its own, so the general one is used.
  route(uploaded(), created(), {job("error")});
  EXPECT_EQ(driveFailure(service.transcribe(audio)), TranscriptionError::transcriptionFailed("Transcription failed"));

  // A status that differs from "completed" only in case is still running.
  waits = 0;
  route(uploaded(), created(), {job("Completed")});
  // Earlier sequences polled the same path, so their requests are subtracted below.
  auto before = requestsTo("GET", "/v2/transcript/job-1").size();
  // A job still running when the waiting ends says so; it is no failure of the audio.
  EXPECT_EQ(driveFailure(service.transcribe(audio)),
            TranscriptionError::transcriptionFailed(std::string(AssemblyAITranscriptionService::kStillProcessingMessage)));
  EXPECT_EQ(requestsTo("GET", "/v2/transcript/job-1").size() - before, 600u);
  // One less than the polls: the last poll is followed by the error at once, without another 3
  // seconds.
  EXPECT_EQ(waits, 599);

  // A finished job with a valid duration but no text at all is still an error for a plain
  // transcription.
  route(uploaded(), created(), {completed({{"audio_duration", 3.0}})});
  EXPECT_EQ(driveFailure(service.transcribe(audio)), TranscriptionError(Kind::emptyResponse));
}

TEST_F(AssemblyAITest, RequestFailuresStopTheSequence) {
  // requests is the number that reach the peer before the call gives up: 1 when the upload fails,
  // 2 when the job's creation does, 3 when the first poll does. A higher count would mean that the
  // service carried on or tried again.
  struct Case {
    Reply upload;
    Reply create;
    Reply poll;
    TranscriptionError expected;
    std::size_t requests;
  };
  // Some cases answer with status 200 and readable JSON that lacks the needed field, such as "url"
  // in place of "upload_url". They must stop the sequence just as an HTTP error does.
  std::vector<Case> cases{
      {Reply::json(401, R"({"error":"Authentication error, API token missing/invalid"})"), created(), job("queued"),
       TranscriptionError(Kind::apiKeyInvalid), 1},
      {Reply::json(200, R"({"url":"elsewhere"})"), created(), job("queued"),
       TranscriptionError::unexpectedResponse("Failed to parse AssemblyAI response"), 1},
      {uploaded(), Reply::json(400, R"({"error":"Invalid audio_url"})"), job("queued"),
       TranscriptionError::serverError(400, "Invalid audio_url"), 2},
      {uploaded(), Reply::json(200, R"({"status":"queued"})"), job("queued"),
       TranscriptionError::unexpectedResponse("Failed to parse AssemblyAI response"), 2},
      {uploaded(), created(), Reply::json(429, R"({"error":"Too many requests"})").withHeader("Retry-After", "9"),
       TranscriptionError::rateLimited(9), 3},
      {uploaded(), created(), Reply::json(500, R"({"error":"Internal server error"})"),
       TranscriptionError::serverError(500, "Internal server error"), 3},
      {uploaded(), created(), Reply::text(200, "not json"),
       TranscriptionError::unexpectedResponse("Failed to parse AssemblyAI response"), 3},
  };
  for (auto& c : cases) {
    route(c.upload, c.create, {c.poll});
    auto before = peer.requestCount();
    auto error = driveFailure(service.transcribe(audio));
    EXPECT_EQ(error, c.expected) << error.what();
    EXPECT_EQ(peer.requestCount() - before, c.requests) << error.what();
  }
  // A dropped connection (the transport may try a reused connection once more).
  route(Reply::resetConnection(), created(), {job("queued")});
  // Only the creation requests are counted, because the number of upload attempts may vary; what
  // matters is that no job follows a failed upload.
  auto jobsBefore = requestsTo("POST", "/v2/transcript").size();
  EXPECT_EQ(driveFailure(service.transcribe(audio)), TranscriptionError(Kind::networkUnavailable));
  EXPECT_EQ(requestsTo("POST", "/v2/transcript").size(), jobsBefore);
  route(Reply::stalled(), created(), {job("queued")});
  // The short time-out stays on the service from here on, so the stalled case comes last.
  service.setTimeout(0.2);
  EXPECT_EQ(driveFailure(service.transcribe(audio)), TranscriptionError(Kind::networkTimeout));
}

TEST_F(AssemblyAITest, UnusableFilesAreRefusedBeforeAnyRequest) {
  for (auto& c : badFiles()) {
    EXPECT_EQ(driveFailure(service.transcribe(c.file)), c.expected) << c.file;
    // Both entry points read the file before their first request, so both must report the same
    // error.
    EXPECT_EQ(driveFailure(service.transcribeWithDiarization(c.file)), c.expected) << c.file;
  }
  EXPECT_EQ(peer.requestCount(), 0u);
}

TEST_F(AssemblyAITest, ValidateAPIKeyListsOneTranscript) {
  // The answer depends on the exact header value: a scheme word before the key would be refused,
  // and the first expectation would fail.
  peer.on("GET", "/v2/transcript", [](const testing::RecordedRequest& r) {
    return r.header("authorization") == "good" ? Reply::json(200, R"({"transcripts":[],"page_details":{}})")
                                               : Reply::json(401, R"({"error":"Authentication error"})");
  });
  // A key check never sleeps on the clock, so it does not need drive.
  EXPECT_TRUE(testing::runAsync(service.validateAPIKey("good")));
  EXPECT_EQ(peer.requests().back().queryItem("limit"), "1");
  EXPECT_FALSE(testing::runAsync(service.validateAPIKey("bad")));
  // The key is the one accepted above, so this false comes from the lost connection alone.
  peer.on("GET", "/v2/transcript", Reply::resetConnection());
  EXPECT_FALSE(testing::runAsync(service.validateAPIKey("good")));
}

}  // namespace
}  // namespace orvale
