/*
 * Drives the AssemblyAI meeting service against a local fake peer with a manual clock, so that
 * minutes of polling pass in moments. A fixture owns the audio file, the peer, the session and the
 * clock; a test sets the job answers or routes, builds a service from the fixture and runs one
 * transcription to its end. The tests then look at the result, at the job bodies the peer recorded
 * and at the number of waits. Failures are compared as text, through a helper that turns the
 * expected exceptions into strings.
 */
#include "core/services/meetings/AssemblyAIMeetingService.h"

#include "core/models/MeetingRecordingError.h"
#include "core/networking/URLSession.h"
#include "platform/store/Containers.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvale {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using platform::json::Json;
using testing::providers::AssemblyAIJobs;

constexpr const char* kMeetingAssemblyKey = "aai-meeting-key";

// Services made here hold references to the session and the clock, so the fixture must outlive
// them.
struct AssemblyMeetingFixture {
  testing::TempHome home;
  testing::TestLoop loop;
  testing::FakePeer peer;
  platform::ManualClock clock;
  URLSession session;
  // Initialised from home, so home has to stay declared above it.
  fs::path audio = home.path() / "chunk.m4a";
  AssemblyAIJobs jobs;

  AssemblyMeetingFixture() {
    platform::writeFileAtomically(audio, std::string("meeting audio bytes"));
    jobs.key = kMeetingAssemblyKey;
    // The default answer has text alone; tests that care about utterances or duration replace it
    // before calling serve.
    jobs.finish = [](int, const std::string&, const std::string&) { return std::string(R"({"text":"hi"})"); };
  }
  // Kept apart from the constructor so that a test can change jobs first, or set its own routes on
  // the peer and not call this at all.
  void serve() { testing::providers::serveAssemblyAIJobs(peer, jobs); }
  AssemblyAIMeetingService service(std::string key = kMeetingAssemblyKey) {
    return AssemblyAIMeetingService(std::move(key), "universal-2", session, peer.baseURL(), clock);
  }
  // Runs the call, letting every poll wait pass at once; `waits` counts them.
  DiarizedTranscriptionResult run(AssemblyAIMeetingService& s, bool diarize, std::optional<std::string> language = {},
                                  std::optional<std::int64_t> speakers = {},
                                  std::optional<std::vector<std::string>> boost = {}, int* waits = nullptr) {
    auto future = loop.start(s.transcribe(audio, diarize, language, speakers, boost));
    int passed = 0;
    // The wait is short so that the loop can keep looking for sleepers. Time moves only while the
    // service is asleep, and by its own poll interval of 5 s, so one step releases one wait and
    // the count equals the number of waits.
    while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      if (clock.pendingSleepers() > 0) {
        clock.advance(std::chrono::seconds(5));
        ++passed;
      }
    }
    // Stored before get, which rethrows a failure of the call; the timeout test reads the count
    // after such a failure.
    if (waits) *waits = passed;
    return future.get();
  }
};

// Exceptions of other types are not caught, so they fail the test instead of passing as an
// expected message.
std::string assemblyMeetingFailure(const std::function<void()>& call) {
  try {
    call();
  } catch (const MeetingRecordingError& e) {
    return e.localizedDescription();
  } catch (const platform::json::DecodingError&) {
    return "decoding error";
  }
  return "no failure";
}

// Follows one call with all options set, from the uploaded bytes through the job's fields to the
// segments returned.
TEST(AssemblyAIMeetingService, UploadsCreatesADiarizedJobAndPollsEveryFiveSeconds) {
  AssemblyMeetingFixture f;
  f.jobs.finish = [](int, const std::string& audio, const std::string&) {
    EXPECT_EQ(audio, "meeting audio bytes");
    return std::string(R"({"text":"Hello there. Hi.","audio_duration":12.5,"utterances":[
      {"speaker":"A","text":"Hello","start":0,"end":900,"confidence":0.91},
      {"speaker":"B","text":"there.","start":1000,"end":1800,"confidence":0.8},
      {"speaker":"A","text":"Hi.","start":2000,"end":2500,"confidence":0.7}]})");
  };
  f.serve();
  auto service = f.service();
  std::vector<std::string> boost;
  // 150 terms exceed what a job carries: the body must hold the first 100, ending with "term99".
  for (int i = 0; i < 150; ++i) boost.push_back("term" + std::to_string(i));
  int waits = 0;
  auto result = f.run(service, true, "de", 3, boost, &waits);

  EXPECT_EQ(result.text, "Hello there. Hi.");
  EXPECT_EQ(result.duration, 12.5);
  EXPECT_EQ(result.language, std::nullopt);
  ASSERT_TRUE(result.diarization);
  // Three segments but two distinct speakers: A returns after B and is counted once.
  EXPECT_EQ(result.diarization->speakerCount, 2);
  ASSERT_EQ(result.diarization->segments.size(), 3u);
  EXPECT_EQ(result.diarization->segments[1], (SpeakerSegment{"B", "there.", 1000, 1800, 0.8}));
  EXPECT_EQ(waits, 2);  // queued, processing, then completed

  Json job = Json::parse(f.jobs.jobBodies->at(0));
  EXPECT_EQ(job["speaker_labels"], true);
  EXPECT_EQ(job["speakers_expected"], 3);
  EXPECT_EQ(job["language_code"], "de");
  EXPECT_EQ(job["keyterms_prompt"].size(), 100u);
  EXPECT_EQ(job["keyterms_prompt"][99], "term99");
  EXPECT_TRUE(job.contains("speech_models"));
  auto requests = f.peer.requests();
  // Upload, job creation and at least one poll. The check stops the test before requests[0] is
  // read from an empty list.
  ASSERT_GE(requests.size(), 3u);
  for (const auto& r : requests) EXPECT_EQ(r.header("authorization"), kMeetingAssemblyKey);
  EXPECT_EQ(requests[0].body, "meeting audio bytes");
}

