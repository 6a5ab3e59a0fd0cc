/*
 * Drives GoogleMeetingService against a local fake peer, so that requests and answers can be
 * checked exactly. GoogleMeetingFixture supplies the folders, the peer, the session and a
 * generated tone; a test registers a reply, runs transcribe to its end on the test loop, then
 * looks at what the peer received, what came back and which temporary files remain. The tests of
 * requests, answers and configuration call those methods directly and need no audio. Failure texts
 * are compared word for word, so a changed message needs its row changed here.
 */
#include "core/services/meetings/GoogleMeetingService.h"

#include "core/models/MeetingRecordingError.h"
#include "core/networking/URLSession.h"
#include "platform/audio/AudioCodec.h"
#include "platform/store/Containers.h"
#include "platform/audio/WAV.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace orvale {
namespace {

namespace fs = std::filesystem;
using platform::json::Json;

constexpr const char* kGoogleMeetingKey = "google-meeting-key";

// home is declared before tmp because tmp is built from home.path() in member order. The service
// takes session by reference, so the fixture has to outlive it; the tests declare the fixture
// first.
struct GoogleMeetingFixture {
  testing::TempHome home;
  testing::FakePeer peer;
  URLSession session;
  fs::path tmp = home.path() / "tmp";
  GoogleMeetingFixture() { fs::create_directories(tmp); }
  GoogleMeetingService service(std::string model = "latest_long") {
    return GoogleMeetingService(kGoogleMeetingKey, "project-1", std::move(model), session, peer.baseURL(), tmp);
  }
  // Writes a 250 Hz sine at 16 kHz, 64 samples to a period, then renames or encodes it by the
  // ending of the name; 5 seconds make 80000 samples. "meeting.M4A" goes through the encoder, and
  // tone.wav then stays in home, outside the folder googleFilesLeft looks at.
  fs::path tone(double seconds, const std::string& name) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<std::int16_t>(4000 * std::sin(2 * std::numbers::pi * 250 * static_cast<double>(i) / 16000));
    fs::path wav = home.path() / "tone.wav";
    platform::writeWAVFile(wav, s, 16000);
    if (name.ends_with(".wav") || name.ends_with(".WAV")) {
      fs::rename(wav, home.path() / name);
    } else {
      platform::encodeM4A(wav, home.path() / name, {});
    }
    return home.path() / name;
  }
  bool googleFilesLeft() const {
    for (const auto& e : fs::directory_iterator(tmp))
      if (e.path().filename().string().starts_with("google_")) return true;
    return false;
  }
};

// One recognize answer with two words by speakers 1 and 2, one and two seconds into the piece. The
// times count from the start of the piece, not of the meeting, so a test can see whether the
// service adds the piece's offset.
std::string googleWords(const std::string& a, const std::string& b, double end) {
  Json words = Json::array({Json{{"word", a}, {"speakerTag", 1}, {"startTime", "1s"}, {"endTime", "1.500s"}},
                            Json{{"word", b}, {"speakerTag", 2}, {"startTime", "2s"}, {"endTime", "2.250s"}}});
  Json result{{"alternatives", Json::array({Json{{"transcript", a + " " + b}, {"words", words}}})},
              {"resultEndTime", std::to_string(end) + "s"}};
  return Json{{"results", Json::array({result})}}.dump();
}

TEST(GoogleMeetingService, LongAudioGoesInPiecesUnderAMinuteAndLandsInMeetingTime) {
  GoogleMeetingFixture f;
  std::vector<double> lengths;
  std::vector<Json> configs;
  f.peer.on("POST", "/v1/speech:recognize",
            testing::providers::googleV1Recognize(kGoogleMeetingKey, [&](int index, double seconds, const std::string& config) {
              lengths.push_back(seconds);
              configs.push_back(Json::parse(config));
              // An answer with no results is an error for a whole recording but must not fail one
              // piece among others: the merged text below goes from hello0 straight to hello2.
              if (index == 1) return std::string("{}");  // a silent piece
              return googleWords("hello" + std::to_string(index), "there", seconds);
            }));
  auto audio = f.tone(130, "meeting.M4A");
  auto service = f.service("chirp_3");
  auto result = testing::runAsync(service.transcribe(audio, true, std::string("pt"), 3, std::nullopt));

  ASSERT_EQ(lengths.size(), 3u);
  for (double l : lengths) EXPECT_LE(l, 55.0);
  EXPECT_NEAR(lengths[0] + lengths[1] + lengths[2], 130, 0.2);  // the encoder pads its last frame
  EXPECT_EQ(configs[0]["encoding"], "LINEAR16");
  EXPECT_EQ(configs[0]["sampleRateHertz"], 16000);
  EXPECT_EQ(configs[0]["languageCode"], "pt-BR");
  EXPECT_EQ(configs[0]["model"], "latest_long");  // v1 does not serve chirp_3
  EXPECT_EQ(configs[0]["diarizationConfig"]["minSpeakerCount"], 3);
  EXPECT_EQ(configs[0]["diarizationConfig"]["maxSpeakerCount"], 5);

  EXPECT_EQ(result.text, "hello0 there hello2 there");
  ASSERT_TRUE(result.diarization);
  std::vector<std::int64_t> starts;
  for (const auto& s : result.diarization->segments) starts.push_back(s.startMs);
  // Two full pieces of 55 s put the third at 110 s, so its words at 1 s and 2 s land at 111000 and
  // 112000 ms. The silent second piece still counts in that offset; leaving it out would give
  // 56000.
  EXPECT_EQ(starts, (std::vector<std::int64_t>{1000, 2000, 111000, 112000}));
  EXPECT_EQ(result.diarization->segments[2].speaker, "A");
  EXPECT_EQ(result.diarization->segments[2].endMs, 111500);
  EXPECT_FALSE(f.googleFilesLeft());
}

