// Whole meetings of two espeak-ng voices at known times, through the meeting services: what
// each piece sent holds and where its words land in the meeting.

#include "core/models/MeetingRecordingState.h"
#include "core/networking/URLSession.h"
#include "core/services/meetings/AssemblyAIMeetingService.h"
#include "core/services/meetings/GoogleMeetingService.h"
#include "core/services/meetings/MeetingAudioRecorderImpl.h"
#include "core/services/meetings/MeetingHistoryManager.h"
#include "core/services/meetings/MeetingRecordingOrchestrator.h"
#include "core/services/meetings/TranscriptionProviderMeetingAdapter.h"
#include "core/services/speech/AppleSpeechTranscriptionService.h"
#include "core/services/speech/AudioChunker.h"
#include "platform/Mutex.h"
#include "platform/audio/AudioCodec.h"
#include "platform/store/Containers.h"
#include "platform/audio/WAV.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/SpokenMeeting.h"
#include "tests/support/SyntheticAudioInput.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <sstream>
#include <thread>

namespace orvale {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using platform::json::Json;

// The recorder is made with a logger, so this one drops every message and a seventy-minute
// recording leaves the test output quiet.
class QuietSpokenMeetingLogger final : public MeetingRecorderLogger {
public:
  void log(const std::string&, const std::string&, MeetingLogLevel) override {}
};

// Splits at whitespace, so repeated spaces give no empty words and an empty text gives an empty
// list. Case and punctuation stay part of a word, which matters where recognised words are
// compared with said ones for equality.
std::vector<std::string> spokenWords(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Formats a time as seconds with three decimals and an "s", so 1.5 becomes "1.500s"; anything
// finer than a millisecond is rounded away.
std::string googleSeconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3fs", s);
  return text;
}

// The meeting as the recorder leaves it: AAC in M4A at 16 kHz.
fs::path spokenMeetingFile(const testing::SpokenMeeting& meeting, const fs::path& dir) {
  // Both file names are fixed, so a second call with the same folder would reuse them. The WAV is
  // only the encoder's input and is removed once the M4A exists.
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
  // Each turn is a voice, its words and its start in seconds. Starts are at least 21 s apart, so
  // no two turns compete for the same moment, and the last begins 10 s before the end.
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
  // The meeting time at which the next piece starts, kept as the sum of the lengths already heard.
  // This holds only while the pieces arrive one by one, in order and without overlap.
  double offset = 0;
  testing::FakePeer peer;
  peer.on("POST", "/v1/speech:recognize",
          testing::providers::googleV1Recognize("google-spoken-key", [&](int, double seconds, const std::string&) {
            lengths.push_back(seconds);
            Json words = Json::array();
            std::string transcript;
            for (const auto& turn : meeting.turns) {
              // The range is half open: a turn starting exactly on a cut belongs to the later
              // piece alone, so no turn is answered twice. With a piece from 50 s to 100 s, the
              // turns at 71 and 96 are heard and the one at 47 is not.
              if (turn.start < offset || turn.start >= offset + seconds) continue;
              const auto said = spokenWords(turn.text);
              // Words share the turn's length evenly: three words over 1.5 s start 0, 0.5 and 1 s
              // into the turn.
              const double step = (turn.end - turn.start) / static_cast<double>(said.size());
              for (std::size_t k = 0; k < said.size(); ++k) {
                // Times are relative to the piece, so a turn at 71 s in a piece starting at 50 s
                // is reported at 21 s. The service has to add the 50 s back for the segment checks
                // below to hold.
                const double at = turn.start - offset + step * static_cast<double>(k);
                words.push_back(Json{{"word", said[k]},
                                     {"speakerTag", turn.speaker + 1},
                                     {"startTime", googleSeconds(at)},
                                     {"endTime", googleSeconds(at + step)}});
              }
              transcript += (transcript.empty() ? "" : " ") + turn.text;
            }
            // Moves on before the early return for silence; otherwise a piece without speech would
            // leave every later piece matched against the wrong part of the meeting.
            offset += seconds;
            // A piece in which no turn starts is answered with an empty object, without even a
            // results list, and the service has to carry on past it.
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

  // Three pieces each shorter than a minute cannot hold 180 s, so four is the least possible
  // number.
  ASSERT_GE(lengths.size(), 4u);
  double total = 0;
  for (double l : lengths) {
    EXPECT_LT(l, testing::providers::kGoogleSyncLimitSeconds);
    total += l;
  }
  // The lengths add up to the meeting, which rules out both lost audio and overlap beyond 0.2 s.
  // It also confirms the running offset the fake relied on.
  EXPECT_NEAR(total, 180, 0.2);

  // Every turn once, in order, in its own segment at its time in the meeting, the voices told
  // apart.
  ASSERT_TRUE(result.diarization);
  const auto& segments = result.diarization->segments;
  // Stops the test on a mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(segments.size(), meeting.turns.size());
  std::map<int, std::string> labels;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& turn = meeting.turns[i];
    EXPECT_EQ(segments[i].text, turn.text);
    EXPECT_NEAR(static_cast<double>(segments[i].startMs) / 1000.0, turn.start, 0.5) << turn.text;
    EXPECT_NEAR(static_cast<double>(segments[i].endMs) / 1000.0, turn.end, 0.5) << turn.text;
    // The first segment of a voice stores its label, and emplace leaves that entry alone
    // afterwards, so each later segment of the voice is compared with the first one. The label
    // itself may be any string.
    EXPECT_EQ(labels.emplace(turn.speaker, segments[i].speaker).first->second, segments[i].speaker) << turn.text;
  }
  ASSERT_EQ(labels.size(), 2u);
  // One label shared by both voices would pass the consistency check above, so the two must also
  // differ.
  EXPECT_NE(labels[0], labels[1]);
  // No working file whose name starts with "google_" may remain in the temporary folder after the
  // call.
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
  // The 10'000-byte limit is low enough to force a cut. Chunks advance by 120 s with 2 s of
  // overlap, so they start at 0, 120 and 240 s.
  AudioChunker chunker(10'000, 120, 2, tmp);  // the file, mostly silence, is small
  auto chunks = testing::runAsync(chunker.chunkIfNeeded(spokenMeetingFile(meeting, home.path())));
  ASSERT_EQ(chunks.size(), 3u);
  // The adapter gives plain text without times or speakers, so this test can check only which
  // words are heard and in what order. Each chunk is finished before the next begins, which keeps
  // the texts in meeting order.
  TranscriptionProviderMeetingAdapter adapter(std::make_shared<AppleSpeechTranscriptionService>("en-US"));
  std::vector<std::string> texts;
  for (const auto& chunk : chunks)
    texts.push_back(testing::runAsync(adapter.transcribe(chunk, false, std::string("en"), std::nullopt, std::nullopt)).text);
  // The chunk files are inputs to the loop above, so they can go only after the last transcription
  // has returned.
  AudioChunker::cleanupChunks(chunks);
  const auto heard = spokenWords(AudioChunker::mergeTexts(texts));

  // The longest run of said words heard in the same order (the recogniser misses some and
  // mishears others) holds at least a third of every turn, and two words at the least.
  std::vector<std::string> said;
  // Runs parallel to the list of said words: entry i is the turn that word i came from, so that a
  // match can be credited to its turn.
  std::vector<std::size_t> turnOf;
  for (std::size_t t = 0; t < meeting.turns.size(); ++t)
    for (const auto& w : spokenWords(meeting.turns[t].text)) {
      said.push_back(w);
      turnOf.push_back(t);
    }
  // Cell [i][j] holds the length of the longest common run, gaps allowed, of the said words from i
  // on and the heard words from j on. The extra row and column stay 0 for the empty tails and keep
  // the i + 1 and j + 1 reads in range.
  std::vector<std::vector<int>> common(said.size() + 1, std::vector<int>(heard.size() + 1, 0));
  // Filled from the end because each cell depends on cells with higher indices. Testing before
  // decrementing lets the unsigned counters reach 0 without wrapping into the loop body.
  for (std::size_t i = said.size(); i-- > 0;)
    for (std::size_t j = heard.size(); j-- > 0;)
      common[i][j] = said[i] == heard[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
  std::vector<int> matched(meeting.turns.size(), 0);
  // Walks the table forward to recover one such longest run. Without a match it moves to the side
  // with more left to gain, and a tie skips a said word. For said "a b c" and heard "a c", it
  // takes a, skips b since 1 beats 0, then takes c.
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
    // The division rounds down, so a seven-word turn needs two matches. For the five-word turn 5 /
    // 3 is 1, and the minimum raises it to two.
    const int words = static_cast<int>(spokenWords(meeting.turns[t].text).size());
    EXPECT_GE(matched[t], std::max(2, words / 3)) << meeting.turns[t].text << "\nheard: " << AudioChunker::mergeTexts(texts);
  }
}

// Seventy minutes recorded through the real recorder from a fast source, cut by the chunker
// the recording screen makes, transcribed by AssemblyAI's fake and merged: five 15-minute
// uploads of the right lengths, each answered with what is heard in it, and one record with
// every turn once at its time in the meeting.
TEST(LongSpokenMeeting, SeventyMinutesThroughTheRecorderAndChunkerComeBackAsOneTranscriptInMeetingTime) {
  testing::TempHome home;
  const fs::path tmp = home.path() / "tmp";
  fs::create_directories(tmp);
  // Every phrase is different, since the final checks find a turn's segment by its text alone; a
  // repeated phrase would be counted twice.
  static const char* const kSaid[] = {
      "good morning and welcome everyone", "thanks for having me here", "let us start with the budget",
      "the numbers look better this month", "what about the hiring plan", "we found two good people",
      "when do they start working", "both of them start in june", "next is the office move",
      "the movers come on friday", "do we have the new keys", "i will pick them up tomorrow",
      "then the customer survey", "most of them are happy", "what did the others say",
      "they want a faster answer", "can we fix that this quarter", "yes with one more person",
      "let us talk about the launch", "the launch is on track", "who writes the announcement",
      "i can write it this week", "any questions about the roadmap", "not from my side today",
      "then we are nearly done", "one last thing about travel", "please book your trips early",
      "thank you all and see you soon"};
  std::vector<testing::MeetingTurn> turns;
  // The 28 turns alternate between the voices and start at 40, 190, 340 s and so on to 4090 s.
  // Chunk joins fall on multiples of 900 s, so each of these starts at least 40 s after one.
  for (std::size_t i = 0; i < std::size(kSaid); ++i)
    turns.push_back({static_cast<int>(i % 2), kSaid[i], 40.0 + 150.0 * static_cast<double>(i)});
  // Three more across the first second of a chunk join: the next chunk starts with their
  // tail, which the merge leaves out.
  for (double at : {899.0, 2699.0, 3599.0})
    turns.push_back({turns.size() % 2 ? 1 : 0, "this runs across the join at " + std::to_string(static_cast<int>(at + 1)), at});
  // The join turns were appended after the one at 4090 s, so sorting puts them back in time order.
  // Voices were assigned before this, so neighbours may share one: the turns at 899 and 940 s are
  // both voice 0.
  std::sort(turns.begin(), turns.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  const auto meeting = testing::renderSpokenMeeting(turns, 70 * 60, home.path());

  // The fake hears in each upload the turns it holds, where the upload is loud, in the
  // upload's own time; chunk k starts 900 s × k into the meeting.
  struct {
    // The fake's callback appends to the lengths and the test body reads them at the end, both
    // under this lock.
    platform::Mutex mutex;
    std::vector<double> seconds ORVALE_GUARDED_BY(mutex);
  } uploads;
  testing::FakePeer peer;
  testing::providers::AssemblyAIJobs jobs;
  jobs.key = "assemblyai-spoken-key";
  jobs.finish = [&](int job, const std::string& audio, const std::string&) {
    const fs::path upload = home.path() / ("upload-" + std::to_string(job) + ".m4a");
    platform::writeFileAtomically(upload, platform::Bytes(audio.begin(), audio.end()));
    // Decoding at the meeting's own rate makes a sample index divided by that rate a time in the
    // upload, for the length here and for the loudness test below.
    const auto samples = platform::decodePCM16Mono(upload, testing::SpokenMeeting::sampleRate);
    fs::remove(upload);
    const double seconds = static_cast<double>(samples.size()) / testing::SpokenMeeting::sampleRate;
    {
      platform::MutexLock lock(uploads.mutex);
      uploads.seconds.push_back(seconds);
    }
    // Jobs count from 0 and must be created in chunk order: job 0 starts at 0 s and job 4 at 3600
    // s.
    const double offset = 900.0 * job;
    // Compares the root mean square of the samples in the span with ten times the background
    // noise. This ties the answer to the audio received: a chunk cut at the wrong place would be
    // quiet where a turn is expected, and the turn would be missing from the transcript.
    auto loud = [&](double from, double to) {
      double energy = 0;
      const auto a = static_cast<std::size_t>(from * testing::SpokenMeeting::sampleRate);
      const auto b = std::min(samples.size(), static_cast<std::size_t>(to * testing::SpokenMeeting::sampleRate));
      for (std::size_t k = a; k < b; ++k) energy += static_cast<double>(samples[k]) * samples[k];
      // The b > a test comes first, so an empty span is not loud and the unsigned b - a is neither
      // zero nor wrapped.
      return b > a && std::sqrt(energy / static_cast<double>(b - a)) > 10 * testing::SpokenMeeting::noiseDeviation;
    };
    Json utterances = Json::array();
    std::string text;
    for (const auto& turn : meeting.turns) {
      // Clips the turn to the upload. A turn from 899 to 901.5 s is whole in upload 0, while
      // upload 1 holds it from 0 to 1.5 s, so both report its full text and the merge must keep
      // one. The turn at 940 s starts after upload 0 ends at 902 s and is skipped there.
      const double from = std::max(turn.start - offset, 0.0), to = std::min(turn.end - offset, seconds);
      if (to <= from || !loud(from, to)) continue;
      utterances.push_back(Json{{"speaker", turn.speaker == 0 ? "A" : "B"},
                                {"text", turn.text},
                                {"start", std::llround(from * 1000)},
                                {"end", std::llround(to * 1000)},
                                {"confidence", 0.9}});
      text += (text.empty() ? "" : " ") + turn.text;
    }
    return Json{{"text", text}, {"audio_duration", seconds}, {"utterances", utterances}}.dump();
  };
  testing::providers::serveAssemblyAIJobs(peer, jobs);

  platform::ManualClock clock;  // outlives the loop, whose last work may still read it
  testing::TestLoop loop;
  auto input = std::make_shared<testing::SyntheticAudioInput>(loop.executor(), platform::AudioStreamFormat{16'000, 1});
  MeetingAudioRecorderImpl::Dependencies recorderDeps;
  recorderDeps.executor = loop.executor();
  recorderDeps.clock = &clock;
  recorderDeps.temporaryFolder = tmp;
  auto recorder = MeetingAudioRecorderImpl::make(std::make_shared<QuietSpokenMeetingLogger>(), input, recorderDeps);
  URLSession session;
  // Kept apart from the recording's clock, so that moving time on for the polls does not shift the
  // time the recorder, history and orchestrator see.
  platform::ManualClock pollClock;
  auto service = std::make_shared<AssemblyAIMeetingService>(jobs.key, "universal-2", session, peer.baseURL(), pollClock);
  MeetingHistoryManager::Dependencies historyDeps;
  historyDeps.meetingsDirectory = home.path() / "Meetings";
  historyDeps.clock = &clock;
  historyDeps.warn = [](const std::string&) {};
  MeetingHistoryManager history(historyDeps);
  MeetingRecordingOrchestrator::Dependencies deps;
  deps.executor = loop.executor();
  deps.clock = &clock;
  deps.history = &history;
  deps.temporaryFolder = tmp;
  // The chunker cuts files above 20 MiB into steps of 900 s with 2 s of overlap, and shares its
  // temporary folder with the recorder and orchestrator.
  auto orchestrator =
      MeetingRecordingOrchestrator::make(std::make_shared<AudioChunker>(20'971'520, 900, 2, tmp), deps);
  orchestrator->configure(recorder, service);
  // Waits until the start has finished, so the recorder is running before the first buffer is
  // played.
  loop.start(orchestrator->startRecording(std::string("Seventy minutes"))).get();
  // Posts a marker to the recorder's strand and blocks until it runs. A strand runs its handlers
  // one at a time and in order, so work posted earlier is done by then. Calling this on the strand
  // itself would deadlock.
  auto drained = [&] {
    std::promise<void> done;
    asio::post(recorder->strand(), [&] { done.set_value(); });
    done.get_future().wait();
  };
  // Feeds the whole meeting in buffers of the recorder's requested size, turning 16-bit samples
  // into floats from -1 up to just under 1; 16384 becomes 0.5.
  input->play(
      meeting.samples.size(), MeetingAudioRecorderImpl::kRequestedFrames,
      [&](std::size_t frame, int) { return static_cast<float>(meeting.samples[frame]) / 32768.0f; }, &clock,
      [&](std::size_t index) {
        // The source runs far faster than real time, so every 64 buffers it waits for the recorder
        // to catch up, which bounds the audio queued on the strand.
        if (index % 64 == 0) drained();
        return true;
      });
  // Catches the buffers played since the last multiple of 64.
  drained();
  // The history is read on the loop, where the orchestrator works with it. It holds just this
  // recording, so the front entry is the right one.
  const auto recording = loop.run([&] { return history.audioURL(history.meetings->front()); });
  ASSERT_TRUE(recording);
  // Over 4200 s the limit means an average of about 40 kbit/s. A smaller file would not be cut,
  // and the upload checks below would mean nothing.
  ASSERT_GT(fs::file_size(*recording), 20'971'520u) << "too small to be cut";

  // The jobs' polls wait on their own clock, moved on as soon as one waits.
  std::atomic<bool> stopped = false;
  // Must be running before the stop below, which blocks until transcription is over: a manual
  // clock stands still unless someone moves it, so the first poll would wait forever. The short
  // real sleep keeps the thread from spinning.
  std::thread poller([&] {
    while (!stopped) {
      if (pollClock.pendingSleepers() > 0) pollClock.advance(std::chrono::seconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  loop.start(orchestrator->stopRecording()).get();
  // The thread uses locals by reference, so it is told to stop and joined before any assertion can
  // leave the test.
  stopped = true;
  poller.join();

  ASSERT_TRUE(loop.run([&] { return orchestrator->state->is<meetingstate::Complete>(); }))
      << loop.run([&] { return orchestrator->state->statusText(); });
  // Five uploads, 902 s each but the last (the recording's last 600 s), as decoded.
  const double expected[] = {902, 902, 902, 902, meeting.seconds() - 3600};
  platform::MutexLock lock(uploads.mutex);
  ASSERT_EQ(uploads.seconds.size(), 5u);
  // A full chunk is 900 s plus the 2 s of overlap, and the last one runs from 3600 s to the end at
  // 4200 s, giving 600 s.
  for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(uploads.seconds[k], expected[k], 0.07) << "upload " << k;

  // The lambda returns a copy made on the loop, so the checks below do not touch the live history.
  const auto record = loop.run([&] { return history.meetings->front(); });
  EXPECT_EQ(record.status, MeetingProcessingStatus::completed);
  ASSERT_TRUE(record.diarizedTranscript);
  const auto& segments = record.diarizedTranscript->segments;
  // The 28 regular turns and the three at the joins make 31; a join turn kept from both chunks
  // would raise the number.
  EXPECT_EQ(segments.size(), meeting.turns.size());
  std::map<int, std::string> labels;
  for (const auto& turn : meeting.turns) {
    // A count of 0 means the turn was lost, and 2 that the overlap was not merged away.
    const auto found = std::count_if(segments.begin(), segments.end(), [&](const auto& s) { return s.text == turn.text; });
    EXPECT_EQ(found, 1) << turn.text;
    const auto s = std::find_if(segments.begin(), segments.end(), [&](const auto& s) { return s.text == turn.text; });
    // The count above has already reported a missing turn; going on would dereference the end
    // iterator.
    if (s == segments.end()) continue;
    // Also shows which copy of a join turn was kept: the first chunk gives 899 s, while the tail
    // in the next would give 900 s, outside the half-second tolerance.
    EXPECT_NEAR(static_cast<double>(s->startMs) / 1000.0, turn.start, 0.5) << turn.text;
    EXPECT_NEAR(static_cast<double>(s->endMs) / 1000.0, turn.end, 0.5) << turn.text;
    EXPECT_EQ(labels.emplace(turn.speaker, s->speaker).first->second, s->speaker) << turn.text;
  }
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_NE(labels[0], labels[1]);
  EXPECT_EQ(record.speakerCount(), 2);

  // The recording went with the completed record, and the chunks with the run.
  EXPECT_FALSE(fs::exists(*recording));
  for (const auto& e : fs::directory_iterator(tmp))
    EXPECT_FALSE(e.path().filename().string().starts_with("meeting_chunk_")) << e.path();
}

}  // namespace
}  // namespace orvale