// The peer answers with utterances although none were asked for, which shows that the service
// itself leaves them out.
TEST(AssemblyAIMeetingService, WithoutDiarizationNeitherAsksForNorReturnsSpeakers) {
  AssemblyMeetingFixture f;
  f.jobs.finish = [](int, const std::string&, const std::string&) {
    return std::string(R"({"utterances":[{"speaker":"A","text":"x","start":0,"end":1,"confidence":1}]})");
  };
  f.serve();
  auto service = f.service();
  // The speaker count of 4 has no effect without diarization, and an empty boost list is treated
  // like none, so neither key appears in the job.
  auto result = f.run(service, false, std::nullopt, 4, std::vector<std::string>{});
  EXPECT_EQ(result.text, "");
  EXPECT_EQ(result.duration, 0);
  EXPECT_FALSE(result.diarization);
  Json job = Json::parse(f.jobs.jobBodies->at(0));
  EXPECT_FALSE(job.contains("speaker_labels"));
  EXPECT_FALSE(job.contains("speakers_expected"));
  EXPECT_FALSE(job.contains("keyterms_prompt"));
  EXPECT_FALSE(job.contains("language_code"));
  EXPECT_EQ(job["language_detection"], true);  // no code: the service detects it

  // Egyptian Arabic has no code of the service: detected too.
  f.run(service, true, "arz");
  // Both runs used the same fixture, so the second job's body sits at index 1.
  Json second = Json::parse(f.jobs.jobBodies->at(1));
  EXPECT_FALSE(second.contains("language_code"));
  EXPECT_FALSE(second.contains("speakers_expected"));
  EXPECT_EQ(second["speaker_labels"], true);
}

// The first job answers with an empty utterances array and the second without the key. Both ask
// for diarization, yet only the first gives a transcript, with no segments in it.
TEST(AssemblyAIMeetingService, DiarizationFollowsTheUtterancesKey) {
  AssemblyMeetingFixture f;
  f.jobs.finish = [](int job, const std::string&, const std::string&) {
    return std::string(job == 0 ? R"({"text":"","utterances":[]})" : R"({"text":"no speakers"})");
  };
  f.serve();
  auto service = f.service();
  auto empty = f.run(service, true);
  ASSERT_TRUE(empty.diarization);
  EXPECT_TRUE(empty.diarization->segments.empty());
  EXPECT_EQ(empty.diarization->speakerCount, 0);
  EXPECT_FALSE(f.run(service, true).diarization);
}