TEST(GoogleMeetingService, FailuresGiveTheirMessagesAndLeaveNoFiles) {
  struct Row {
    std::string name;
    double seconds;
    testing::Reply reply;
    std::string expected;
  };
  // The 70 s row is long enough to be split, which is why its message says "chunk error" where the
  // 5 s rows say "error". A refusal with a JSON body gives the message found in it; an empty one
  // falls back to the status number.
  const std::vector<Row> rows = {
      {"quota", 5, testing::Reply::json(429, R"({"error":{"code":429,"message":"Quota exceeded"}})"),
       "Transcription failed: Google STT error: Quota exceeded"},
      {"empty refusal", 5, testing::Reply::empty(429), "Transcription failed: Google STT error: HTTP 429"},
      {"piece refused", 70, testing::Reply::empty(503), "Transcription failed: Google STT chunk error: HTTP 503"},
      {"silence", 5, testing::Reply::json(200, "{}"), "Transcription failed: No speech detected"},
      {"not JSON", 5, testing::Reply::text(200, "<html>"), "Transcription failed: Failed to parse response"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    GoogleMeetingFixture f;
    f.peer.on("POST", "/v1/speech:recognize", row.reply);
    auto audio = f.tone(row.seconds, "m.m4a");
    auto service = f.service();
    try {
      testing::runAsync(service.transcribe(audio, true, std::nullopt, std::nullopt, std::nullopt));
      ADD_FAILURE() << "no failure";
    } catch (const MeetingRecordingError& e) {
      EXPECT_EQ(e.localizedDescription(), row.expected);
    }
    EXPECT_FALSE(f.googleFilesLeft());
  }
  GoogleMeetingFixture f;
  auto service = f.service();
  try {
    // The peer has no reply registered here, so the message has to come from the check of the file
    // and not from a request.
    testing::runAsync(service.transcribe(f.home.path() / "gone.m4a", false, std::nullopt, std::nullopt, std::nullopt));
    ADD_FAILURE();
  } catch (const MeetingRecordingError& e) {
    EXPECT_EQ(e.localizedDescription(), "Transcription failed: Audio file not found");
  }
}

TEST(GoogleMeetingService, RequestsAsTheTablesSay) {
  GoogleMeetingFixture f;
  auto service = f.service("video");
  auto config = [&](const std::string& ext, bool diarize, std::optional<std::string> language,
                    std::optional<std::int64_t> speakers, std::optional<std::vector<std::string>> boost = {}) {
    return Json::parse(service.requestBody("abc", ext, diarize, language, speakers, boost))["config"];
  };
  EXPECT_EQ(config("wav", false, {}, {})["encoding"], "LINEAR16");
  EXPECT_EQ(config("WAV", false, {}, {})["sampleRateHertz"], 16000);
  EXPECT_EQ(config("flac", false, {}, {})["encoding"], "FLAC");
  EXPECT_FALSE(config("flac", false, {}, {}).contains("sampleRateHertz"));
  EXPECT_EQ(config("mp3", false, {}, {})["encoding"], "MP3");
  EXPECT_EQ(config("opus", false, {}, {})["encoding"], "OGG_OPUS");
  EXPECT_EQ(config("webm", false, {}, {})["encoding"], "WEBM_OPUS");
  EXPECT_EQ(config("caf", false, {}, {})["encoding"], "ENCODING_UNSPECIFIED");
  EXPECT_EQ(config("wav", false, {}, {})["model"], "video");
  for (auto [code, locale] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {std::nullopt, "en-US"}, {"pt", "pt-BR"}, {"en-GB", "en-GB"}, {"arz", "ar-EG"}, {"ja", "ja-JP"}})
    EXPECT_EQ(config("wav", false, code, {})["languageCode"], locale);
  struct Speakers {
    std::optional<std::int64_t> count;
    int low, high;
  };
  // With a count the range runs from the count, but at least 1, to the count plus 2: 4 gives 4 to
  // 6, and 0 gives 1 to 2. Without a count it is 2 to 6.
  for (Speakers s : {Speakers{std::nullopt, 2, 6}, Speakers{1, 1, 3}, Speakers{0, 1, 2}, Speakers{4, 4, 6}}) {
    auto d = config("wav", true, {}, s.count)["diarizationConfig"];
    EXPECT_EQ(d["enableSpeakerDiarization"], true);
    EXPECT_EQ(d["minSpeakerCount"], s.low);
    EXPECT_EQ(d["maxSpeakerCount"], s.high);
  }
  EXPECT_FALSE(config("wav", false, {}, 3).contains("diarizationConfig"));
  std::vector<std::string> phrases;
  for (int i = 0; i < 600; ++i) phrases.push_back("p" + std::to_string(i));
  auto boosted = config("wav", false, {}, {}, phrases)["speechContexts"][0];
  EXPECT_EQ(boosted["phrases"].size(), 500u);
  EXPECT_EQ(boosted["boost"], 15);
  EXPECT_FALSE(config("wav", false, {}, {}, std::vector<std::string>{}).contains("speechContexts"));
  Json body = Json::parse(service.requestBody("abc", "wav", false, {}, {}, {}));
  // YWJj is abc in base64, the form in which the audio travels inside the JSON.
  EXPECT_EQ(body["audio"]["content"], "YWJj");
}

