// Whole meetings of two espeak-ng voices at known times, through the meeting services: what
// each piece sent holds and where its words land in the meeting.

#include "core/networking/URLSession.h"
#include "core/services/meetings/GoogleMeetingService.h"
#include "core/services/meetings/TranscriptionProviderMeetingAdapter.h"
#include "core/services/speech/AppleSpeechTranscriptionService.h"
#include "core/services/speech/AudioChunker.h"
#include "platform/AudioCodec.h"
#include "platform/WAV.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/SpokenMeeting.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace orvale {
namespace {

namespace fs = std::filesystem;
using platform::json::Json;

std::vector<std::string> spokenWords(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string googleSeconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3fs", s);
  return text;
}

// The meeting as the recorder leaves it: AAC in M4A at 16 kHz.
fs::path spokenMeetingFile(const testing::SpokenMeeting& meeting, const fs::path& dir) {
  const fs::path wav = dir / "spoken-meeting.wav";
  platform::writeWAVFile(wav, meeting.samples, testing::SpokenMeeting::sampleRate);
  const fs::path m4a = dir / "spoken-meeting.m4a";
  platform::encodeM4A(wav, m4a, {});
  fs::remove(wav);
  return m4a;
}

TEST(SpokenMeetings, ThreeMinutesThroughGoogleGoInPiecesUnderAMinuteWithWordsInMeetingTime) {
  testing::TempHome home;
  const fs::path tmp = home.path() / "tmp";
  fs::create_directories(tmp);
  const auto meeting = testing::renderSpokenMeeting({{0, "good morning everyone", 3},
                                                     {1, "thanks for joining the call", 24},
                                                     {0, "the budget is ready", 47},
                                                     {1, "we should ship on friday", 71},
                                                     {0, "who owns the release notes", 96},
                                                     {1, "i will write them today", 121},
                                                     {0, "then we are done here", 148},
                                                     {1, "see you next week", 170}},
                                                    180, home.path());

  // The fake hears, in each piece, the turns that start in it, at their time in the piece.
  std::vector<double> lengths;
  double offset = 0;
  testing::FakePeer peer;
  peer.on("POST", "/v1/speech:recognize",
          testing::providers::googleV1Recognize("google-spoken-key", [&](int, double seconds, const std::string&) {
            lengths.push_back(seconds);
            Json words = Json::array();
            std::string transcript;
            for (const auto& turn : meeting.turns) {
              if (turn.start < offset || turn.start >= offset + seconds) continue;
              const auto said = spokenWords(turn.text);
              const double step = (turn.end - turn.start) / static_cast<double>(said.size());
              for (std::size_t k = 0; k < said.size(); ++k) {
                const double at = turn.start - offset + step * static_cast<double>(k);
                words.push_back(Json{{"word", said[k]},
                                     {"speakerTag", turn.speaker + 1},
                                     {"startTime", googleSeconds(at)},
                                     {"endTime", googleSeconds(at + step)}});
              }
              transcript += (transcript.empty() ? "" : " ") + turn.text;
            }
            offset += seconds;
            if (words.empty()) return std::string("{}");
            Json alternative{{"transcript", transcript}, {"words", words}};
            return Json{{"results", Json::array({Json{{"alternatives", Json::array({alternative})},
                                                      {"resultEndTime", googleSeconds(seconds)}}})}}
                .dump();
          }));

  URLSession session;
  GoogleMeetingService service("google-spoken-key", "project-1", "latest_long", session, peer.baseURL(), tmp);
  auto result = testing::runAsync(service.transcribe(spokenMeetingFile(meeting, home.path()), true, std::string("en"),
                                                     2, std::nullopt));

  ASSERT_GE(lengths.size(), 4u);
  double total = 0;
  for (double l : lengths) {
    EXPECT_LT(l, testing::providers::kGoogleSyncLimitSeconds);
    total += l;
  }
  EXPECT_NEAR(total, 180, 0.2);

  // Every turn once, in order, in its own segment at its time in the meeting, the voices told
  // apart.
  ASSERT_TRUE(result.diarization);
  const auto& segments = result.diarization->segments;
  ASSERT_EQ(segments.size(), meeting.turns.size());
  std::map<int, std::string> labels;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& turn = meeting.turns[i];
    EXPECT_EQ(segments[i].text, turn.text);
    EXPECT_NEAR(static_cast<double>(segments[i].startMs) / 1000.0, turn.start, 0.5) << turn.text;
    EXPECT_NEAR(static_cast<double>(segments[i].endMs) / 1000.0, turn.end, 0.5) << turn.text;
    EXPECT_EQ(labels.emplace(turn.speaker, segments[i].speaker).first->second, segments[i].speaker) << turn.text;
  }
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_NE(labels[0], labels[1]);
  for (const auto& e : fs::directory_iterator(tmp)) EXPECT_FALSE(e.path().filename().string().starts_with("google_"));
}