// Each row sets routes only as far as the call should get, and names the message or decoding error
// that must come out.
TEST(AssemblyAIMeetingService, RefusalsAndFailedJobsGiveTheirMessages) {
  struct Row {
    std::string name;
    std::function<void(testing::FakePeer&)> route;
    std::string expected;
  };
  using testing::Reply;
  // The upload row answers with a usable upload_url, so it is the code 201 alone that makes it
  // fail.
  const std::vector<Row> rows = {
      {"upload answered 201", [](testing::FakePeer& p) { p.on("POST", "/v2/upload", Reply::json(201, R"({"upload_url":"u"})")); },
       "Transcription failed: Failed to upload audio"},
      {"job answered 401",
       [](testing::FakePeer& p) {
         p.on("POST", "/v2/upload", Reply::json(200, R"({"upload_url":"u"})"));
         p.on("POST", "/v2/transcript", Reply::json(401, R"({"error":"Invalid API key"})"));
       },
       "Transcription failed: Failed to start transcription"},
      {"job without a status",
       [](testing::FakePeer& p) {
         p.on("POST", "/v2/upload", Reply::json(200, R"({"upload_url":"u"})"));
         p.on("POST", "/v2/transcript", Reply::json(200, R"({"id":"j"})"));
       },
       "decoding error"},
      {"failed job with its message",
       [](testing::FakePeer& p) {
         p.on("POST", "/v2/upload", Reply::json(200, R"({"upload_url":"u"})"));
         p.on("POST", "/v2/transcript", Reply::json(200, R"({"id":"j","status":"queued"})"));
         p.on("GET", "/v2/transcript/j", Reply::json(200, R"({"status":"error","error":"Audio is corrupt"})"));
       },
       "Transcription failed: Audio is corrupt"},
      {"failed job without a message",
       [](testing::FakePeer& p) {
         p.on("POST", "/v2/upload", Reply::json(200, R"({"upload_url":"u"})"));
         p.on("POST", "/v2/transcript", Reply::json(200, R"({"id":"j","status":"queued"})"));
         p.on("GET", "/v2/transcript/j", Reply::json(200, R"({"status":"error"})"));
       },
       "Transcription failed: Transcription failed"},
      {"utterance without a confidence",
       [](testing::FakePeer& p) {
         p.on("POST", "/v2/upload", Reply::json(200, R"({"upload_url":"u"})"));
         p.on("POST", "/v2/transcript", Reply::json(200, R"({"id":"j","status":"queued"})"));
         // One incomplete utterance fails the whole completed job; its text is not returned
         // without the speakers.
         p.on("GET", "/v2/transcript/j",
              Reply::json(200, R"({"status":"completed","utterances":[{"speaker":"A","text":"x","start":0,"end":1}]})"));
       },
       "decoding error"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh fixture for each row keeps the routes of one row from answering in the next.
    AssemblyMeetingFixture f;
    row.route(f.peer);
    auto service = f.service();
    // The expected texts start with "Transcription failed: " because localizedDescription puts it
    // before the thrown message. That is why the job without a message reads "Transcription
    // failed: Transcription failed".
    EXPECT_EQ(assemblyMeetingFailure([&] { f.run(service, true); }), row.expected);
  }
  // The key is checked by the service: a wrong one cannot even upload.
  AssemblyMeetingFixture f;
  f.serve();
  auto wrong = f.service("not-the-key");
  EXPECT_EQ(assemblyMeetingFailure([&] { f.run(wrong, true); }), "Transcription failed: Failed to upload audio");
}

// The polls answer with a status in the wrong case, so the job counts as running until the limit.
TEST(AssemblyAIMeetingService, AJobThatNeverEndsTimesOutAfterOneHundredTwentyPolls) {
  AssemblyMeetingFixture f;
  using testing::Reply;
  f.peer.on("POST", "/v2/upload", Reply::json(200, R"({"upload_url":"u"})"));
  f.peer.on("POST", "/v2/transcript", Reply::json(200, R"({"id":"j","status":"queued"})"));
  f.peer.on("GET", "/v2/transcript/j", Reply::json(200, R"({"status":"Completed"})"));  // case matters
  auto service = f.service();
  int waits = 0;
  EXPECT_EQ(assemblyMeetingFailure([&] { f.run(service, false, {}, {}, {}, &waits); }), "Transcription failed: Transcription timed out");
  // The last poll is followed by a wait too, so waits and polls are both 120.
  EXPECT_EQ(waits, 120);
  int polls = 0;
  // Each comparison adds 0 or 1. Only polls use GET, so the upload and the job creation are not
  // counted.
  for (const auto& r : f.peer.requests()) polls += r.method == "GET";
  EXPECT_EQ(polls, 120);
}

TEST(AssemblyAIMeetingService, ConfigurationGivesAServiceOnlyForAssemblyAIWithAKey) {
  URLSession session;
  auto config = AIProviderConfig::make(AIProvider::assemblyAI, "k");
  // Clears any model the factory may have set, so that the next call has to fall back to a
  // default.
  config.transcriptionModel.reset();
  auto service = AssemblyAIMeetingService::make(config, session);
  ASSERT_TRUE(service);
  EXPECT_FALSE(service->model().empty());
  EXPECT_TRUE(service->supportsDiarization());
  config.transcriptionModel = "universal-2";
  EXPECT_EQ(AssemblyAIMeetingService::make(config, session)->model(), "universal-2");
  // An empty key and another provider are tried separately, since either alone must give no
  // service.
  EXPECT_FALSE(AssemblyAIMeetingService::make(AIProviderConfig::make(AIProvider::assemblyAI, ""), session));
  EXPECT_FALSE(AssemblyAIMeetingService::make(AIProviderConfig::make(AIProvider::openAI, "k"), session));
}

}  // namespace
}  // namespace orvale