TEST(GoogleMeetingService, AnswersBecomeTextDurationAndSpeakerSegments) {
  auto parse = [](const std::string& body, bool diarize = true) { return GoogleMeetingService::parseResponse(body, diarize); };
  auto two = parse(R"({"results":[{"alternatives":[{"transcript":"Hello there"}],"resultEndTime":"4.200s"},
                                  {"alternatives":[{"transcript":"how are you"}],"resultEndTime":"9.800s"}]})");
  EXPECT_EQ(two.text, "Hello there how are you");
  // The duration is the end of the last result, not the sum of 4.2 and 9.8, because each
  // resultEndTime counts from the start of the audio.
  EXPECT_DOUBLE_EQ(two.duration, 9.8);
  // Diarization was asked for, but without words there is nothing to build segments from, so it
  // stays empty.
  EXPECT_FALSE(two.diarization);

  // The entry without a word is dropped before speakers are compared, so it does not split a and
  // b, which join into one segment from 1500 to 3000. An unreadable start time becomes 0 and its
  // word is kept. Tags 1, 2 and 27 make three speakers, though A speaks in two of the four
  // segments.
  auto words = parse(R"({"results":[{"alternatives":[{"transcript":"a b c d e","words":[
      {"word":"a","speakerTag":1,"startTime":"1.5s","endTime":"2.25s"},
      {"speakerTag":2},
      {"word":"b","speakerTag":1,"startTime":"2.5s","endTime":"3s"},
      {"word":"c","speakerTag":2,"startTime":"abc","endTime":"4s"},
      {"word":"d","speakerTag":1,"startTime":"5s","endTime":"6s"},
      {"word":"e","speakerTag":27,"startTime":"7s","endTime":"8s"}]}]}]})");
  ASSERT_TRUE(words.diarization);
  const auto& s = words.diarization->segments;
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0], (SpeakerSegment{"A", "a b", 1500, 3000, std::nullopt}));
  EXPECT_EQ(s[1], (SpeakerSegment{"B", "c", 0, 4000, std::nullopt}));
  EXPECT_EQ(s[3].speaker, "Speaker 27");
  EXPECT_EQ(words.diarization->speakerCount, 3);
  EXPECT_FALSE(parse(R"({"results":[{"alternatives":[{"transcript":"x","words":[{"word":"x"}]}]}]})", false).diarization);
  EXPECT_EQ(GoogleMeetingService::speakerLabel(0), "A");
  EXPECT_EQ(GoogleMeetingService::speakerLabel(26), "Z");
  for (const char* empty : {R"({"results":[]})", "{}"}) {
    try {
      parse(empty);
      ADD_FAILURE();
    } catch (const MeetingRecordingError& e) {
      EXPECT_EQ(e.message(), "No speech detected");
    }
  }
}

TEST(GoogleMeetingService, ConfigurationNeedsAKeyAndAProject) {
  URLSession session;
  auto config = AIProviderConfig::make(AIProvider::google, "k");
  config.googleProjectId = "p";
  config.transcriptionModel.reset();
  ASSERT_TRUE(GoogleMeetingService::make(config, session));
  EXPECT_EQ(GoogleMeetingService::make(config, session)->model(), "latest_long");
  // An empty project id counts as a missing one.
  config.googleProjectId = "";
  EXPECT_FALSE(GoogleMeetingService::make(config, session));
  config.googleProjectId.reset();
  EXPECT_FALSE(GoogleMeetingService::make(config, session));
  auto other = AIProviderConfig::make(AIProvider::assemblyAI, "k");
  // Key and project id are both present, so only the provider can be the reason for the refusal.
  other.googleProjectId = "p";
  EXPECT_FALSE(GoogleMeetingService::make(other, session));
}

}  // namespace
}  // namespace orvale