TEST(SpokenMeetings, SixMinutesOnTheDeviceInTwoMinuteChunksHearEveryTurnInOrder) {
  testing::TempHome home;
  const fs::path tmp = home.path() / "tmp";
  fs::create_directories(tmp);
  // Two turns in each chunk, clear of the chunk joins.
  const auto meeting = testing::renderSpokenMeeting({{0, "good morning and welcome to the meeting", 10},
                                                     {1, "thank you for having me today", 70},
                                                     {0, "the first thing is the budget", 135},
                                                     {1, "please send me the report by friday", 190},
                                                     {0, "the next thing is the weather", 255},
                                                     {1, "thank you and good night", 310}},
                                                    360, home.path());
  AudioChunker chunker(10'000, 120, 2, tmp);  // the file, mostly silence, is small
  auto chunks = testing::runAsync(chunker.chunkIfNeeded(spokenMeetingFile(meeting, home.path())));
  ASSERT_EQ(chunks.size(), 3u);
  TranscriptionProviderMeetingAdapter adapter(std::make_shared<AppleSpeechTranscriptionService>("en-US"));
  std::vector<std::string> texts;
  for (const auto& chunk : chunks)
    texts.push_back(testing::runAsync(adapter.transcribe(chunk, false, std::string("en"), std::nullopt, std::nullopt)).text);
  AudioChunker::cleanupChunks(chunks);
  const auto heard = spokenWords(AudioChunker::mergeTexts(texts));

  // The longest run of said words heard in the same order (the recogniser misses some and
  // mishears others) holds at least a third of every turn, and two words at the least.
  std::vector<std::string> said;
  std::vector<std::size_t> turnOf;
  for (std::size_t t = 0; t < meeting.turns.size(); ++t)
    for (const auto& w : spokenWords(meeting.turns[t].text)) {
      said.push_back(w);
      turnOf.push_back(t);
    }
  std::vector<std::vector<int>> common(said.size() + 1, std::vector<int>(heard.size() + 1, 0));
  for (std::size_t i = said.size(); i-- > 0;)
    for (std::size_t j = heard.size(); j-- > 0;)
      common[i][j] = said[i] == heard[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
  std::vector<int> matched(meeting.turns.size(), 0);
  for (std::size_t i = 0, j = 0; i < said.size() && j < heard.size();) {
    if (said[i] == heard[j]) {
      ++matched[turnOf[i]];
      ++i, ++j;
    } else if (common[i + 1][j] >= common[i][j + 1]) {
      ++i;
    } else {
      ++j;
    }
  }
  for (std::size_t t = 0; t < meeting.turns.size(); ++t) {
    const int words = static_cast<int>(spokenWords(meeting.turns[t].text).size());
    EXPECT_GE(matched[t], std::max(2, words / 3)) << meeting.turns[t].text << "\nheard: " << AudioChunker::mergeTexts(texts);
  }
}

}  // namespace
}  // namespace orvale
